// Starting external programs (ffprobe, ffmpeg, yt-dlp, the exporter, the desktop's opener).
// Programs get their arguments as an array, never through a shell, and start clean: no signal
// blocked or ignored, no descriptor of the host's but the three standard ones. They end with
// the host: a host that is killed takes them along (the desktop's opener alone stays).
//
// Blocking capture, for short runs whose whole output is the answer:
//   auto r = platform::run_program("ffprobe", {"-v", "error", file});
//   if (!r.started) return Reply::fail(r.start_error);   // kProgramNotFound, "... (os error N)"
//   use r.out / r.err (raw bytes), r.exit_code (none when a signal ended it)
// Standard input is empty; both outputs are captured whole (a run whose output cannot be read to
// its end fails, with nothing of it kept); the host's environment and working folder are
// inherited unless the Command says otherwise. Safe to call from any thread.
//
// A child, for long runs whose output is read line by line as it comes:
//   std::string error;
//   auto child = platform::Child::start({path, {"arg"}, {{"KEY", "1"}}}, error);
//   if (!child) ... error is "No such file or directory (os error 2)" and the like
//   auto events = child->events();
//   while (auto e = events->next()) { ... e->kind, e->text, e->exit_code ... }
//   child->kill();   // from any thread; never signals a process that has already ended
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trimlark::platform {

struct Command {
    std::string program;                                             // a path, as find_program gives it
    std::vector<std::string> args = {};
    std::vector<std::pair<std::string, std::string>> extra_env = {}; // added to the host's, or replacing
    std::string working_folder = {};                                 // empty: the host's
};

// Looks for an executable regular file named `name`: first in the executable's own folder,
// then in each absolute PATH entry in order. Empty and relative entries are skipped: the
// current folder is never searched. No extension is added.
std::optional<std::string> find_program(std::string_view name);

// ---- blocking capture ------------------------------------------------------------------

// Set from any thread to stop the runs that watch it: each is killed within 50 ms.
class Cancel {
public:
    void request() { requested_ = true; }
    bool requested() const { return requested_; }

private:
    std::atomic<bool> requested_{false};
};

struct CaptureLimits {
    const Cancel* cancel = nullptr;                     // none: runs to its end
    std::optional<std::chrono::milliseconds> time_limit; // none: no limit
};

struct ProcessResult {
    bool started = false;         // and both outputs were read to their end (or the run killed)
    std::string start_error;      // when !started: kProgramNotFound or "<message> (os error N)"
    std::optional<int> exit_code; // none when the program was ended by a signal
    std::string out;              // standard output, bytes as written
    std::string err;              // standard error, bytes as written
    bool cancelled = false;       // killed on the Cancel's request
    bool timed_out = false;       // killed at the time limit
};

// Runs the program and waits for its end and both outputs. A cancelled or timed-out run is
// killed; what it wrote until then is kept.
ProcessResult run_capture(const Command& command, const CaptureLimits& limits = {});

// find_program(name), then run_capture; a missing program gives kProgramNotFound.
ProcessResult run_program(std::string_view name, std::vector<std::string> args, const CaptureLimits& limits = {});

// ---- children --------------------------------------------------------------------------

struct ChildEvent {
    enum class Kind { Stdout, Stderr, Error, Terminated };
    Kind kind;
    std::string text;             // Stdout/Stderr: one line, bytes as written, without "\n" (nor "\r\n");
                                  // Error: a reading failure of the service
    std::optional<int> exit_code; // Terminated: none when a signal ended the program
};

// The events of one child in order; Terminated is the last one.
class ChildEvents {
public:
    // Blocks until the next event; nullopt after Terminated has been taken.
    std::optional<ChildEvent> next();

    // The service's side, from its one thread: output as it arrives, cut into lines here; at
    // the end of a stream its unfinished last line goes out.
    void feed(ChildEvent::Kind stream, const char* data, std::size_t n);
    void finish(ChildEvent::Kind stream);
    void push(ChildEvent e);

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<ChildEvent> queue_;
    bool ended_ = false;
    bool taken_end_ = false;
    std::string partial_[2]; // Stdout, Stderr
};

// A program started with pipes for its standard input, output and error. One service thread
// per child reads both outputs and waits for the end, so nothing of the host's waits on a pool
// worker: consumers block only in events()->next().
class Child {
public:
    // Starts the program (no console). Null with `error` set on failure.
    static std::shared_ptr<Child> start(const Command& command, std::string& error);

    // Dropping the handle closes the child's standard input; the program goes on running.
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    std::shared_ptr<ChildEvents> events() const { return events_; }

    // Writes the bytes to the program's standard input, blocking while the pipe is full (the
    // program reads slower than it is fed). Empty on success, else the system's error text
    // ("Broken pipe (os error 32)" once the program has ended).
    std::optional<std::string> write_input(std::string_view bytes);
    // Closes its standard input: the program reads to the end of what it was given.
    void close_input();

    // Kills the program unless it has already ended, and closes its standard input.
    // Empty on success (also when it had ended), else the system's error text.
    std::optional<std::string> kill();

    int pid() const { return pid_; }
    bool has_ended() const;

    struct Core; // shared with the service thread
private:
    Child() = default;
    std::shared_ptr<Core> core_;
    std::shared_ptr<ChildEvents> events_;
    int pid_ = -1;
    int stdin_fd_ = -1;
    std::mutex stdin_mutex_;
};

// ---- the desktop -----------------------------------------------------------------------

// Opens a file, a folder or an address with the desktop's own handler (xdg-open), started and
// left running. The error text when the opener cannot be found or started.
std::optional<std::string> open_on_desktop(const std::string& target);

} // namespace trimlark::platform
