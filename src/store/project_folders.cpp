#include "project_folders.hpp"

#include "file_io.hpp"
#include "paths.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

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

std::string file_text_or_error(const std::string& folder, const ProjectSettings& config) {
    return write_file_atomically(join_path(folder, kConfigFileName), encode_project_settings_file(config));
}

// Writers answer "" or the error; an fps the file cannot hold is an encoding failure.
bool encodable(const ProjectSettings& config, std::string& why) {
    if (!std::isfinite(config.fps)) {
        why = "fps must be a finite number";
        return false;
    }
    return true;
}

using FileTime = fs::file_time_type;

bool mtime_of(const std::string& path, FileTime& t) {
    std::error_code ec;
    t = fs::last_write_time(path, ec);
    return !ec;
}

} // namespace

Reply create_project_setup(const std::string& root_path, const std::string& project_name, const ProjectSettings& config) {
    if (!is_safe_project_name(project_name)) return Reply::fail(kUnsafeNameText);
    std::string folder = join_path(root_path, project_name);
    if (path_exists(folder)) return Reply::fail("A project with this name already exists in this folder.");
    if (has_nul(folder)) return Reply::fail(std::string("Failed to create directory: ") + kNulPathText);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return Reply::fail("Failed to create directory: " + os_error_text(ec));
    std::string why;
    if (!encodable(config, why)) return Reply::fail("Failed to serialize config: " + why);
    if (auto err = file_text_or_error(folder, config); !err.empty()) return Reply::fail("Failed to write config file: " + err);
    console_line("🚀 New project initialized at: " + quoted_path(folder));
    for (const char* sub : {"videos", "exports"}) {
        std::string p = join_path(folder, sub);
        if (::mkdir(p.c_str(), 0777) != 0) return Reply::fail(os_error_text(errno));
    }
    return Reply::text(lossy_utf8(folder));
}

Reply save_project_config(const std::string& path, const ProjectSettings& config) {
    std::string parent;
    if (!parent_of(path, parent)) return Reply::fail("Não foi possível encontrar a pasta pai");
    if (!is_safe_project_name(config.name)) return Reply::fail(kUnsafeNameText);
    std::string target = join_path(parent, config.name);
    std::string why;
    if (!encodable(config, why)) return Reply::fail("Erro ao gerar JSON: " + why);
    if (auto err = file_text_or_error(path, config); !err.empty()) return Reply::fail("Erro ao gravar projectConfig.json: " + err);
    if (!same_path(path, target)) {
        if (path_exists(target)) return Reply::fail("Already exist a project with this name!");
        if (has_nul(target)) return Reply::fail(std::string("Err to rename project: ") + kNulPathText);
        if (::rename(path.c_str(), target.c_str()) != 0) return Reply::fail("Err to rename project: " + os_error_text(errno));
    }
    return Reply::text(lossy_utf8(target));
}

Reply load_project_config(const std::string& path) {
    console_line("🔍 Tentando ler projeto em: " + path);
    std::string file = join_path(path, kConfigFileName);
    std::string message;
    std::string text;
    if (!path_exists(file)) {
        message = "Arquivo não encontrado: " + quoted_path(file);
    } else if (std::string error; !read_utf8_file(file, text, error)) {
        message = "Erro de leitura no disco: " + error;
    } else {
        auto decoded = decode_project_settings_text(text);
        if (auto* settings = std::get_if<ProjectSettings>(&decoded)) {
            console_line("✅ Projeto '" + settings->name + "' carregado com sucesso!");
            return Reply{true, encode_project_settings_result(*settings)};
        }
        message = "JSON Inválido ou campos faltando: " + std::get<std::string>(decoded);
    }
    console_line("❌ " + message);
    return Reply::fail(message);
}

Reply list_projects(const std::string& root_path) {
    if (has_nul(root_path)) return Reply::fail(kNulPathText);
    std::error_code ec;
    fs::directory_iterator it(root_path, ec), end;
    if (ec) return Reply::fail(os_error_text(ec));
    struct Entry {
        std::string name, path;
        std::string thumbnail; // empty: none
        FileTime key;
    };
    std::vector<Entry> entries;
    const FileTime epoch = fs::file_time_type::clock::from_sys(std::chrono::system_clock::time_point{});
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code kind_ec;
        if (!it->is_directory(kind_ec) || kind_ec) continue;
        Entry e;
        std::string name = it->path().filename().string();
        e.name = lossy_utf8(name);
        e.path = join_path(root_path, name);
        if (!mtime_of(it->path().string(), e.key)) continue;
        std::error_code tec;
        fs::directory_iterator thumbs(join_path(e.path, "thumbnails"), tec);
        if (!tec) {
            FileTime best = epoch;
            for (; thumbs != end; thumbs.increment(tec)) {
                if (tec) break;
                std::error_code fec;
                if (!thumbs->is_regular_file(fec) || fec) continue;
                FileTime t;
                if (!mtime_of(thumbs->path().string(), t)) continue;
                if (t > best) {
                    best = t;
                    e.thumbnail = thumbs->path().string();
                }
                if (t > e.key) e.key = t;
            }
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
    if (!is_directory(path)) return Reply::fail("Project folder not found");
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) return Reply::fail(os_error_text(ec));
    return Reply::null();
}

} // namespace trimlark::store
