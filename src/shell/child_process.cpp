/*
 * Starts a program on three pipes and turns what it writes into queued events. Child::start checks
 * the strings, spawns, opens a pidfd and hands the read ends to serve, which runs on a detached
 * thread, cuts the bytes into lines and pushes them to ChildEvents, where next takes them out. The
 * handle and the thread share Core, whose mutex covers the pidfd test, the signal and the reaping.
 * Reaping has to come after the pidfd reports the end, and Terminated after both splitters are
 * finished, since push drops whatever follows it.
 */
#include "shell/child_process.hpp"
#include "shell/spawn.hpp"

#include "store/paths.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

extern char** environ;

namespace trimlark::shell {

namespace {
// waitid's id type for a pidfd (linux/wait.h clashes with sys/wait.h).
constexpr int kPidfdIdType = 3;
// After the program has ended, how long its output pipes may stay open (a grandchild holding
// them) before the end is reported anyway.
constexpr auto kDrainGrace = std::chrono::milliseconds(200);
} // namespace

// ---- events ------------------------------------------------------------------------

std::optional<ChildEvent> ChildEvents::next() {
    std::unique_lock lock(mutex_);
    // taken_end_ lets a call made after Terminated was taken return at once; otherwise it would
    // wait on a queue that push no longer fills.
    ready_.wait(lock, [this] { return !queue_.empty() || taken_end_; });
    if (queue_.empty()) return std::nullopt;
    ChildEvent e = std::move(queue_.front());
    queue_.pop_front();
    if (e.kind == ChildEvent::Kind::Terminated) taken_end_ = true;
    return e;
}

void ChildEvents::push(ChildEvent e) {
    std::lock_guard lock(mutex_);
    if (ended_) return; // nothing after the end
    if (e.kind == ChildEvent::Kind::Terminated) ended_ = true;
    queue_.push_back(std::move(e));
    ready_.notify_all();
}

// ---- the service ---------------------------------------------------------------------

struct Child::Core {
    std::mutex mutex; // orders the reaping against a kill
    int pidfd = -1;
    bool reaped = false;
    ~Core() {
        if (pidfd >= 0) ::close(pidfd);
    }
};

namespace {

// Cuts one pipe's byte stream into lines. Reads end at arbitrary bytes, so an unfinished tail
// stays in buffer_: feeding "ab\ncd" pushes "ab" and keeps "cd", and a following "e\n" pushes
// "cde".
class LineSplitter {
public:
    LineSplitter(ChildEvent::Kind kind, ChildEvents& events) : kind_(kind), events_(events) {}
    void feed(const char* data, size_t n) {
        buffer_.append(data, n);
        size_t start = 0;
        for (;;) {
            size_t nl = buffer_.find('\n', start);
            if (nl == std::string::npos) break;
            size_t end = nl;
            // The test against start keeps the look back inside this line: an empty line has no
            // character of its own to check.
            if (end > start && buffer_[end - 1] == '\r') --end;
            events_.push({kind_, buffer_.substr(start, end - start), std::nullopt});
            start = nl + 1;
        }
        buffer_.erase(0, start);
    }
    void finish() {
        // Text without a newline at the end of the stream still goes out as a line; a stream
        // ending in a newline adds no empty event.
        if (!buffer_.empty()) events_.push({kind_, std::move(buffer_), std::nullopt});
        buffer_.clear();
    }

private:
    ChildEvent::Kind kind_;
    ChildEvents& events_;
    std::string buffer_;
};

// Body of the service thread. It shares ownership of core and events, so both outlive a dropped
// Child, and it closes out_fd and err_fd once done with them.
void serve(std::shared_ptr<Child::Core> core, std::shared_ptr<ChildEvents> events, int out_fd, int err_fd) {
    LineSplitter out(ChildEvent::Kind::Stdout, *events), err(ChildEvent::Kind::Stderr, *events);
    LineSplitter* splitters[2] = {&out, &err};
    pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {core->pidfd, POLLIN, 0}};
    int open_pipes = 2;
    bool exited = false;
    auto deadline = std::chrono::steady_clock::now();
    std::string chunk(1 << 16, '\0');

