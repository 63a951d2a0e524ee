/*
 * Keeps each save of a project as a file of its own in the project folder, and finds, lists and
 * reads those files again. Saving writes the new file first and then trims the folder to
 * kSnapshotLimit, while loading the latest takes the last name in the same sorted order. Nothing
 * is remembered between calls: the folder's listing is the only index. Errors from writing,
 * listing and reading are returned as failed replies.
 */
#include "snapshots.hpp"

#include "base/json_messages.hpp"
#include "base/paths.hpp"
#include "base/utf8.hpp"
#include "platform/files.hpp"

#include <algorithm>
#include <vector>

namespace files = trimlark::platform;

namespace trimlark::store {

// The last dot decides, so "main1.project.bak" does not count. A name ending in a dot is fine too:
// compare may start at the end of the string and then sees an empty extension.
bool has_project_extension(const std::string& name) {
    auto dot = name.rfind('.');
    return dot != std::string::npos && dot != 0 && name.compare(dot + 1, std::string::npos, "project") == 0;
}

// The size is tested first because the subtraction would wrap around for a name shorter than the
// suffix.
bool has_project_suffix(const std::string& name) {
    static const std::string suffix = ".project";
    return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

namespace {

// Byte order: std::string compares as unsigned char.
std::vector<std::string> sorted_snapshots(std::vector<std::string> names) {
    std::erase_if(names, [](const std::string& n) { return !has_project_extension(n); });
    // Byte order equals time order only among timestamps with the same number of digits:
    // "main10.project" sorts before "main9.project".
    std::sort(names.begin(), names.end());
    return names;
}

Reply read_text_reply(const std::string& path) {
    auto content = files::read_text_file(path);
    if (!content.ok) return Reply::fail(content.error);
    return Reply::text(content.bytes);
}

} // namespace

Reply save_project_data(const std::string& project_path, const std::string& data, std::uint64_t timestamp) {
    std::string file = join_path(project_path, "main" + std::to_string(timestamp) + ".project");
    if (auto err = files::write_file_atomically(file, data)) return Reply::fail(*err);
    std::vector<std::string> names;
    if (auto err = files::list_folder(project_path, names)) return Reply::fail(*err);
    auto snapshots = sorted_snapshots(std::move(names));
    // The file just written is counted too. With 50003 snapshots the excess is 3, and the three
    // lowest names go.
    if (snapshots.size() > kSnapshotLimit) {
        std::size_t excess = snapshots.size() - kSnapshotLimit;
        // Removed as files only; a folder or a file that will not go stays where it is.
        for (std::size_t i = 0; i < excess; ++i) (void)files::remove_file(join_path(project_path, snapshots[i]));
    }
    return Reply::null();
}

Reply load_latest_project(const std::string& project_path) {
    std::vector<std::string> names;
    if (auto err = files::list_folder(project_path, names)) return Reply::fail(*err);
    auto snapshots = sorted_snapshots(std::move(names));
    if (snapshots.empty()) return Reply::fail("No project file found");
    return read_text_reply(join_path(project_path, snapshots.back()));
}

Reply list_project_files(const std::string& project_path) {
    std::vector<std::string> names;
    if (auto err = files::list_folder(project_path, names)) return Reply::fail(*err);
    std::vector<std::string> kept;
    kept.reserve(names.size());
    // Reserve estimate: two brackets, then two quotes and a comma per name. Two names of 13 bytes
    // give 2 + 16 + 16 = 34, one more than needed; escapes may still make the string grow.
    std::size_t bytes = 2;
    for (auto& n : names) {
        // The suffix test and the sort both work on the converted text, which is also what the
        // caller receives.
        std::string text = lossy_utf8(n);
        if (!has_project_suffix(text)) continue;
        bytes += text.size() + 3;
        kept.push_back(std::move(text));
    }
    std::sort(kept.begin(), kept.end());
    Reply reply{true, std::string()};
    std::string& out = reply.body;
    out.reserve(bytes);
    out += '[';
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i) out += ',';
        append_json_string(out, kept[i]);
    }
    out += ']';
    return reply;
}

Reply read_specific_file(const std::string& project_path, const std::string& file_name) {
    return read_text_reply(join_path(project_path, file_name));
}

Reply load_specific_project(const std::string& project_path, const std::string& file_name) {
    std::string path = join_path(project_path, file_name);
    // Gives an absent file a message with its bare name, before any read is tried.
    if (!files::exists(path)) return Reply::fail("File not found: " + file_name);
    return read_text_reply(path);
}

} // namespace trimlark::store
