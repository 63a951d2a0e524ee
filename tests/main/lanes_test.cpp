// The lanes of asynchronous work: the long lane is bounded and queues beyond its workers,
// frames go ahead of its queue, and a full lane holds up no other.
#include "media/media_fixture.hpp"
#include "runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace trimlark;
using namespace trimlark::mediatest;
using namespace std::chrono_literals;

namespace {

// A gate tasks wait at until it opens.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    // Guarded by `m`. It is not set back to false, so a gate serves once and later waits pass
    // straight through.
    bool open = false;
    void wait() {
        std::unique_lock l(m);
        // The condition covers wake-ups without cause and a release that came before the wait.
        cv.wait(l, [&] { return open; });
    }
    void release() {
        std::lock_guard l(m);
        open = true;
        cv.notify_all();
    }
};

// Tests the condition before the clock, then every 10 ms; false means that the limit passed.
template <class Pred>
bool wait_until(Pred pred, std::chrono::milliseconds limit = 20s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// One long worker is held while two long tasks and then a frame are queued. The frame was posted
// last and must still run first, with the long tasks keeping their own order.
TEST(Lanes, FramesGoAheadOfQueuedLongWork) {
    auto* runner = new TaskRunner(1, 1, 1); // lives on, as the shared one does
    Gate gate;
    std::mutex m;
    std::vector<std::string> order;
    auto note = [&](const char* what) {
        // `what` is captured by value, because the parameter is gone by the time the task runs.
        return [&, what] {
            std::lock_guard l(m);
            order.push_back(what);
        };
    };
    std::atomic<bool> busy{false};
    runner->post(Lane::Long, [&] {
        busy = true;
        gate.wait();
    });
    // The worker must have taken the blocking task before the rest is posted; otherwise the frame
    // could overtake that task too.
    ASSERT_TRUE(wait_until([&] { return busy.load(); }));
    runner->post(Lane::Long, note("long 1"));
    runner->post(Lane::Long, note("long 2"));
    runner->post(Lane::Frame, note("frame"));
    gate.release();
    ASSERT_TRUE(wait_until([&] {
        std::lock_guard l(m);
        return order.size() == 3;
    }));
    EXPECT_EQ(order, (std::vector<std::string>{"frame", "long 1", "long 2"}));
}

TEST(Lanes, AFullLaneHoldsUpNoOther) {
    auto* runner = new TaskRunner(1, 1, 1);
    for (Lane full : {Lane::Long, Lane::Wait, Lane::Short}) {
        // Shared ownership, copied into the task, keeps the gate and the flag alive even if a
        // failed ASSERT leaves the test while the task still waits.
        auto gate = std::make_shared<Gate>();
        auto busy = std::make_shared<std::atomic<int>>(0); // 1 while held, 2 once let go
        runner->post(full, [gate, busy] {
            *busy = 1;
            gate->wait();
            *busy = 2;
        });
        ASSERT_TRUE(wait_until([&] { return *busy == 1; }));
        for (Lane other : {Lane::Short, Lane::Long, Lane::Frame, Lane::Wait}) {
            // Frames run on the long lane's worker, so a held long lane does hold them up; that
            // pair is left out.
            if (other == full || (full == Lane::Long && other == Lane::Frame)) continue;
            auto ran = std::make_shared<std::atomic<bool>>(false);
            runner->post(other, [ran] { *ran = true; });
            EXPECT_TRUE(wait_until([&] { return ran->load(); }, 5s)) << int(full) << " full, " << int(other) << " held";
        }
        gate->release();
        // The lane has to be free again before the next round, which expects its tasks to run.
        ASSERT_TRUE(wait_until([&] { return *busy == 2; }));
    }
}

TEST(Lanes, ABurstOfFfmpegCommandsRunsAtMostTheLongLanesWorkersAtOnce) {
    TempDir dir;
    fs::create_directories(dir / "bin");
    // Each run marks itself running, notes how many are, and waits for the release.
    write_script(dir / "bin/ffmpeg", "d=" + shq(dir.path()) +
                                         "\nmkdir \"$d/run.$$\"\nls -d \"$d\"/run.* | wc -l >> \"$d/counts\"\n"
                                         "while [ ! -e \"$d/release\" ]; do sleep 0.02; done\nrmdir \"$d/run.$$\"\n");
    PathGuard path(dir / "bin");
    const unsigned workers = TaskRunner::shared().long_size();
    // Three times what can run at once: with 4 workers that is 12 calls, of which 8 must queue.
    const unsigned calls = 3 * workers;
    trimlark::testing::RecordingSink sink;
    ExportState state;
    HostServices host{&sink, &state};
    std::atomic<unsigned> answered{0};
    for (unsigned i = 0; i < calls; ++i) {
        CommandCall call{"get_waveform_data", args({{"path", dir / "in.wav"}, {"samples", 10}}), [&](const Reply&) { ++answered; }};
        ASSERT_TRUE(dispatch_command(std::move(call), host));
    }
    auto running = [&] {
        unsigned n = 0;
        // Each running script has one folder named after its process number, so counting folders
        // counts runs.
        for (const auto& name : folder_names(dir.path())) n += name.rfind("run.", 0) == 0;
        return n;
    };
    ASSERT_TRUE(wait_until([&] { return running() >= workers; })) << running();
    std::this_thread::sleep_for(300ms); // room for any run beyond the bound to start
    EXPECT_EQ(running(), workers);
    // No call may be answered before the release; an early answer would mean a run had ended and
    // the count above was not of held ones.
    EXPECT_EQ(answered.load(), 0u);
    write_text(dir / "release", "");
    // The callbacks refer to locals of this test, so it waits for the last answer before going on.
    ASSERT_TRUE(wait_until([&] { return answered == calls; }, 60s)) << answered.load();
    unsigned most = 0;
    std::istringstream counts(read_text(dir / "counts"));
    for (unsigned n; counts >> n;) most = std::max(most, n);
    // Each run notes the count after adding itself, so the highest note is the peak over the whole
    // burst, including runs that started after the release.
    EXPECT_EQ(most, workers);
}

} // namespace
