/*
 * Wraps POSIX file calls and returns failures as values. An empty optional means success, except
 * in read_file, where it means failure. Both ways of writing go through one loop that finishes
 * short writes. A TempFile must be opened, written and then committed once; its descriptor,
 * temporary name and committed flag tell the destructor what is left to close or remove.
 */
#include "online/files.hpp"

#include "store/paths.hpp"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trimlark::online {

const char* const kNulPathText = "file name contained an unexpected NUL byte";

bool exists(const std::string& path) {
    struct stat st;
    // Any failure of stat counts as absent, a dangling link included.
    return ::stat(path.c_str(), &st) == 0;
}

std::optional<std::string> make_folders(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // create_directories returns false for a folder that was already there, so only ec tells a
    // failure.
    if (ec) return os_error_text(ec);
    return std::nullopt;
}

static std::optional<std::string> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error_text(errno);
        }
        if (n == 0) return os_error_text(EIO); // no progress
        // A write may take fewer bytes than asked: if 60 of 100 go out, the next round sends the
        // other 40.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return std::nullopt;
}

std::optional<std::string> read_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

std::optional<std::string> write_file(const std::string& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return os_error_text(errno);
    auto err = write_all(fd, bytes);
    if (::close(fd) != 0 && !err) err = os_error_text(errno);
    return err;
}

TempFile::TempFile(std::string final_path) : final_(std::move(final_path)) {}

TempFile::~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

std::optional<std::string> TempFile::open() {
    // ".<name>.<pid>-<n>.tmp", as the store names its temporaries: hidden, never taken for
    // a font, an effect or a program, and tied to the process that writes it.
    static std::atomic<unsigned> counter{0};
    auto slash = final_.find_last_of('/');
    std::string folder = slash == std::string::npos ? std::string() : final_.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? final_ : final_.substr(slash + 1);
    for (int attempt = 0; attempt < 16; ++attempt) {
        // For "/s/a.ttf", process 42 and counter 0 this gives "/s/.a.ttf.42-0.tmp". Staying in the
        // same folder lets rename replace the target in one step; the cut to 180 bytes leaves room
        // for the additions.
        std::string name = folder + "." + base.substr(0, 180) + "." + std::to_string(::getpid()) + "-" +
                           std::to_string(counter++) + ".tmp";
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            fd_ = fd;
            temp_ = std::move(name);
            return std::nullopt;
        }
        // Only a taken name is worth another try, with the next counter value.
        if (errno != EEXIST) return os_error_text(errno);
    }
    return os_error_text(EEXIST);
}

std::optional<std::string> TempFile::write(std::string_view bytes) { return write_all(fd_, bytes); }

std::optional<std::string> TempFile::commit(unsigned mode) {
    // The data reaches the disk before the name does: after a crash the final name holds
    // the whole file or nothing, and a cached file is never refetched.
    if (::fsync(fd_) != 0) return os_error_text(errno);
    if (::fchmod(fd_, static_cast<mode_t>(mode)) != 0) return os_error_text(errno);
    int fd = fd_;
    // Cleared before close, so the destructor cannot close the same number again, which may belong
    // to another file by then.
    fd_ = -1;
    if (::close(fd) != 0) return os_error_text(errno);
    if (::rename(temp_.c_str(), final_.c_str()) != 0) return os_error_text(errno);
    // Set last: after any earlier failure the destructor still removes the temporary file.
    committed_ = true;
    return std::nullopt;
}

} // namespace trimlark::online
