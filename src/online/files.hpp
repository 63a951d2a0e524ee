// File helpers of the online commands; failures come back as the system's error text.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace trimlark::online {

// "file name contained an unexpected NUL byte": a path the C calls would cut short.
extern const char* const kNulPathText;

bool exists(const std::string& path); // anything there, following links
std::optional<std::string> make_folders(const std::string& path);

// The whole content, or none when it cannot be read.
std::optional<std::string> read_file(const std::string& path);

// Creates or replaces `path` with `bytes`; the folder must exist.
std::optional<std::string> write_file(const std::string& path, std::string_view bytes);

// A file created beside its final place under a fresh name; rename() puts it in place
// so nobody ever sees it half written. Removed on destruction unless committed.
class TempFile {
public:
    explicit TempFile(std::string final_path);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    std::optional<std::string> open(); // the OS text on failure
    std::optional<std::string> write(std::string_view bytes);
    // fsync, set the mode, close and rename into place.
    std::optional<std::string> commit(unsigned mode);
    const std::string& path() const { return temp_; }

private:
    std::string final_;
    std::string temp_;
    int fd_ = -1;
    bool committed_ = false;
};

} // namespace trimlark::online