    while (open_pipes > 0) {
        // -1 waits without limit while the program runs; afterwards the wait is what remains until
        // the deadline. That is tested on each pass, so a grandchild that keeps writing cannot
        // prolong the loop.
        int timeout = -1;
        if (exited) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            timeout = static_cast<int>(left.count());
        }
        int n = ::poll(fds, 3, timeout);
        if (n < 0) {
            if (errno == EINTR) continue;
            events->push({ChildEvent::Kind::Error, os_error_text(errno), std::nullopt});
            break;
        }
        if (fds[2].fd >= 0 && fds[2].revents) {
            exited = true;
            deadline = std::chrono::steady_clock::now() + kDrainGrace;
            // An ended program leaves its pidfd readable for good. poll skips a negative
            // descriptor, so the loop does not spin on it and the deadline is set once.
            fds[2].fd = -1;
        }
        for (int i = 0; i < 2; ++i) {
            // Not just POLLIN leads to a read: a hang-up arrives as POLLHUP, and read then gives
            // the remaining bytes or 0. EINTR and EAGAIN leave the pipe open for the next pass.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t got = ::read(fds[i].fd, chunk.data(), chunk.size());
            if (got > 0) {
                splitters[i]->feed(chunk.data(), static_cast<size_t>(got));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                if (got < 0) events->push({ChildEvent::Kind::Error, os_error_text(errno), std::nullopt});
                splitters[i]->finish();
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
    // Pipes still open here were cut off by the deadline or a failed poll; their partial last line
    // goes out ahead of Terminated.
    for (int i = 0; i < 2; ++i)
        if (fds[i].fd >= 0) {
            splitters[i]->finish();
            ::close(fds[i].fd);
        }

    // Wait for the end without reaping, then reap under the lock a kill takes.
    if (!exited) {
        // Both pipes can close while the program still runs. This wait is outside the lock, or
        // has_ended and kill would block for as long as the program lives.
        pollfd p{core->pidfd, POLLIN, 0};
        while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
    }
    // Zeroed, so that after a failed waitid si_code does not equal CLD_EXITED and the exit code
    // stays empty.
    siginfo_t info{};
    {
        std::lock_guard lock(core->mutex);
        while (::waitid(static_cast<idtype_t>(kPidfdIdType), static_cast<id_t>(core->pidfd), &info, WEXITED) < 0 &&
               errno == EINTR) {
        }
        core->reaped = true;
    }
    std::optional<int> code;
    if (info.si_code == CLD_EXITED) code = info.si_status;
    events->push({ChildEvent::Kind::Terminated, {}, code});
}

void close_all(std::initializer_list<int> fds) {
    for (int fd : fds)
        if (fd >= 0) ::close(fd);
}

} // namespace

std::shared_ptr<Child> Child::start(const ChildCommand& command, std::string& error) {
    // C strings end at the first NUL, so the program would receive a shortened one; it is refused
    // before anything is opened.
    if (has_nul(command.program)) {
        error = "nul byte found in provided data";
        return nullptr;
    }
    for (const auto& a : command.args)
        if (has_nul(a)) {
            error = "nul byte found in provided data";
            return nullptr;
        }
    for (const auto& [k, v] : command.extra_env)
        if (has_nul(k) || has_nul(v) || k.find('=') != std::string::npos) {
            error = "nul byte found in provided data";
            return nullptr;
        }

    // -1 marks an end that was not opened, so close_all can be given all six after a failure
    // part-way.
    int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
        error = os_error_text(errno);
        close_all({in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]});
        return nullptr;
    }

    SpawnSetup setup;
    auto& actions = setup.actions;
    auto& attr = setup.attr;
    // Copies made by dup2 do not inherit close-on-exec, so 0, 1 and 2 survive the exec while
    // descriptors from 3 up are closed.
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    // argv and envp hold bare pointers into command and env, which must stay unchanged until
    // posix_spawn returns.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(command.program.c_str()));
    for (const auto& a : command.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env = environment_with(command.extra_env);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, command.program.c_str(), &actions, &attr, argv.data(), envp.data());
    // The child has its own copies now. Write ends left open in the host would keep out_pipe and
    // err_pipe from reporting end of file.
    close_all({in_pipe[0], out_pipe[1], err_pipe[1]});
    if (rc != 0) {
        error = os_error_text(rc);
        close_all({in_pipe[1], out_pipe[0], err_pipe[0]});
        return nullptr;
    }

    auto core = std::make_shared<Core>();
    // Only this service reaps the child, so the number still names it here.
    core->pidfd = static_cast<int>(::pidfd_open(pid, 0));
    // Without a pidfd the child could not be watched, so it is killed and waited for, which leaves
    // no zombie.
    if (core->pidfd < 0) {
        error = os_error_text(errno);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        close_all({in_pipe[1], out_pipe[0], err_pipe[0]});
        return nullptr;
    }
    ::fcntl(core->pidfd, F_SETFD, FD_CLOEXEC);

    std::shared_ptr<Child> child(new Child());
    child->core_ = core;
    child->events_ = std::make_shared<ChildEvents>();
    child->pid_ = pid;
    child->stdin_fd_ = in_pipe[1];
    std::thread(serve, core, child->events_, out_pipe[0], err_pipe[0]).detach();
    return child;
}

Child::~Child() {
    if (stdin_fd_ >= 0) ::close(stdin_fd_);
}

bool Child::has_ended() const {
    std::lock_guard lock(core_->mutex);
    if (core_->reaped) return true;
    // A zero timeout looks without waiting. The program can have ended before the service reaps
    // it, so this may be true before Terminated is queued.
    pollfd p{core_->pidfd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

std::optional<std::string> Child::kill() {
    std::optional<std::string> error;
    {
        std::lock_guard lock(core_->mutex);
        if (!core_->reaped) {
            // The pidfd is readable once the program has ended: then there is nothing to kill.
            pollfd p{core_->pidfd, POLLIN, 0};
            bool ended = ::poll(&p, 1, 0) > 0;
            // ESRCH means the program ended between the poll and the signal, which counts as
            // success.
            if (!ended && ::pidfd_send_signal(core_->pidfd, SIGKILL, nullptr, 0) != 0 && errno != ESRCH)
                error = os_error_text(errno);
        }
    }
    std::lock_guard lock(stdin_mutex_);
    if (stdin_fd_ >= 0) {
        ::close(stdin_fd_);
        // -1 keeps a second kill and the destructor from closing a number that may by then belong
        // to another file.
        stdin_fd_ = -1;
    }
    return error;
}

} // namespace trimlark::shell
