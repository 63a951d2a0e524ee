/*
 * Reads and writes whole files through POSIX calls, and supports replacing a file in one step.
 * Failures come back as text, and an empty optional means success. To replace a file, name a
 * temporary in the target's own folder, write it in full, then move it into place: rename works
 * only within one filesystem.
 */
#include "media/files.hpp"

#include "store/paths.hpp"

#include <cerrno>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <random>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trimlark::media {

bool exists(const std::string& path) {
    struct stat st;
    // A NUL is refused first because c_str() would end the path there and test another one. stat
    // follows links, so a dangling link counts as absent.
    return !has_nul(path) && ::stat(path.c_str(), &st) == 0;
}

std::optional<std::string> make_folders(const std::string& path) {
    if (has_nul(path)) return std::string(kNulPathText);
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) return os_error_text(ec);
    return std::nullopt;
}

FileContent read_whole_file(const std::string& path) {
    FileContent c;
    if (has_nul(path)) {
        c.error = kNulPathText;
        return c;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        c.error = os_error_text(errno);
        return c;
    }
    struct stat st;
    // The size is only a hint to save reallocations; the loop reads until read returns 0, whatever
    // fstat said.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) c.bytes.reserve(static_cast<size_t>(st.st_size));
    std::string chunk(1 << 16, '\0');
    for (;;) {
        ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            c.error = os_error_text(errno); // a folder opens, then fails here with EISDIR
            ::close(fd);
            // A failed read hands back no partial content.
            c.bytes.clear();
            return c;
        }
        if (n == 0) break;
        c.bytes.append(chunk.data(), static_cast<size_t>(n));
    }
    ::close(fd);
    c.ok = true;
    return c;
}

std::optional<std::string> write_whole_file(const std::string& path, std::string_view bytes) {
    if (has_nul(path)) return std::string(kNulPathText);
    // O_TRUNC empties an existing file at once, so a later failure leaves it cut short.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return os_error_text(errno);
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            // Kept because close may overwrite errno.
            int e = errno;
            ::close(fd);
            return os_error_text(e);
        }
        // write may take fewer bytes than offered: after 60 of 100, the last 40 go round again.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    if (::close(fd) != 0 && errno != EINTR) return os_error_text(errno);
    return std::nullopt;
}

std::string temporary_name_in(const std::string& folder, const std::string& final_name) {
    static std::atomic<unsigned> counter{0};
    static const unsigned seed = std::random_device{}();
    char tag[24];
    std::snprintf(tag, sizeof tag, ".%08x%04x", seed, counter.fetch_add(1) & 0xffffu);
    auto dot = final_name.rfind('.');
    // The extension stays last: "a.mp4" becomes ".a", the tag, then ".mp4". A leading dot starts
    // no extension, so ".env" is all base.
    std::string ext = dot == std::string::npos || dot == 0 ? "" : final_name.substr(dot);
    std::string base = dot == std::string::npos || dot == 0 ? final_name : final_name.substr(0, dot);
    return join_path(folder, "." + base + tag + ext);
}

std::optional<std::string> move_into_place(const std::string& temporary, const std::string& target) {
    if (::rename(temporary.c_str(), target.c_str()) == 0) return std::nullopt;
    // Read before unlink, which can change errno.
    std::string err = os_error_text(errno);
    ::unlink(temporary.c_str());
    return err;
}

} // namespace trimlark::media
