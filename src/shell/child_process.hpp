// The shell's child-process service: a program started with pipes for its standard input,
// output and error, whose output arrives line by line as events, ending with Terminated.
//
//   std::string error;
//   auto child = shell::Child::start({path, {"arg"}, {{"KEY", "1"}}}, error);
//   if (!child) ... error is "No such file or directory (os error 2)" and the like
//   auto events = child->events();
//   while (auto e = events->next()) { ... e->kind, e->text, e->exit_code ... }
//   child->kill();   // from any thread; never signals a process that has already ended
//
// One service thread per child reads both outputs and waits for the end (through a pidfd,
// so a kill can never reach another process that inherited the number). Nothing of the
// host's waits on a pool worker: consumers block only in events()->next().
#pragma once
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trimlark::shell {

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

    void push(ChildEvent e); // the service's side
private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<ChildEvent> queue_;
    bool ended_ = false;
    bool taken_end_ = false;
};

struct ChildCommand {
    std::string program;                                          // absolute path
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> extra_env;   // added to the host's, or replacing
};

class Child {
public:
    // Starts the program (host's working folder, no console). Null with `error` set on failure.
    static std::shared_ptr<Child> start(const ChildCommand& command, std::string& error);

    // Dropping the handle closes the child's standard input; the program goes on running.
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    std::shared_ptr<ChildEvents> events() const { return events_; }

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

} // namespace trimlark::shell
