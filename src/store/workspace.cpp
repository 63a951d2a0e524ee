/*
 * Creates the workspace folder and the settings subfolders where they are absent, and reads and
 * writes a settings file as plain text. Errors from the platform calls are passed on as failed
 * replies.
 */
#include "workspace.hpp"

#include "base/paths.hpp"
#include "platform/files.hpp"

namespace files = trimlark::platform;

namespace trimlark::store {

Reply init_workspace_structure(const std::string& path) {
    if (files::exists(path)) return Reply::null();
    if (auto err = files::make_folders(path)) return Reply::fail(*err);
    return Reply::null();
}

Reply init_settings_structure(const std::string& path) {
    for (const char* name : {"effects", "transitions", "fonts", "presets"}) {
        std::string folder = join_path(path, name);
        // Skipping what exists makes the call repeatable: it adds just the absent folders. The
        // first failure ends the loop and leaves the folders made so far.
        if (files::exists(folder)) continue;
        if (auto err = files::make_folders(folder)) return Reply::fail(*err);
    }
    return Reply::null();
}

Reply read_settings_file(const std::string& path) {
    auto content = files::read_text_file(path);
    if (!content.ok) return Reply::fail(content.error);
    return Reply::text(content.bytes);
}

Reply save_settings_file(const std::string& path, const std::string& content) {
    if (auto err = files::write_file_atomically(path, content)) return Reply::fail(*err);
    return Reply::null();
}

} // namespace trimlark::store
