#include "platform/host.hpp"

#include "base/os_error.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace trimlark::platform {

void ignore_broken_pipe() { std::signal(SIGPIPE, SIG_IGN); }

ExeFolder executable_folder() {
    std::string buf(PATH_MAX, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return {std::nullopt, os_error_text(errno)};
    buf.resize(static_cast<size_t>(n));
    auto slash = buf.rfind('/');
    if (slash == std::string::npos) return {std::nullopt, os_error_text(ENOENT)};
    return {buf.substr(0, slash == 0 ? 1 : slash), {}};
}

std::optional<std::string> run_with_stack(std::size_t bytes, const std::function<void()>& fn) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, bytes);
    pthread_t thread;
    auto body = [](void* data) -> void* {
        (*static_cast<const std::function<void()>*>(data))();
        return nullptr;
    };
    int rc = pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&fn));
    pthread_attr_destroy(&attr);
    if (rc != 0) return std::system_category().message(rc);
    pthread_join(thread, nullptr);
    return std::nullopt;
}

SocketReady wait_socket(std::intptr_t socket, SocketWait what, std::chrono::milliseconds limit) {
    pollfd p{static_cast<int>(socket), static_cast<short>(what == SocketWait::Read ? POLLIN : POLLOUT), 0};
    int rc = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, limit.count())));
    if (rc > 0) return SocketReady::Yes;
    if (rc == 0 || errno == EINTR) return SocketReady::NotYet;
    return SocketReady::Failed;
}

std::optional<std::string> random_bytes(std::size_t count) {
    std::string out(count, '\0');
    for (std::size_t got = 0; got < count;) {
        ssize_t n = ::getrandom(out.data() + got, count - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        got += static_cast<std::size_t>(n);
    }
    return out;
}

namespace {

// Whether the environment a process was started with holds `entry` ("NAME=value"). Read in
// pieces with plain system calls: the watcher is a fork of the host and uses no allocator.
bool started_with(int proc, const char* pid, const char* entry, std::size_t length) {
    char path[64] = "";
    std::size_t n = std::strlen(pid);
    if (n + 9 > sizeof path) return false;
    std::memcpy(path, pid, n);
    std::memcpy(path + n, "/environ", 9);
    int fd = ::openat(proc, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    static char buffer[1 << 14];
    std::size_t matched = 0; // of the current entry; length + 1 once it can no longer match
    bool found = false;
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t i = 0; i < got && !found; ++i) {
            char c = buffer[i];
            if (c == '\0') {
                found = matched == length;
                matched = 0;
            } else if (matched < length && c == entry[matched]) {
                ++matched;
            } else {
                matched = length + 1;
            }
        }
        if (found) break;
    }
    ::close(fd);
    return found;
}

// Kills every process of this user but the caller that was started with `entry`; again until a
// pass finds none, for one that started another meanwhile.
void kill_marked(const char* entry) {
    std::size_t length = std::strlen(entry);
    uid_t me = ::geteuid();
    pid_t self = ::getpid();
    for (int pass = 0; pass < 8; ++pass) {
        int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (proc < 0) return;
        bool found = false;
        static char entries[1 << 14];
        for (;;) {
            ssize_t got = ::getdents64(proc, entries, sizeof entries);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            for (ssize_t at = 0; at < got;) {
                auto* e = reinterpret_cast<dirent64*>(entries + at);
                at += e->d_reclen;
                const char* name = e->d_name;
                if (name[0] < '1' || name[0] > '9') continue;
                long pid = 0;
                bool digits = true;
                for (const char* c = name; *c && digits; ++c) {
                    digits = *c >= '0' && *c <= '9';
                    pid = pid * 10 + (*c - '0');
                }
                if (!digits || pid == self || pid > INT_MAX) continue;
                struct stat st;
                if (::fstatat(proc, name, &st, 0) != 0 || st.st_uid != me) continue;
                if (!started_with(proc, name, entry, length)) continue;
                ::kill(static_cast<pid_t>(pid), SIGKILL);
                found = true;
            }
        }
        ::close(proc);
        if (!found) return;
    }
}

} // namespace

std::optional<std::string> end_descendants_with_host() {
    unsigned char random[16];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return os_error_text(errno);
    static const char hex[] = "0123456789abcdef";
    std::string mark;
    for (unsigned char b : random) {
        mark += hex[b >> 4];
        mark += hex[b & 15];
    }
    if (::setenv(kHostRunVariable, mark.c_str(), 1) != 0) return os_error_text(errno);
    // Made before the fork: the watcher allocates nothing.
    static std::string entry;
    entry = std::string(kHostRunVariable) + "=" + mark;

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return os_error_text(errno);
    pid_t watcher = ::fork();
    if (watcher < 0) {
        int err = errno;
        ::close(ends[0]);
        ::close(ends[1]);
        return os_error_text(err);
    }
    if (watcher == 0) {
        // Nothing of the host's but the pipe's reading end, which ends when the host does.
        ::prctl(PR_SET_NAME, "trimlark-watch");
        int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        for (int fd = 0; fd < 3; ++fd)
            if (null >= 0) ::dup2(null, fd);
        if (::dup2(ends[0], 3) < 0) ::_exit(1);
        ::close_range(4, ~0u, 0);
        // A terminal's Ctrl+C or hang-up ends the host; the watcher stays to clear up after it.
        for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE}) std::signal(sig, SIG_IGN);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (char c;;) {
            ssize_t got = ::read(3, &c, 1);
            if (got == 0 || (got < 0 && errno != EINTR)) break;
        }
        kill_marked(entry.c_str());
        ::_exit(0);
    }
    // The writing end stays open as long as the host runs; CLOEXEC keeps it out of its programs.
    ::close(ends[0]);
    return std::nullopt;
}

bool gpu_render_node_present(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    bool found = false;
    while (!found) {
        const dirent* e = ::readdir(dir);
        if (!e) break;
        if (std::strncmp(e->d_name, "renderD", 7) != 0) continue;
        int fd = ::openat(::dirfd(dir), e->d_name, O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0) {
            found = true;
            ::close(fd);
        }
    }
    ::closedir(dir);
    return found;
}

void return_free_memory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

void limit_allocator_arenas() {
#if defined(__GLIBC__)
    // One a thread by default (up to eight per core), each keeping tens of MB after an export.
    if (!std::getenv("MALLOC_ARENA_MAX")) ::mallopt(M_ARENA_MAX, 2);
#endif
}

} // namespace trimlark::platform
