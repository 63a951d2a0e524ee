/*
 * Looks up a program by name, starts it without a shell, collects standard output and standard
 * error, and waits for its end. The lookup yields an absolute path, which the capturing half takes
 * as it is. That half depends on its order: the child's descriptors are arranged first, the
 * parent's write ends are closed after the start, both pipes are drained, and only then is the
 * child reaped. Failures before the start and failures while reading both come back as a result
 * that is not started, with an error text.
 */
#include "media/process.hpp"
#include "shell/spawn.hpp"

#include "store/paths.hpp"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace trimlark::media {

ExeFolder executable_folder() {
    std::string buf(PATH_MAX, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return {std::nullopt, os_error_text(errno)};
    // readlink adds no terminating NUL; the returned count is the path's length.
    buf.resize(static_cast<size_t>(n));
    auto slash = buf.rfind('/');
    if (slash == std::string::npos) return {std::nullopt, os_error_text(ENOENT)};
    // The slash is kept only when it is the root itself: "/opt/app/tool" gives "/opt/app", while
    // "/tool" gives "/" rather than an empty text.
    return {buf.substr(0, slash == 0 ? 1 : slash), {}};
}

static bool is_executable_file(const std::string& path) {
    struct stat st;
    // The regular-file test is needed beside X_OK because folders commonly carry the execute bit
    // too. stat follows links, so a link to a program counts.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> find_program(std::string_view name) {
    if (name.empty() || has_nul(name)) return std::nullopt;
    if (auto exe = executable_folder(); exe.folder) {
        std::string candidate = join_path(*exe.folder, name);
        if (is_executable_file(candidate)) return candidate;
    }
    std::string path_list;
    if (const char* p = std::getenv("PATH")) {
        path_list = p;
    } else {
        // Without PATH the system's default search list is used. The size from confstr includes
        // the terminating NUL, which the last resize removes.
        size_t n = ::confstr(_CS_PATH, nullptr, 0);
        if (n > 0) {
            path_list.resize(n);
            ::confstr(_CS_PATH, path_list.data(), n);
            path_list.resize(n - 1);
        }
    }
    size_t start = 0;
    // For "/bin:/usr/bin" (13 characters) the entries start at 0 and 5, then `start` becomes 14
    // and the loop ends. With `<=` an empty last entry is still visited, and skipped below.
    while (start <= path_list.size()) {
        size_t end = path_list.find(':', start);
        if (end == std::string::npos) end = path_list.size();
        std::string_view entry(path_list.data() + start, end - start);
        // An empty or relative entry would mean the current folder.
        if (!entry.empty() && entry.front() == '/') {
            std::string candidate = join_path(entry, name);
            if (is_executable_file(candidate)) return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

namespace {

// Owns one descriptor, so each early return closes what was opened so far. Copying is disabled
// because two owners would close the same number twice; reset may be repeated.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

} // namespace

ProcessResult run_capture(const std::string& program_path, const std::vector<std::string>& args,
                          const RunOptions& options) {
    ProcessResult result;
    if (has_nul(program_path) || has_nul(options.working_folder)) {
        result.start_error = kNulArgumentText;
        return result;
    }
    for (const auto& a : args)
        if (has_nul(a)) {
            result.start_error = kNulArgumentText;
            return result;
        }

    int out_pipe[2], err_pipe[2];
    // Close-on-exec is set at creation, so a program started from another thread at the same
    // moment does not inherit a write end and delay the end of this output.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
        result.start_error = os_error_text(errno);
        return result;
    }
    Fd out_r(out_pipe[0]), out_w(out_pipe[1]);
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        result.start_error = os_error_text(errno);
        return result;
    }
    Fd err_r(err_pipe[0]), err_w(err_pipe[1]);
    // Frames and decoded sound come in large pieces: fewer wake-ups with a bigger pipe.
    ::fcntl(out_r.fd, F_SETPIPE_SZ, 1 << 20);

    shell::SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    // The actions run in the child in the order added: the write ends must be copied to 1 and 2
    // before everything from 3 up is closed.
    posix_spawn_file_actions_adddup2(&setup.actions, out_w.fd, 1);
    posix_spawn_file_actions_adddup2(&setup.actions, err_w.fd, 2);
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    if (!options.working_folder.empty())
        posix_spawn_file_actions_addchdir_np(&setup.actions, options.working_folder.c_str());

    // The array borrows its pointers from `program_path` and `args`, and must end with a null
    // pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program_path.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> env_storage;
    std::vector<char*> envp;
    char** env = environ;
    if (!options.extra_env.empty()) {
        env_storage = shell::environment_with(options.extra_env);
        // Pointers are taken only once the list is complete, since growing it could move the
        // strings.
        for (auto& e : env_storage) envp.push_back(e.data());
        envp.push_back(nullptr);
        env = envp.data();
    }

    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, program_path.c_str(), &setup.actions, &setup.attr, argv.data(), env);
    // posix_spawn returns the error number itself instead of setting errno.
    if (rc != 0) {
        result.start_error = os_error_text(rc);
        return result;
    }
    result.started = true;
    // While the parent holds a write end, the matching read end never reports its end, and the
    // loop below would wait for ever.
    out_w.reset();
    err_w.reset();

    // Read both side by side so that neither pipe can fill and block the program. Only the end
    // of both outputs ends the reading: a failed poll or read is a failure of the run, never a
    // short output passed off as the whole one.
    pollfd fds[2] = {{out_r.fd, POLLIN, 0}, {err_r.fd, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    int read_errno = 0;
    std::string chunk(1 << 16, '\0');
    while (open_count > 0 && read_errno == 0) {
        int n = ::poll(fds, 2, -1);
        if (n < 0) {
            if (errno != EINTR) read_errno = errno;
            continue;
        }
        for (int i = 0; i < 2 && read_errno == 0; ++i) {
            // Any event leads to a read, not just POLLIN: a closed pipe may report only POLLHUP,
            // and the read then drains it or gives 0.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t got = ::read(fds[i].fd, chunk.data(), chunk.size());
            if (got > 0) {
                sinks[i]->append(chunk.data(), static_cast<size_t>(got));
            } else if (got == 0) {
                // poll ignores a negative descriptor, so the finished output's slot stays in place
                // and the indexes still match `sinks`.
                fds[i].fd = -1;
                --open_count;
            } else if (errno != EINTR && errno != EAGAIN) {
                read_errno = errno;
            }
        }
    }
    // Unread, the program could block on a full pipe for ever; it is not reaped yet, so the
    // number still names it.
    if (read_errno != 0) ::kill(pid, SIGKILL);
    int status = 0;
    bool reaped = true;
    // An interrupted wait is retried. On another error the status is unknown, and the exit code
    // stays empty.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            reaped = false;
            break;
        }
    }
    if (read_errno != 0) {
        // A fresh result drops the partial output and leaves `started` false.
        ProcessResult failed;
        failed.start_error = os_error_text(read_errno);
        return failed;
    }
    // After a signal the exit code stays empty, and an empty optional is unequal to 0, so a
    // comparison with 0 does not take a killed program for a success.
    if (reaped && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    return result;
}

ProcessResult run_program(std::string_view name, const std::vector<std::string>& args, const RunOptions& options) {
    auto path = find_program(name);
    if (!path) {
        ProcessResult r;
        r.start_error = kProgramNotFound;
        return r;
    }
    return run_capture(*path, args, options);
}

} // namespace trimlark::media
