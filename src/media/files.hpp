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

// A hidden name in `folder` for output that is renamed into place once complete, ending like
// `final_name` so ffmpeg picks the same format: "clip.mp3" gives ".clip.<random>.mp3".
std::string temporary_name_in(const std::string& folder, const std::string& final_name);

// Renames a finished temporary file to `target` (replacing it), or removes it and answers the
// error text, so a failed or killed run never leaves a file that would count as cached.
std::optional<std::string> move_into_place(const std::string& temporary, const std::string& target);

} // namespace trimlark::media
