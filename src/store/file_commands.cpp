#include "file_commands.hpp"

#include "file_io.hpp"
#include "paths.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace trimlark::store {

namespace {

// A content copy that never truncates the source: the library refuses a destination that
// is the same file ("File exists").
bool copy_one(const std::string& source, const std::string& destination, std::uintmax_t& bytes, std::string& error) {
    if (has_nul(source) || has_nul(destination)) {
        error = kNulPathText;
        return false;
    }
    struct stat st;
    if (::stat(source.c_str(), &st) != 0) {
        error = os_error_text(errno);
        return false;
    }
    std::error_code ec;
    fs::copy_file(source, destination, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        error = os_error_text(ec);
        return false;
    }
    bytes = static_cast<std::uintmax_t>(st.st_size);
    return true;
}

std::string rename_path(const std::string& from, const std::string& to) {
    if (has_nul(from) || has_nul(to)) return kNulPathText;
    if (::rename(from.c_str(), to.c_str()) != 0) return os_error_text(errno);
    return {};
}

bool lexists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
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
    std::error_code ec1, ec2;
    fs::path a = fs::weakly_canonical(fs::absolute(outer), ec1);
    fs::path b = fs::weakly_canonical(fs::absolute(inner), ec2);
    if (ec1 || ec2) return false;
    auto ca = components(a.string());
    auto cb = components(b.string());
    if (cb.size() < ca.size()) return false;
    for (std::size_t i = 0; i < ca.size(); ++i)
        if (ca[i] != cb[i]) return false;
    return true;
}

} // namespace

Reply delete_file(const std::string& path) {
    if (!path_exists(path)) return Reply::fail("File path not found");
    if (!is_regular_file(path)) return Reply::fail("The provided path is not a file");
    if (::unlink(path.c_str()) != 0) return Reply::fail("Failed to delete file: " + os_error_text(errno));
    return Reply::null();
}

Reply rename_file(const std::string& old_path, const std::string& new_path) {
    if (auto err = rename_path(old_path, new_path); !err.empty()) return Reply::fail(err);
    return Reply::null();
}

Reply copy_file(const std::string& source, const std::string& destination) {
    if (!path_exists(source)) return Reply::fail("Source file not found");
    std::uintmax_t bytes = 0;
    std::string error;
    if (!copy_one(source, destination, bytes, error)) return Reply::fail("Copy failed: " + error);
    return Reply::text("Successfully copied " + std::to_string(bytes) + " bytes");
}

Reply move_file(const std::string& source, const std::string& destination) {
    if (!path_exists(source)) return Reply::fail("Source file does not exist");
    if (auto err = rename_path(source, destination); !err.empty()) return Reply::fail("Failed to transfer file: " + err);
    return Reply::text("File transferred successfully");
}

Reply list_assets(const std::string& project_path) {
    OrderedJson names = OrderedJson::array();
    std::string folder = join_path(project_path, "videos");
    if (has_nul(folder)) return Reply::value(names);
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec) return Reply::value(names);
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code kind_ec;
        if (it->is_regular_file(kind_ec) && !kind_ec) names.push_back(lossy_utf8(it->path().filename().string()));
    }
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
    std::uintmax_t bytes = 0;
    std::string error;
    if (!copy_one(file_path, target, bytes, error)) return Reply::fail(error);
    return Reply::text(lossy_utf8(target));
}

std::string move_folder_tree(const std::string& from, const std::string& to) {
    // Nothing there yet: one rename moves the tree at once and keeps its times.
    if (!lexists(to) && ::rename(from.c_str(), to.c_str()) == 0) return {};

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
        std::error_code ec;
        fs::directory_iterator it(rel.empty() ? from : join_path(from, rel), ec), end;
        if (ec) return os_error_text(ec);
        for (; it != end; it.increment(ec)) {
            if (ec) return os_error_text(ec);
            std::string child = rel.empty() ? it->path().filename().string() : join_path(rel, it->path().filename().string());
            std::error_code kind_ec;
            auto status = it->symlink_status(kind_ec);
            if (kind_ec) return os_error_text(kind_ec);
            if (fs::is_directory(status)) {
                items.push_back({child, Item::Folder});
                pending.push_back(child);
            } else if (fs::is_symlink(status)) {
                // A link is moved as a link: following it would empty a folder outside the tree.
                items.push_back({child, Item::Link});
            } else {
                items.push_back({child, Item::File});
            }
        }
    }
    std::error_code ec;
    if (!fs::is_directory(to, ec)) {
        if (::mkdir(to.c_str(), 0777) != 0 && errno != EEXIST) return os_error_text(errno);
    }
    for (const auto& item : items) {
        if (item.kind != Item::Folder) continue;
        std::string dest = join_path(to, item.rel);
        if (fs::is_directory(dest, ec)) continue;
        if (::mkdir(dest.c_str(), 0777) != 0) return "Path " + quoted_path(dest) + ": " + os_error_text(errno);
    }
    for (const auto& item : items) {
        if (item.kind == Item::Folder) continue;
        std::string src = join_path(from, item.rel);
        std::string dest = join_path(to, item.rel);
        if (lexists(dest)) return "Path " + quoted_path(dest) + " already exists";
        if (item.kind == Item::Link) {
            std::error_code lec;
            auto target = fs::read_symlink(src, lec);
            if (!lec) fs::create_symlink(target, dest, lec);
            if (lec) return os_error_text(lec);
        } else {
            std::error_code cec;
            fs::copy_file(src, dest, fs::copy_options::none, cec);
            if (cec) return os_error_text(cec);
        }
        if (::unlink(src.c_str()) != 0) return os_error_text(errno);
    }
    fs::remove_all(from, ec);
    if (ec) return os_error_text(ec);
    return {};
}

Reply transfer_folder_content(const std::string& old_path, const std::string& new_path) {
    if (!path_exists(old_path)) return Reply::null();
    if (has_nul(new_path)) return Reply::fail(kNulPathText);
    // Moving a folder into itself would end by removing the very place the content went.
    if (is_same_or_inside(old_path, new_path))
        return Reply::fail("Error in moving the directory: the destination is inside the folder being moved");
    std::error_code ec;
    fs::create_directories(new_path, ec);
    if (ec) return Reply::fail(os_error_text(ec));
    fs::directory_iterator it(old_path, ec), end;
    if (ec) return Reply::fail(os_error_text(ec));
    // The listing is taken whole first: entries are moved away while we walk.
    std::vector<std::string> names;
    for (; it != end; it.increment(ec)) {
        if (ec) return Reply::fail(os_error_text(ec));
        names.push_back(it->path().filename().string());
    }
    for (const auto& name : names) {
        std::string source = join_path(old_path, name);
        std::string target = join_path(new_path, name);
        if (is_directory(source)) {
            if (auto err = move_folder_tree(source, target); !err.empty())
                return Reply::fail("Error in moving the directory: " + err);
        } else if (auto err = rename_path(source, target); !err.empty()) {
            return Reply::fail(err);
        }
    }
    return Reply::null();
}

} // namespace trimlark::store
