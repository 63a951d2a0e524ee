#include "platform/process.hpp"

#include "base/os_error.hpp"
#include "base/paths.hpp"
#include "base/texts.hpp"
#include "platform/host.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

extern char** environ;

namespace trimlark::platform {

namespace {

// waitid's id type for a pidfd (linux/wait.h clashes with sys/wait.h).
constexpr int kPidfdIdType = 3;
// After the program has ended (or was killed), how long its output pipes may stay open (a
// grandchild holding them) before the end is reported anyway.
constexpr auto kDrainGrace = std::chrono::milliseconds(200);
// How often a run that can be cancelled looks at its Cancel.
constexpr int kCancelPollMs = 50;

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd = std::exchange(o.fd, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    int release() { return std::exchange(fd, -1); }
};

bool make_pipe(Fd& read_end, Fd& write_end, std::string& error) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) {
        error = os_error_text(errno);
        return false;
    }
    read_end = Fd(p[0]);
    write_end = Fd(p[1]);
    return true;
}

// The host's environment with `extra` set and `dropped` left out: "KEY=value" texts for execve.
std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& extra,
                                          std::string_view dropped = {}) {
    std::vector<std::string> env;
    auto named = [](std::string_view entry, std::string_view key) {
        return !key.empty() && entry.size() > key.size() && entry.substr(0, key.size()) == key && entry[key.size()] == '=';
    };
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        bool replaced = named(entry, dropped);
        for (const auto& [key, value] : extra)
            if (named(entry, key)) replaced = true;
        if (!replaced) env.emplace_back(entry);
    }
    for (const auto& [key, value] : extra) env.push_back(key + "=" + value);
    return env;
}

// ---- starting a child -------------------------------------------------------------------
//
// Every child ends with the host: it asks for SIGKILL when its parent goes. The kernel sends
// that signal when the *thread* that made the child ends, so every child is made by one thread
// that lives as long as the process (the pool workers do too, but a caller's thread may not).
// posix_spawn cannot ask for it; the child is made here by clone(CLONE_VM | CLONE_VFORK), as
// posix_spawn itself does, and runs only system calls until it execs.

struct SpawnPlan {
    const char* path = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    int stdin_fd = -1; // -1: the null device
    int stdout_fd = -1, stderr_fd = -1; // -1: the host's own
    const char* working_folder = nullptr; // null: the host's
    bool ends_with_host = true;
};

struct ChildSetup {
    const SpawnPlan* plan;
    pid_t parent;
    volatile int error; // set by the child when it cannot run the program
};

int place_fd(int fd, int target) {
    if (fd == target) return ::fcntl(fd, F_SETFD, 0); // kept across the exec
    return ::dup2(fd, target) < 0 ? -1 : 0;
}

[[noreturn]] void child_failed(ChildSetup* setup) {
    setup->error = errno ? errno : EINVAL;
    ::_exit(127);
}

// The child, on a stack of its own and in the host's memory until it execs.
int child_main(void* data) {
    auto* setup = static_cast<ChildSetup*>(data);
    const SpawnPlan& plan = *setup->plan;
    if (plan.ends_with_host) {
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) child_failed(setup);
        // A host that died before that took effect has already left this child to another parent.
        if (::getppid() != setup->parent) ::_exit(127);
    }
    // A handler must not run in the host's memory: every handled signal goes back to its
    // default, SIGPIPE (ignored by the host) too, and then none is blocked.
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction sa;
        if (::sigaction(sig, nullptr, &sa) != 0) continue;
        if (sa.sa_handler == SIG_DFL || (sa.sa_handler == SIG_IGN && sig != SIGPIPE)) continue;
        struct sigaction def {};
        def.sa_handler = SIG_DFL;
        ::sigaction(sig, &def, nullptr);
    }
    int in = plan.stdin_fd;
    if (in < 0 && (in = ::open("/dev/null", O_RDONLY)) < 0) child_failed(setup);
    if (place_fd(in, 0) != 0) child_failed(setup);
    if (plan.stdout_fd >= 0 && place_fd(plan.stdout_fd, 1) != 0) child_failed(setup);
    if (plan.stderr_fd >= 0 && place_fd(plan.stderr_fd, 2) != 0) child_failed(setup);
    ::close_range(3, ~0u, 0);
    if (plan.working_folder && ::chdir(plan.working_folder) != 0) child_failed(setup);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(plan.path, plan.argv, plan.envp);
    child_failed(setup);
}

