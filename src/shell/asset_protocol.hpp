// The asset scheme's request rules, kept free of GTK so they can be tested alone.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace trimlark::shell {

// "asset://localhost/" + encodeURIComponent(path) -> the absolute path. Empty when the URL is
// not of that form, holds a NUL, or is not absolute.
std::optional<std::string> asset_url_path(std::string_view uri);

// The page origin served from a folder instead of the embedded table (TRIMLARK_PAGE_DIR, a
// development loop). `folder` is a real path (no links, no "."/".."); a page path ("/x.js")
// finds its file as the embedded table does: the path, the path + ".html", its folder's
// "index.html", then the start page "/index.html". A file that is not inside the folder
// ("..", a link leading out) counts as missing. Nullopt when nothing is found.
std::optional<std::filesystem::path> page_folder_file(const std::filesystem::path& folder, std::string_view path);

} // namespace trimlark::shell
