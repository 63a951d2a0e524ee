// The user's font files in the settings folder's "fonts".
#include "online/commands.hpp"
#include "online/files.hpp"

#include "media/process.hpp"
#include "shell/spawn.hpp"
#include "store/paths.hpp"

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace trimlark::online {

namespace {

// The text after the last dot; a name without one, or whose only dot leads, has none.
bool is_font_name(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name == "..") return false;
    std::string ext(name.substr(dot + 1));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == "ttf" || ext == "otf";
}

} // namespace

Reply list_fonts(const std::string& fonts_path) {
    if (has_nul(fonts_path)) return Reply::fail(kNulPathText);
    OrderedJson found = OrderedJson::array();
    if (!exists(fonts_path)) return Reply::value(found);
    std::error_code ec;
    std::filesystem::directory_iterator it(fonts_path, ec), end;
    if (ec) return Reply::fail(os_error_text(ec));
    // The name alone decides: a folder called "x.ttf" is listed, and nothing is entered.
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        if (is_font_name(name)) found.push_back(join_path(fonts_path, name));
    }
    return Reply::value(found);
}

Reply open_font_folder(const std::string& path) {
    if (has_nul(path)) return Reply::fail(kNulPathText);
    std::string folder = join_path(path, "fonts");
    if (!exists(folder)) {
        if (auto err = make_folders(folder)) return Reply::fail(*err);
    }
    // The desktop's file manager, started and left running.
    auto opener = media::find_program("xdg-open");
    if (!opener) return Reply::fail(os_error_text(ENOENT));
    shell::SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    std::vector<char*> argv = {opener->data(), folder.data(), nullptr};
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, opener->c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    if (rc != 0) return Reply::fail(os_error_text(rc));
    // Not waited for, but reaped when it ends so it leaves no zombie behind.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return Reply::null();
}

} // namespace trimlark::online
