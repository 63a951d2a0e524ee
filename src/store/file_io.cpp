/*
 * Reads and replaces whole files through POSIX calls, turning errno into text at the point of
 * failure. Reading gathers the bytes first and hands them to the caller only after the UTF-8 check
 * has passed. Writing builds a temporary file beside the target, syncs it, then renames it over
 * the target, and that order must hold. The path queries share one stat helper, and the functions
 * keep no state between calls beyond a counter for temporary names and a lock for console output.
 */
#include "file_io.hpp"

#include "paths.hpp"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace trimlark::store {

namespace {
// `st` is filled only when this returns true, so callers test the result before they look at the
// mode.
bool stat_of(const std::string& path, struct stat& st) { return !has_nul(path) && ::stat(path.c_str(), &st) == 0; }
} // namespace

bool path_exists(const std::string& path) {
    struct stat st;
    return stat_of(path, st);
}

bool is_directory(const std::string& path) {
    struct stat st;
    return stat_of(path, st) && S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::string& path) {
    struct stat st;
    return stat_of(path, st) && S_ISREG(st.st_mode);
}

bool is_valid_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t n = s.size(), i = 0;
    while (i < n) {
        // Plain ASCII runs, eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t w;
            __builtin_memcpy(&w, p + i, 8);
            // A set high bit in any of the eight bytes means non-ASCII; the code below then steps
            // by single characters until a whole ASCII word fits again.
            if (w & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= n) break;
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned cp, min;
        if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F, min = 0x80;
        else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F, min = 0x800;
        else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07, min = 0x10000;
        else return false;
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Rejects overlong forms, surrogates and values past the Unicode range. E2 82 AC gives 2,
        // 130, then 0x20AC and passes; E0 80 AF gives 0x2F, below the three-byte minimum 0x800,
        // and fails.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

bool read_utf8_file(const std::string& path, std::string& text, std::string& error) {
    if (has_nul(path)) {
        error = kNulPathText;
        return false;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = os_error_text(errno);
        return false;
    }
    std::string out;
    struct stat st;
    // The size is only a hint for the allocation; the loop reads until end of file, so a file that
    // grows or reports zero is still read whole.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0) {
            if (errno == EINTR) continue;
            error = os_error_text(errno);
            ::close(fd);
            return false;
        }
        if (got == 0) break;
        out.append(buf, static_cast<std::size_t>(got));
    }
    ::close(fd);
    // Checked once over the whole content, since a character may straddle two reads. `text` stays
    // untouched on failure.
    if (!is_valid_utf8(out)) {
        error = "stream did not contain valid UTF-8";
        return false;
    }
    text = std::move(out);
    return true;
}

std::string write_file_atomically(const std::string& path_in, std::string_view data) {
    if (has_nul(path_in)) return kNulPathText;
    std::string path = path_in;
    // A link is written through, as a plain write would, not replaced by a file.
    struct stat lst;
    if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            path = real;
            std::free(real);
        }
    }
    auto slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    static std::atomic<unsigned> counter{0};
    // "/p/a.json" in process 812 gives "/p/.a.json.812-0.tmp". It shares the target's folder
    // because a rename cannot cross file systems; cutting the base to 180 bytes leaves room for
    // the suffix.
    std::string tmp = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "." +
                      base.substr(0, 180) + "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";

    struct stat old;
    bool replacing = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return os_error_text(errno);
    auto fail = [&](int err) {
        if (fd >= 0) ::close(fd);
        ::unlink(tmp.c_str());
        return os_error_text(err);
    };
    // The mode given to open is narrowed by the umask, so a replaced file's permissions are set
    // again explicitly.
    if (replacing) ::fchmod(fd, old.st_mode & 07777);
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        ssize_t put = ::write(fd, p, left);
        if (put < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        p += put;
        left -= static_cast<std::size_t>(put);
    }
    // Must come before the rename, or a crash could leave the final name on content that never
    // reached the disk.
    if (::fsync(fd) != 0) return fail(errno);
    if (::close(fd) != 0) {
        // The descriptor is not closed a second time: its number may already belong to another
        // thread's file.
        fd = -1;
        return fail(errno);
    }
    fd = -1;
    if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(errno);
    // The rename itself must reach the disk too.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure from here on is not reported, as the new content is already in place.
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

void console_line(const std::string& line) {
    static std::mutex m;
    std::lock_guard lock(m);
    std::string out = line + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

} // namespace trimlark::store