// Makes the child on the calling thread: 0 with its number, or the errno of the failure (of
// the folder change or of the exec, as posix_spawn reports them).
int spawn_here(const SpawnPlan& plan, pid_t& pid) {
    constexpr std::size_t kStackBytes = 64 * 1024;
    struct Stack {
        void* base = nullptr;
        ~Stack() {
            if (base) ::munmap(base, kStackBytes);
        }
    };
    static thread_local Stack stack;
    if (!stack.base) {
        void* s = ::mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (s == MAP_FAILED) return errno;
        stack.base = s;
    }
    ChildSetup setup{&plan, ::getpid(), 0};
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    pid_t child = ::clone(child_main, static_cast<char*>(stack.base) + kStackBytes, CLONE_VM | CLONE_VFORK | SIGCHLD, &setup);
    int clone_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (child < 0) return clone_error;
    if (setup.error != 0) {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return setup.error;
    }
    pid = child;
    return 0;
}

// The thread that makes the children that end with the host; made on first use, never ended.
class Spawner {
public:
    // None when no thread can be had.
    static Spawner* get() {
        static Spawner* spawner = [] {
            auto* s = new Spawner;
            try {
                std::thread([s] { s->run(); }).detach();
            } catch (const std::system_error&) {
                delete s;
                return static_cast<Spawner*>(nullptr);
            }
            return s;
        }();
        return spawner;
    }

    int spawn(const SpawnPlan& plan, pid_t& pid) {
        Job job{&plan, &pid};
        std::unique_lock lock(mutex_);
        jobs_.push_back(&job);
        ready_.notify_one();
        done_.wait(lock, [&] { return job.done; });
        return job.result;
    }

private:
    struct Job {
        const SpawnPlan* plan;
        pid_t* pid;
        int result = 0;
        bool done = false;
    };
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ready_.wait(lock, [&] { return !jobs_.empty(); });
            Job* job = jobs_.front();
            jobs_.pop_front();
            lock.unlock();
            int result = spawn_here(*job->plan, *job->pid);
            lock.lock();
            job->result = result;
            job->done = true;
            done_.notify_all();
        }
    }
    std::mutex mutex_;
    std::condition_variable ready_, done_;
    std::deque<Job*> jobs_;
};

int spawn_process(const SpawnPlan& plan, pid_t& pid) {
    if (plan.ends_with_host)
        if (Spawner* spawner = Spawner::get()) return spawner->spawn(plan, pid);
    // No spawner thread: made here, the signal then tied to this thread (a worker, which lives on).
    return spawn_here(plan, pid);
}

enum class Input { Empty, Pipe };
enum class Outputs { Pipes, Inherited };

struct Started {
    pid_t pid = -1;
    Fd in;  // the write end of standard input (Input::Pipe)
    Fd out; // the read ends of standard output and error (Outputs::Pipes)
    Fd err;
};

// Every program of the host starts here: nothing of the command may hold NUL; no signal
// blocked and SIGPIPE back to its default (the host ignores it, and worker threads may block
// signals); standard input empty or a pipe; no descriptor of the host's beyond the three; and,
// unless it is to outlive the host, killed when the host ends.
bool start_process(const Command& command, Input input, Outputs outputs, Started& started, std::string& error,
                   bool ends_with_host = true) {
    bool nul = has_nul(command.program) || has_nul(command.working_folder);
    for (const auto& a : command.args) nul = nul || has_nul(a);
    for (const auto& [k, v] : command.extra_env) nul = nul || has_nul(k) || has_nul(v) || k.find('=') != std::string::npos;
    if (nul) {
        error = kNulArgumentText;
        return false;
    }

    Fd in_read, out_write, err_write;
    if (input == Input::Pipe && !make_pipe(in_read, started.in, error)) return false;
    if (outputs == Outputs::Pipes &&
        (!make_pipe(started.out, out_write, error) || !make_pipe(started.err, err_write, error)))
        return false;

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(command.program.c_str()));
    for (const auto& a : command.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env_storage;
    std::vector<char*> envp;
    char** env = environ;
    // A program that outlives the host does not carry the mark its watcher ends the host's by.
    if (!command.extra_env.empty() || !ends_with_host) {
        env_storage = environment_with(command.extra_env, ends_with_host ? std::string_view() : kHostRunVariable);
        for (auto& e : env_storage) envp.push_back(e.data());
        envp.push_back(nullptr);
        env = envp.data();
    }

    SpawnPlan plan;
    plan.path = command.program.c_str();
    plan.argv = argv.data();
    plan.envp = env;
    plan.stdin_fd = input == Input::Pipe ? in_read.fd : -1;
    plan.stdout_fd = outputs == Outputs::Pipes ? out_write.fd : -1;
    plan.stderr_fd = outputs == Outputs::Pipes ? err_write.fd : -1;
    plan.working_folder = command.working_folder.empty() ? nullptr : command.working_folder.c_str();
    plan.ends_with_host = ends_with_host;
    int rc = spawn_process(plan, started.pid);
    if (rc != 0) {
        error = os_error_text(rc);
        return false;
    }
    return true;
}

