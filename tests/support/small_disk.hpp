// A small file system of the test's own, to be filled up: a tmpfs with a size limit, mounted
// over a fresh folder and unmounted at the end. Mounting needs root (CAP_SYS_ADMIN); where it
// cannot be had, mounted() is false and why_not() says why, for the test's skip message.
#pragma once
#include "support/files.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace trimlark::testing {

class SmallDisk {
public:
    explicit SmallDisk(std::uint64_t bytes = 4u << 20) {
        std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            why_not_ = std::string("cannot mount a tmpfs of its own here (") + std::strerror(errno) +
                       "): the test needs root or CAP_SYS_ADMIN";
            return;
        }
        mounted_ = true;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why_not() const { return why_not_; }
    const std::string& path() const { return dir_.path(); }
    std::string operator/(const std::string& name) const { return dir_.path() + "/" + name; }

    std::uint64_t free_bytes() const {
        struct statvfs st;
        if (::statvfs(dir_.path().c_str(), &st) != 0) return 0;
        return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    }

    // Fills the disk with a filler file (its root's ".filler") until about `free` bytes stay
    // free; 0 leaves none at all.
    void leave_free(std::uint64_t free) {
        std::string filler = dir_.path() + "/.filler";
        int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return;
        static const std::string zeros(1 << 16, '\0');
        for (std::size_t chunk = zeros.size(); chunk > 0; chunk /= 2)
            while (::write(fd, zeros.data(), chunk) == static_cast<ssize_t>(chunk)) {
            }
        struct stat st;
        if (free > 0 && ::fstat(fd, &st) == 0) {
            off_t keep = st.st_size > static_cast<off_t>(free) ? st.st_size - static_cast<off_t>(free) : 0;
            (void)::ftruncate(fd, keep);
        }
        ::close(fd);
    }
    // Gives the filler's space back.
    void empty_filler() { ::unlink((dir_.path() + "/.filler").c_str()); }

private:
    TempDir dir_;
    bool mounted_ = false;
    std::string why_not_;
};

#define SKIP_WITHOUT_SMALL_DISK(disk) \
    if (!(disk).mounted()) GTEST_SKIP() << "no small file system to fill: " << (disk).why_not()

} // namespace trimlark::testing
