#include "platform/host.hpp"

#include "base/os_error.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <poll.h>
#include <pthread.h>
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

} // namespace trimlark::platform
