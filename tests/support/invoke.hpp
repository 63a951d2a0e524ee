// Runs a command through the real dispatcher and waits for its one answer.
#pragma once
#include "dispatcher.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace trimlark::testing {

class RecordingSink final : public EventSink {
public:
    void emit(const std::string& event, const std::string& payload) override {
        std::lock_guard lock(mutex);
        events.emplace_back(event, payload);
    }
    std::vector<std::pair<std::string, std::string>> snapshot() {
        std::lock_guard lock(mutex);
        return events;
    }
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> events;
};

struct Answer {
    bool handled = false;
    Reply reply;
};

inline Answer invoke(const std::string& name, const Json& args, HostServices& host,
                     std::chrono::seconds limit = std::chrono::seconds(120)) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    Answer answer;
    CommandCall call{name, args, [&](const Reply& r) {
                         std::lock_guard lock(m);
                         answer.reply = r;
                         done = true;
                         cv.notify_all();
                     }};
    answer.handled = dispatch_command(std::move(call), host);
    if (!answer.handled) {
        answer.reply = Reply::fail(not_found_text(name));
        return answer;
    }
    std::unique_lock lock(m);
    if (!cv.wait_for(lock, limit, [&] { return done; })) answer.reply = Reply::fail("(test) no answer in time");
    return answer;
}

inline Answer invoke(const std::string& name, const Json& args) {
    static RecordingSink sink;
    static ExportState state;
    static HostServices host{&sink, &state};
    return invoke(name, args, host);
}

} // namespace trimlark::testing
