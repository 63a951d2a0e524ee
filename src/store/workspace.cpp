#include "workspace.hpp"

#include "file_io.hpp"
#include "paths.hpp"

#include <filesystem>

namespace fs = std::filesystem;

namespace trimlark::store {

namespace {
std::string create_folders(const std::string& path) {
    if (has_nul(path)) return kNulPathText;
    std::error_code ec;
    fs::create_directories(path, ec);
    return ec ? os_error_text(ec) : std::string();
}
} // namespace

Reply init_workspace_structure(const std::string& path) {
    if (path_exists(path)) return Reply::null();
    if (auto err = create_folders(path); !err.empty()) return Reply::fail(err);
    return Reply::null();
}

Reply init_settings_structure(const std::string& path) {
    for (const char* name : {"effects", "transitions", "fonts", "presets"}) {
        std::string folder = join_path(path, name);
        if (path_exists(folder)) continue;
        if (auto err = create_folders(folder); !err.empty()) return Reply::fail(err);
    }
    return Reply::null();
}

Reply read_settings_file(const std::string& path) {
    std::string text, error;
    if (!read_utf8_file(path, text, error)) return Reply::fail(error);
    return Reply::text(text);
}

Reply save_settings_file(const std::string& path, const std::string& content) {
    if (auto err = write_file_atomically(path, content); !err.empty()) return Reply::fail(err);
    return Reply::null();
}

} // namespace trimlark::store
