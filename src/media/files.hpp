// File helpers of the media commands; every failure is the system's text.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace trimlark::media {

// What a path with a NUL byte is refused with.
inline constexpr const char* kNulPathText = "file name contained an unexpected NUL byte";

// Anything at the path (following links), as a file information read.
bool exists(const std::string& path);

// Creates the folder with every missing parent; the error text on failure.
std::optional<std::string> make_folders(const std::string& path);

struct FileContent {
    bool ok = false;
    std::string bytes;
    std::string error;
};
FileContent read_whole_file(const std::string& path);

// Creates or truncates the file and writes the bytes in one piece.
std::optional<std::string> write_whole_file(const std::string& path, std::string_view bytes);

} // namespace trimlark::media
