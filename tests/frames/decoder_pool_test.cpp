// Which open decoder a call takes, when a new one opens and which idle one is closed for it:
// the pool's choice over tables of places and calls, with the time given. Times in ms.
#include "frames/decoder_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace frames = trimlark::frames;
using frames::Choice;
using Kind = frames::Choice::Kind;
using namespace std::chrono_literals;

namespace {

constexpr std::int64_t ms(std::int64_t n) { return n * 1000; }

// A place as a test sets it up. An idle decoder stands at `newest` keeping frames back to
// `kept_from`, and decodes on without seeking up to `reaches`.
struct Spot {
    bool of_file = true;
    bool busy = false;
    std::int64_t busy_time = 0;
    std::uint64_t last_use = 0;
    std::chrono::milliseconds used_ago{0};
    std::int64_t kept_from = 0, newest = 0, reaches = 0;
};

Spot idle(std::uint64_t last_use, std::int64_t kept_from, std::int64_t newest, std::int64_t reaches,
          std::chrono::milliseconds used_ago = 0ms) {
    return Spot{true, false, 0, last_use, used_ago, ms(kept_from), ms(newest), ms(reaches)};
}
Spot busy(std::uint64_t last_use, std::int64_t time) { return Spot{true, true, ms(time), last_use, 0ms, 0, 0, 0}; }
Spot other_file(std::uint64_t last_use, bool is_busy = false) {
    return Spot{false, is_busy, 0, last_use, 0ms, 0, 0, 0};
}

const frames::PoolClock::time_point kNow = frames::PoolClock::time_point{} + 1h;

Choice choose(const std::vector<Spot>& spots, std::int64_t time, std::vector<std::int64_t> earlier,
              frames::Limits limits) {
    std::vector<frames::Place> places;
    for (const Spot& s : spots) places.push_back({s.of_file, s.busy, s.busy_time, s.last_use, kNow - s.used_ago});
    for (auto& t : earlier) t = ms(t);
    return frames::choose_decoder(places, ms(time), earlier, limits, kNow,
                                  [&](std::size_t i, std::int64_t t) -> std::optional<std::int64_t> {
                                      const Spot& s = spots.at(i);
                                      EXPECT_TRUE(s.of_file && !s.busy) << "asked of place " << i;
                                      if (t < s.kept_from || t > s.reaches) return std::nullopt;
                                      return std::max<std::int64_t>(0, t - s.newest);
                                  });
}

TEST(FrameSourcePool, WhichDecoderACallTakes) {
    struct Case {
        const char* what;
        std::vector<Spot> places;
        std::int64_t time;
        std::vector<std::int64_t> earlier;   // other calls of the file choosing now, before this one
        frames::Limits limits;
        Choice choice;
    };
    const frames::Limits two{.max_decoders = 8, .max_per_file = 2};
    const frames::Limits full{.max_decoders = 3, .max_per_file = 2};
    const std::vector<Case> cases = {
        {"nothing open", {}, 1000, {}, two, {Kind::Open, 0}},
        {"one that decodes on", {idle(1, 900, 1000, 1400)}, 1200, {}, two, {Kind::Take, 0}},
        {"one that answers from its kept frames", {idle(1, 900, 1000, 1400)}, 950, {}, two, {Kind::Take, 0}},
        {"of two that get there, the nearer", {idle(1, 0, 200, 600), idle(2, 400, 500, 900)}, 550, {}, two,
         {Kind::Take, 1}},
        {"of two that get there, the one that answers at once",
         {idle(1, 0, 540, 600), idle(2, 300, 560, 900)}, 550, {}, two, {Kind::Take, 1}},
        {"others' decoders are not the file's", {other_file(1), idle(2, 0, 500, 900)}, 600, {}, two, {Kind::Take, 1}},
        // A read-ahead: the call for the earlier frame goes first, since a decoder only goes forward.
        {"an earlier call it gets to as well goes first", {idle(1, 0, 0, 400)}, 120, {40, 80}, two, {Kind::Wait, 0}},
        {"an earlier call it does not get to", {idle(1, 100, 100, 400)}, 120, {40}, two, {Kind::Take, 0}},
        {"the earliest call takes it", {idle(1, 0, 0, 400)}, 40, {}, two, {Kind::Take, 0}},
        // Busy decoders near the time: waited for, not opened again.
        {"a busy one just behind the time", {busy(1, 900)}, 1000, {}, two, {Kind::Wait, 0}},
        {"a busy one a second behind", {busy(1, 0)}, 1000, {}, two, {Kind::Wait, 0}},
        {"a busy one more than a second behind", {busy(1, 0)}, 1001, {}, two, {Kind::Open, 0}},
        {"a busy one a quarter second ahead", {busy(1, 1250)}, 1000, {}, two, {Kind::Wait, 0}},
        {"a busy one further ahead", {busy(1, 1251)}, 1000, {}, two, {Kind::Open, 0}},
        {"a busy one nearer than the idle one decodes on from", {idle(1, 0, 200, 1400), busy(2, 900)}, 1000, {}, two,
         {Kind::Wait, 0}},
        {"an idle one nearer than the busy one", {idle(1, 0, 950, 1400), busy(2, 900)}, 1000, {}, two,
         {Kind::Take, 0}},
        {"an idle one that answers at once, a busy one nearer still", {idle(1, 900, 1100, 1400), busy(2, 1000)}, 1000,
         {}, two, {Kind::Take, 0}},
        // The file's decoders that would seek.
        {"one shown more than a second ago seeks", {idle(1, 0, 100, 400, 1001ms)}, 3000, {}, two, {Kind::Take, 0}},
        {"one shown within the last second: a second decoder", {idle(1, 0, 100, 400, 1000ms)}, 3000, {}, two,
         {Kind::Open, 0}},
        {"the file has its two: the least recently used seeks",
         {idle(2, 0, 100, 400), idle(1, 0, 2100, 2400)}, 3000, {}, two, {Kind::Take, 1}},
        {"the file has its two, both busy far away", {busy(1, 100), busy(2, 5000)}, 3000, {}, two, {Kind::Wait, 0}},
        {"one per file", {idle(1, 0, 100, 400)}, 3000, {}, frames::Limits{.max_decoders = 8, .max_per_file = 1},
         {Kind::Take, 0}},
        // A full pool.
        {"full: the least recently used idle one is closed",
         {other_file(3), other_file(1), other_file(2)}, 1000, {}, full, {Kind::CloseAndOpen, 1}},
        {"full: busy ones are not closed",
         {other_file(3), other_file(1, true), other_file(2)}, 1000, {}, full, {Kind::CloseAndOpen, 2}},
        {"full of busy ones", {other_file(1, true), other_file(2, true), other_file(3, true)}, 1000, {}, full,
         {Kind::Wait, 0}},
        {"full: the file's own that seeks rather than closing another's",
         {other_file(1), idle(2, 0, 100, 400), other_file(3)}, 3000, {}, full, {Kind::Take, 1}},
    };
    for (const Case& c : cases) {
        const Choice got = choose(c.places, c.time, c.earlier, c.limits);
        EXPECT_EQ(got.kind, c.choice.kind) << c.what;
        if (got.kind == c.choice.kind && (got.kind == Kind::Take || got.kind == Kind::CloseAndOpen)) {
            EXPECT_EQ(got.place, c.choice.place) << c.what;
        }
    }
}

// Many calls of a read-ahead choose at once, in whatever order they came: of those the idle
// decoder gets to, only the earliest takes it, so it goes on from frame to frame; the others
// wait, and so do calls just behind it once it is busy.
TEST(FrameSourcePool, AReadAheadIsServedInTheOrderOfItsTimes) {
    const frames::Limits limits{};
    const std::vector<std::int64_t> calls = {0, 40, 80, 120, 160, 200, 240, 280};
    for (std::int64_t time : calls) {
        std::vector<std::int64_t> earlier;
        for (std::int64_t other : calls)
            if (other < time) earlier.push_back(other);
        const Choice choice = choose({idle(1, 0, 0, 400)}, time, earlier, limits);
        EXPECT_EQ(choice.kind, time == 0 ? Kind::Take : Kind::Wait) << time;
        // Once the first has it, the rest wait for it rather than opening the file again.
        if (time > 0) {
            EXPECT_EQ(choose({busy(1, 0)}, time, earlier, limits).kind, Kind::Wait) << time;
        }
    }
}

} // namespace
