#include "file_commands.hpp"

#include "base/os_error.hpp"
#include "base/paths.hpp"
#include "base/texts.hpp"
#include "base/utf8.hpp"
#include "platform/files.hpp"

#include <vector>

namespace files = trimlark::platform;

namespace trimlark::store {

namespace {

// A copy that lands whole or not at all, and never onto the source itself ("File exists").
bool copy_one(const std::string& source, const std::string& destination, std::uint64_t& bytes, std::string& error) {
    if (has_nul(source) || has_nul(destination)) {
        error = kNulPathText;
        return false;
    }
    files::FileInfo info = files::file_info(source);
    if (info.kind == files::FileKind::Missing) {
        error = info.error;
        return false;
    }
    if (auto err = files::copy_file(source, destination, true, &bytes)) {
        error = *err;
        return false;
    }
    return true;
}

// The components of a path, for comparing two spellings of one place.
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : path + "/") {
        if (c == '/' || c == '\\') {
            if (!cur.empty() && cur != ".") out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    return out;
}

// Both paths resolved as far as they exist: is `inner` the folder `outer` or inside it?
bool is_same_or_inside(const std::string& outer, const std::string& inner) {
    auto a = files::resolved_path(outer);
    auto b = files::resolved_path(inner);
    if (!a || !b) return false;
    auto ca = components(*a);
    auto cb = components(*b);
    if (cb.size() < ca.size()) return false;
    for (std::size_t i = 0; i < ca.size(); ++i)
        if (ca[i] != cb[i]) return false;
    return true;
}

} // namespace

Reply delete_file(const std::string& path) {
    if (!files::exists(path)) return Reply::fail("File path not found");
    if (!files::is_regular_file(path)) return Reply::fail("The provided path is not a file");
    if (auto err = files::remove_file(path)) return Reply::fail("Failed to delete file: " + *err);
    return Reply::null();
}

Reply rename_file(const std::string& old_path, const std::string& new_path) {
    if (auto err = files::rename_path(old_path, new_path)) return Reply::fail(*err);
    return Reply::null();
}

Reply copy_file(const std::string& source, const std::string& destination) {
    if (!files::exists(source)) return Reply::fail("Source file not found");
    std::uint64_t bytes = 0;
    std::string error;
    if (!copy_one(source, destination, bytes, error)) return Reply::fail("Copy failed: " + error);
    return Reply::text("Successfully copied " + std::to_string(bytes) + " bytes");
}

Reply move_file(const std::string& source, const std::string& destination) {
    if (!files::exists(source)) return Reply::fail("Source file does not exist");
    if (auto err = files::rename_path(source, destination)) return Reply::fail("Failed to transfer file: " + *err);
    return Reply::text("File transferred successfully");
}

Reply list_assets(const std::string& project_path) {
    OrderedJson names = OrderedJson::array();
    std::vector<files::FolderEntry> entries;
    std::string videos = join_path(project_path, "videos");
    // A copy under way, or one a killed host left, is no media yet.
    files::clear_stale_temporaries(videos);
    (void)files::list_folder(videos, entries); // no folder: no media
    for (const auto& e : entries)
        if (e.kind == files::FileKind::Regular && !files::is_temporary_name(e.name)) names.push_back(lossy_utf8(e.name));
    return Reply::value(names);
}

Reply import_asset(const std::string& project_path, const std::string& file_path) {
    // The last component; "." steps are not names, and ".." or a bare root has none.
    std::vector<std::string> parts;
    std::string cur;
    bool leading = true;
    for (char c : file_path + "/") {
        if (c == '/' || c == '\\') {
            if (!cur.empty() && (cur != "." || (leading && parts.empty()))) parts.push_back(cur);
            if (!cur.empty()) leading = false;
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (parts.empty() || parts.back() == ".." || parts.back() == ".") return Reply::fail("Invalid file name");
    std::string target = join_path(join_path(project_path, "videos"), parts.back());
    std::uint64_t bytes = 0;
    std::string error;
    if (!copy_one(file_path, target, bytes, error)) return Reply::fail(error);
    return Reply::text(lossy_utf8(target));
}

std::string move_folder_tree(const std::string& from, const std::string& to) {
    // Nothing there yet: one rename moves the tree at once and keeps its times.
    if (!files::link_exists(to) && !files::rename_path(from, to)) return {};

    // Otherwise folder by folder: make every folder, then move each file by copy and
    // delete, then remove the emptied source tree.
    struct Item {
        std::string rel;
        enum { Folder, Link, File } kind;
    };
    std::vector<Item> items;
    std::vector<std::string> pending{""};
    while (!pending.empty()) {
        std::string rel = pending.back();
        pending.pop_back();
        std::vector<files::FolderEntry> entries;
        if (auto err = files::list_folder(rel.empty() ? from : join_path(from, rel), entries)) return *err;
        for (const auto& e : entries) {
            std::string child = rel.empty() ? e.name : join_path(rel, e.name);
            if (e.link) {
                // A link is moved as a link: following it would empty a folder outside the tree.
                items.push_back({child, Item::Link});
            } else if (e.kind == files::FileKind::Directory) {
                items.push_back({child, Item::Folder});
                pending.push_back(child);
            } else {
                items.push_back({child, Item::File});
            }
        }
    }
    if (!files::is_directory(to))
        if (auto err = files::make_folder(to); err && !files::link_exists(to)) return *err;
    for (const auto& item : items) {
        if (item.kind != Item::Folder) continue;
        std::string dest = join_path(to, item.rel);
        if (files::is_directory(dest)) continue;
        if (auto err = files::make_folder(dest)) return "Path " + quoted_path(dest) + ": " + *err;
    }
    for (const auto& item : items) {
        if (item.kind == Item::Folder) continue;
        std::string src = join_path(from, item.rel);
        std::string dest = join_path(to, item.rel);
        if (files::link_exists(dest)) return "Path " + quoted_path(dest) + " already exists";
        // The source goes only once its copy is whole and on the disk.
        if (auto err = item.kind == Item::Link ? files::copy_link(src, dest) : files::copy_file(src, dest, false))
            return *err;
        if (auto err = files::remove_file(src)) return *err;
    }
    if (auto err = files::remove_all(from)) return *err;
    return {};
}

Reply transfer_folder_content(const std::string& old_path, const std::string& new_path) {
    if (!files::exists(old_path)) return Reply::null();
    if (has_nul(new_path)) return Reply::fail(kNulPathText);
    // Moving a folder into itself would end by removing the very place the content went.
    if (is_same_or_inside(old_path, new_path))
        return Reply::fail("Error in moving the directory: the destination is inside the folder being moved");
    if (auto err = files::make_folders(new_path)) return Reply::fail(*err);
    // The listing is taken whole first: entries are moved away while we walk.
    std::vector<std::string> names;
    if (auto err = files::list_folder(old_path, names)) return Reply::fail(*err);
    for (const auto& name : names) {
        std::string source = join_path(old_path, name);
        std::string target = join_path(new_path, name);
        if (files::is_directory(source)) {
            if (auto err = move_folder_tree(source, target); !err.empty())
                return Reply::fail("Error in moving the directory: " + err);
        } else if (auto err = files::rename_path(source, target)) {
            return Reply::fail(*err);
        }
    }
    return Reply::null();
}

} // namespace trimlark::store