bool is_executable_file(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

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
        size_t n = ::confstr(_CS_PATH, nullptr, 0);
        if (n > 0) {
            path_list.resize(n);
            ::confstr(_CS_PATH, path_list.data(), n);
            path_list.resize(n - 1);
        }
    }
    size_t start = 0;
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

// ---- blocking capture ----------------------------------------------------------------------

ProcessResult run_capture(const Command& command, const CaptureLimits& limits) {
    using Clock = std::chrono::steady_clock;
    ProcessResult result;
    Started child;
    if (!start_process(command, Input::Empty, Outputs::Pipes, child, result.start_error)) return result;
    result.started = true;
    // Frames and decoded sound come in large pieces: fewer wake-ups with a bigger pipe.
    ::fcntl(child.out.fd, F_SETPIPE_SZ, 1 << 20);

    const bool watched = limits.cancel || limits.time_limit;
    const auto deadline = limits.time_limit ? Clock::now() + *limits.time_limit : Clock::time_point::max();
    bool killed = false;
    auto drain_until = Clock::time_point::max();

    // Read both side by side so that neither pipe can fill and block the program. Only the end
    // of both outputs (or of a killed run's grace) ends the reading: a failed poll or read is a
    // failure of the run, never a short output passed off as the whole one.
    pollfd fds[2] = {{child.out.fd, POLLIN, 0}, {child.err.fd, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    int read_errno = 0;
    std::string chunk(1 << 16, '\0');
    while (open_count > 0 && read_errno == 0) {
        int timeout = -1;
        auto now = Clock::now();
        if (killed) {
            if (now >= drain_until) break;
            timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(drain_until - now).count());
        } else if (watched) {
            // A Cancel is looked at every kCancelPollMs; a time limit alone wakes only at its end.
            long long cap = limits.cancel ? kCancelPollMs : std::numeric_limits<int>::max();
            long long left = limits.time_limit ? std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count() : cap;
            timeout = static_cast<int>(std::clamp<long long>(left, 0, cap));
        }
        int n = ::poll(fds, 2, timeout);
        if (n < 0) {
            if (errno != EINTR) read_errno = errno;
            continue;
        }
        if (watched && !killed) {
            result.cancelled = limits.cancel && limits.cancel->requested();
            result.timed_out = !result.cancelled && Clock::now() >= deadline;
            if (result.cancelled || result.timed_out) {
                ::kill(child.pid, SIGKILL); // not reaped yet: the number still names our child
                killed = true;
                drain_until = Clock::now() + kDrainGrace;
            }
        }
        for (int i = 0; i < 2 && read_errno == 0; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t got = ::read(fds[i].fd, chunk.data(), chunk.size());
            if (got > 0) {
                sinks[i]->append(chunk.data(), static_cast<size_t>(got));
            } else if (got == 0) {
                fds[i].fd = -1;
                --open_count;
            } else if (errno != EINTR && errno != EAGAIN) {
                read_errno = errno;
            }
        }
    }
    // Unread, the program could block on a full pipe for ever.
    if (read_errno != 0 && !killed) ::kill(child.pid, SIGKILL);
    child.out.reset();
    child.err.reset();
    int status = 0;
    bool reaped = true;
    while (::waitpid(child.pid, &status, 0) < 0) {
        if (errno != EINTR) {
            reaped = false;
            break;
        }
    }
    if (read_errno != 0) {
        ProcessResult failed;
        failed.start_error = os_error_text(read_errno);
        return failed;
    }
    if (reaped && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    return result;
}

// ---- children ------------------------------------------------------------------------------

struct Child::Core {
    std::mutex mutex; // orders the reaping against a kill
    int pidfd = -1;
    bool reaped = false;
    ~Core() {
        if (pidfd >= 0) ::close(pidfd);
    }
};

namespace {

void serve(std::shared_ptr<Child::Core> core, std::shared_ptr<ChildEvents> events, int out_fd, int err_fd) {
    const ChildEvent::Kind streams[2] = {ChildEvent::Kind::Stdout, ChildEvent::Kind::Stderr};
    pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {core->pidfd, POLLIN, 0}};
    int open_pipes = 2;
    bool exited = false;
    auto deadline = std::chrono::steady_clock::now();
    std::string chunk(1 << 16, '\0');

    while (open_pipes > 0) {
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
            fds[2].fd = -1;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t got = ::read(fds[i].fd, chunk.data(), chunk.size());
            if (got > 0) {
                events->feed(streams[i], chunk.data(), static_cast<size_t>(got));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                if (got < 0) events->push({ChildEvent::Kind::Error, os_error_text(errno), std::nullopt});
                events->finish(streams[i]);
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
    for (int i = 0; i < 2; ++i)
        if (fds[i].fd >= 0) {
            events->finish(streams[i]);
            ::close(fds[i].fd);
        }

    // Wait for the end without reaping, then reap under the lock a kill takes.
    if (!exited) {
        pollfd p{core->pidfd, POLLIN, 0};
        while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
    }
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

} // namespace

std::shared_ptr<Child> Child::start(const Command& command, std::string& error) {
    Started started;
    if (!start_process(command, Input::Pipe, Outputs::Pipes, started, error)) return nullptr;

    auto core = std::make_shared<Core>();
    // Only this service reaps the child, so the number still names it here.
    core->pidfd = static_cast<int>(::pidfd_open(started.pid, 0));
    if (core->pidfd < 0) {
        error = os_error_text(errno);
        ::kill(started.pid, SIGKILL);
        ::waitpid(started.pid, nullptr, 0);
        return nullptr;
    }
    ::fcntl(core->pidfd, F_SETFD, FD_CLOEXEC);

    std::shared_ptr<Child> child(new Child());
    child->core_ = core;
    child->events_ = std::make_shared<ChildEvents>();
    child->pid_ = started.pid;
    child->stdin_fd_ = started.in.release();
    std::thread(serve, core, child->events_, started.out.release(), started.err.release()).detach();
    return child;
}

Child::~Child() {
    if (stdin_fd_ >= 0) ::close(stdin_fd_);
}

bool Child::has_ended() const {
    std::lock_guard lock(core_->mutex);
    if (core_->reaped) return true;
    pollfd p{core_->pidfd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

std::optional<std::string> Child::write_input(std::string_view bytes) {
    std::lock_guard lock(stdin_mutex_);
    if (stdin_fd_ < 0) return os_error_text(EPIPE);
    while (!bytes.empty()) {
        ssize_t n = ::write(stdin_fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error_text(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

void Child::close_input() {
    std::lock_guard lock(stdin_mutex_);
    if (stdin_fd_ >= 0) {
        ::close(stdin_fd_);
        stdin_fd_ = -1;
    }
}

std::optional<std::string> Child::kill() {
    std::optional<std::string> error;
    {
        std::lock_guard lock(core_->mutex);
        if (!core_->reaped) {
            // The pidfd is readable once the program has ended: then there is nothing to kill.
            pollfd p{core_->pidfd, POLLIN, 0};
            bool ended = ::poll(&p, 1, 0) > 0;
            if (!ended && ::pidfd_send_signal(core_->pidfd, SIGKILL, nullptr, 0) != 0 && errno != ESRCH)
                error = os_error_text(errno);
        }
    }
    std::lock_guard lock(stdin_mutex_);
    if (stdin_fd_ >= 0) {
        ::close(stdin_fd_);
        stdin_fd_ = -1;
    }
    return error;
}

// ---- the desktop ---------------------------------------------------------------------------

std::optional<std::string> open_on_desktop(const std::string& target) {
    auto opener = find_program("xdg-open");
    if (!opener) return os_error_text(ENOENT);
    Started started;
    std::string error;
    // The desktop's file manager or browser stays when the editor closes.
    if (!start_process(Command{*opener, {target}}, Input::Empty, Outputs::Inherited, started, error, false))
        return error;
    // Not waited for, but reaped when it ends so it leaves no zombie behind.
    std::thread([pid = started.pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return std::nullopt;
}

} // namespace trimlark::platform
