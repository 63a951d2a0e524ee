#include "project_folders.hpp"

#include "base/os_error.hpp"
#include "base/paths.hpp"
#include "base/texts.hpp"
#include "base/utf8.hpp"
#include "platform/files.hpp"
#include "platform/host.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace files = trimlark::platform;
using trimlark::platform::console_line;

namespace trimlark::store {

namespace {

bool is_sep(char c) { return c == '/' || c == '\\'; }

// A project name becomes one folder directly in the workspace: nothing that could step
// into another folder or out of the workspace.
bool is_safe_project_name(const std::string& name) {
    return name.find_first_of("/\\") == std::string::npos && name.find("..") == std::string::npos;
}

constexpr const char* kUnsafeNameText = "Invalid project name: a name cannot contain \"/\", \"\\\" or \"..\"";

// The components as compared for "the same folder": either separator, repeated and
// trailing separators and "." steps do not count; letter case does.
std::vector<std::string> components(const std::string& path, bool& absolute) {
    absolute = !path.empty() && is_sep(path[0]);
    std::vector<std::string> out;
    std::string cur;
    for (char c : path + "/") {
        if (is_sep(c)) {
            if (!cur.empty() && !(cur == "." && !out.empty())) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // A "." step is kept only at the start of a relative path.
    if (absolute) out.erase(std::remove(out.begin(), out.end(), std::string(".")), out.end());
    return out;
}

bool same_path(const std::string& a, const std::string& b) {
    bool abs_a, abs_b;
    auto ca = components(a, abs_a);
    auto cb = components(b, abs_b);
    return abs_a == abs_b && ca == cb;
}

// The parent as the caller wrote it: the text before the last component, without its
// trailing separators (a bare root stays). Empty optional when there is none.
bool parent_of(const std::string& path, std::string& parent) {
    std::size_t end = path.size();
    while (end > 0 && is_sep(path[end - 1])) --end;
    if (end == 0) return false; // empty, or only separators: a root
    // "." steps at the end are not components of their own.
    for (;;) {
        std::size_t start = end;
        while (start > 0 && !is_sep(path[start - 1])) --start;
        if (path.compare(start, end - start, ".") == 0 && start > 0) {
            end = start;
            while (end > 0 && is_sep(path[end - 1])) --end;
            if (end == 0) return false;
            continue;
        }
        std::size_t pend = start;
        while (pend > 0 && is_sep(path[pend - 1])) --pend;
        if (pend == 0 && start > 0) pend = 1; // the parent is the root itself
        parent = path.substr(0, pend);
        return true;
    }
}

files::Failure write_config(const std::string& folder, const ProjectSettings& config) {
    return files::write_file_atomically(join_path(folder, kConfigFileName), encode_project_settings_file(config));
}

// Writers answer "" or the error; an fps the file cannot hold is an encoding failure.
bool encodable(const ProjectSettings& config, std::string& why) {
    if (!std::isfinite(config.fps)) {
        why = "fps must be a finite number";
        return false;
    }
    return true;
}

} // namespace

Reply create_project_setup(const std::string& root_path, const std::string& project_name, const ProjectSettings& config) {
    if (!is_safe_project_name(project_name)) return Reply::fail(kUnsafeNameText);
    std::string folder = join_path(root_path, project_name);
    if (files::exists(folder)) return Reply::fail("A project with this name already exists in this folder.");
    if (auto err = files::make_folders(root_path)) return Reply::fail("Failed to create directory: " + *err);
    // Made whole under a hidden name and then renamed: the manager never meets a project
    // without its configuration or folders, whatever stops the making (a full disk, a kill).
    std::string building = files::temporary_path(root_path, project_name);
    if (auto err = files::make_folder(building)) return Reply::fail("Failed to create directory: " + *err);
    struct Cleanup {
        const std::string& path;
        bool done = false;
        ~Cleanup() {
            if (!done) (void)files::remove_all(path);
        }
    } cleanup{building};
    std::string why;
    if (!encodable(config, why)) return Reply::fail("Failed to serialize config: " + why);
    if (auto err = write_config(building, config)) return Reply::fail("Failed to write config file: " + *err);
    for (const char* sub : {"videos", "exports"}) {
        if (auto err = files::make_folder(join_path(building, sub))) return Reply::fail(*err);
    }
    if (auto err = files::rename_new(building, folder)) {
        if (files::link_exists(folder)) return Reply::fail("A project with this name already exists in this folder.");
        return Reply::fail("Failed to create directory: " + *err);
    }
    cleanup.done = true;
    console_line("🚀 New project initialized at: " + quoted_path(folder));
    return Reply::text(lossy_utf8(folder));
}

Reply save_project_config(const std::string& path, const ProjectSettings& config) {
    std::string parent;
    if (!parent_of(path, parent)) return Reply::fail("Não foi possível encontrar a pasta pai");
    if (!is_safe_project_name(config.name)) return Reply::fail(kUnsafeNameText);
    std::string target = join_path(parent, config.name);
    std::string why;
    if (!encodable(config, why)) return Reply::fail("Erro ao gerar JSON: " + why);
    if (auto err = write_config(path, config)) return Reply::fail("Erro ao gravar projectConfig.json: " + *err);
    if (!same_path(path, target)) {
        if (files::exists(target)) return Reply::fail("Already exist a project with this name!");
        if (auto err = files::rename_path(path, target)) return Reply::fail("Err to rename project: " + *err);
    }
    return Reply::text(lossy_utf8(target));
}

Reply load_project_config(const std::string& path) {
    console_line("🔍 Tentando ler projeto em: " + path);
    std::string file = join_path(path, kConfigFileName);
    std::string message;
    if (!files::exists(file)) {
        message = "Arquivo não encontrado: " + quoted_path(file);
    } else if (auto content = files::read_text_file(file); !content.ok) {
        message = "Erro de leitura no disco: " + content.error;
    } else {
        auto decoded = decode_project_settings_text(content.bytes);
        if (auto* settings = std::get_if<ProjectSettings>(&decoded)) {
            console_line("✅ Projeto '" + settings->name + "' carregado com sucesso!");
            return Reply{true, encode_project_settings_result(*settings)};
        }
        message = "JSON Inválido ou campos faltando: " + std::get<std::string>(decoded);
    }
    console_line("❌ " + message);
    return Reply::fail(message);
}

std::optional<double> read_project_fps(const std::string& path) {
    auto content = files::read_text_file(join_path(path, kConfigFileName));
    if (!content.ok) return std::nullopt;
    auto decoded = decode_project_settings_text(content.bytes);
    auto* settings = std::get_if<ProjectSettings>(&decoded);
    if (!settings) return std::nullopt;
    // The page reads the rate from that text: the encoder must get the same double.
    char text[64];
    auto written = std::to_chars(text, text + sizeof text, settings->fps);
    double fps = 0;
    if (written.ec != std::errc() || std::from_chars(text, written.ptr, fps).ec != std::errc()) return std::nullopt;
    return fps;
}

Reply list_projects(const std::string& root_path) {
    if (has_nul(root_path)) return Reply::fail(kNulPathText);
    std::vector<files::FolderEntry> folders;
    // A project being made, or one a killed host was making, is not a project yet.
    files::clear_stale_temporaries(root_path);
    if (auto err = files::list_folder(root_path, folders)) return Reply::fail(*err);
    struct Entry {
        std::string name, path;
        std::string thumbnail; // empty: none
        std::int64_t key;      // the latest change of the folder or of a thumbnail
    };
    std::vector<Entry> entries;
    for (const auto& folder : folders) {
        if (folder.kind != files::FileKind::Directory || files::is_temporary_name(folder.name)) continue;
        Entry e;
        e.name = lossy_utf8(folder.name);
        e.path = join_path(root_path, folder.name);
        files::FileInfo info = files::file_info(e.path);
        if (info.kind == files::FileKind::Missing) continue;
        e.key = info.modified_ns;
        std::string thumbnails = join_path(e.path, "thumbnails");
        std::vector<files::FolderEntry> pictures;
        (void)files::list_folder(thumbnails, pictures);
        std::int64_t best = 0; // the epoch: a picture from before it is never the newest
        for (const auto& picture : pictures) {
            if (picture.kind != files::FileKind::Regular) continue;
            std::string path = join_path(thumbnails, picture.name);
            files::FileInfo t = files::file_info(path);
            if (t.kind == files::FileKind::Missing) continue;
            if (t.modified_ns > best) {
                best = t.modified_ns;
                e.thumbnail = path;
            }
            if (t.modified_ns > e.key) e.key = t.modified_ns;
        }
        entries.push_back(std::move(e));
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key > b.key; });
    OrderedJson out = OrderedJson::array();
    for (const auto& e : entries) {
        OrderedJson j;
        j["name"] = e.name;
        j["path"] = lossy_utf8(e.path);
        j["thumbnail"] = e.thumbnail.empty() ? OrderedJson(nullptr) : OrderedJson(lossy_utf8(e.thumbnail));
        out.push_back(std::move(j));
    }
    return Reply::value(out);
}

Reply delete_project(const std::string& path) {
    if (!files::is_directory(path)) return Reply::fail("Project folder not found");
    if (auto err = files::remove_all(path)) return Reply::fail(*err);
    return Reply::null();
}

} // namespace trimlark::store
