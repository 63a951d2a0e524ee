/*
 * Joins program lookup to capture, and cuts a child's raw output into line events for blocking
 * consumers. feed and finish keep unfinished lines in partial_ without the lock, so one thread
 * must make those calls. push and next share the queue under mutex_.
 */
#include "platform/process.hpp"

#include "base/texts.hpp"

namespace trimlark::platform {

ProcessResult run_program(std::string_view name, std::vector<std::string> args, const CaptureLimits& limits) {
    auto path = find_program(name);
    if (!path) {
        ProcessResult r;
        r.start_error = kProgramNotFound;
        return r;
    }
    return run_capture(Command{*path, std::move(args)}, limits);
}

std::optional<ChildEvent> ChildEvents::next() {
    std::unique_lock lock(mutex_);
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
    // One waiter takes Terminated; the others must wake too, see taken_end_ and return nullopt.
    ready_.notify_all();
}

void ChildEvents::feed(ChildEvent::Kind stream, const char* data, std::size_t n) {
    std::string& buffer = partial_[stream == ChildEvent::Kind::Stdout ? 0 : 1];
    buffer.append(data, n);
    std::size_t start = 0;
    for (;;) {
        std::size_t nl = buffer.find('\n', start);
        if (nl == std::string::npos) break;
        std::size_t end = nl;
        // From "ab\r\ncd", "ab" goes out and "cd" stays for the next call; a "\r" that ends one
        // read waits in the buffer for its "\n".
        if (end > start && buffer[end - 1] == '\r') --end;
        push({stream, buffer.substr(start, end - start), std::nullopt});
        start = nl + 1;
    }
    buffer.erase(0, start);
}

void ChildEvents::finish(ChildEvent::Kind stream) {
    std::string& buffer = partial_[stream == ChildEvent::Kind::Stdout ? 0 : 1];
    if (!buffer.empty()) push({stream, std::move(buffer), std::nullopt});
    buffer.clear();
}

} // namespace trimlark::platform
