// The few file operations the store commands share, on POSIX calls so that every failure
// keeps its errno for the system's error text.
#pragma once
#include <string>
#include <string_view>

namespace trimlark::store {

// A path holding NUL is never handed to the system: the call would act on a shorter path.
inline constexpr const char* kNulPathText = "file name contained an unexpected NUL byte";

// Queries follow symbolic links; a path that cannot be examined counts as absent.
bool path_exists(const std::string& path);
bool is_directory(const std::string& path);
bool is_regular_file(const std::string& path);

// The whole file as UTF-8 text. False with the error text ("Is a directory (os error 21)",
// "stream did not contain valid UTF-8") in `error`.
bool read_utf8_file(const std::string& path, std::string& text, std::string& error);

// Writes `data` to a temporary file in the same folder, flushes it to the disk and renames
// it into place, so a crash leaves the old content or the new, never a part. Answers the
// system's error text, or "" on success. The temporary name starts with a dot and ends
// with ".tmp", so no listing of snapshots counts it.
std::string write_file_atomically(const std::string& path, std::string_view data);

// True when `bytes` is valid UTF-8.
bool is_valid_utf8(std::string_view bytes);

// One console line on standard output, written whole.
void console_line(const std::string& line);

} // namespace trimlark::store
