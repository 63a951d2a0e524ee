// Which frames go undecoded while a clip plays: the rule for one packet, and the run of calls
// that gives it the next call's place.
#include "frames/skip_policy.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <vector>

namespace frames = trimlark::frames;

namespace {

// The skip rule over frame times (frames 10 apart): a call's answer (the last frame at or
// before its bound) and the last frame at or before where the next call goes are never left
// out; nothing is while no run of steps gives a place for the next call.
TEST(FrameSourceSkipPolicy, NeitherThisCallsNorTheNextCallsAnswerGoesUndecoded) {
    struct Case {
        std::int64_t pts;
        std::int64_t bound;
        std::optional<std::int64_t> skip_to;
        std::set<std::int64_t> read;
        std::int64_t step;
        bool skipped;
        const char* why;
    };
    const std::vector<Case> cases = {
        {100, 105, std::nullopt, {110, 120}, 10, false, "no run: nothing is skipped"},
        {100, 105, 165, {}, 10, false, "this call's answer"},
        {95, 105, 165, {}, 10, true, "a frame due before the bound follows it"},
        {100, 105, 165, {103}, 0, true, "a frame read already lies between it and the bound"},
        {100, 105, 165, {106}, 0, false, "the frame read lies past the bound"},
        {100, 105, 165, {}, 0, false, "rate unknown, nothing read after it"},
        {110, 105, 165, {}, 10, true, "between the two calls"},
        {160, 105, 165, {}, 10, false, "the next call's earliest answer"},
        {150, 105, 165, {160}, 0, true, "a frame read lies between it and the next call's place"},
        {170, 105, 165, {}, 10, false, "past where the next call goes"},
        {156, 105, 165, {160}, 10, true, "the rate's next frame (166) lies past 165, but 160 was read"},
        {158, 105, 165, {}, 10, false, "the rate's next frame (168) lies past 165"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frames::may_go_undecoded(c.pts, c.bound, c.skip_to, c.read, c.step), c.skipped) << c.why;
}

// A run of calls at 25 fps (40 ms a frame, times in µs): skipping starts with the third call
// in a row that goes on by a frame and a half or more, takes the next call to go on by half the
// smallest step of the run, and stops with a step back, a small step or a call whose answer
// was skipped; after three of those nothing is skipped any more.
TEST(FrameSourceSkipPolicy, ARunOfStepsGivesTheNextCallsPlace) {
    struct Call {
        std::int64_t target;
        bool missed;                        // its answer was one of the skipped frames
        std::optional<std::int64_t> skip_to;   // for the call's bound, target + 500
        const char* why;
    };
    struct Case {
        const char* name;
        std::int64_t frame_step;
        bool may_skip;
        std::vector<Call> calls;
    };
    const std::vector<Case> cases = {
        {"a clip playing", 40000, true,
         {{0, false, std::nullopt, "the first call"},
          {240000, false, std::nullopt, "one step"},
          {480000, false, std::nullopt, "two steps"},
          {720000, false, 840500, "the third step: half of 240 ms on"},
          {840000, false, 900500, "a smaller step: half of it on"},
          {880000, false, std::nullopt, "a frame on ends the run"},
          {940000, false, std::nullopt, "a frame and a half, the first of a new run"},
          {1000000, false, std::nullopt, ""},
          {1060000, false, 1090500, "three of a frame and a half"},
          {1119999, false, std::nullopt, "just short of a frame and a half"}}},
        {"a step back ends the run", 40000, true,
         {{0, false, std::nullopt, ""},
          {240000, false, std::nullopt, ""},
          {480000, false, std::nullopt, ""},
          {720000, false, 840500, ""},
          {600000, false, std::nullopt, "back"},
          {840000, false, std::nullopt, "a new run starts over"}}},
        {"answers that were skipped", 40000, true,
         {{0, false, std::nullopt, ""},
          {240000, false, std::nullopt, ""},
          {480000, false, std::nullopt, ""},
          {720000, true, std::nullopt, "missed: the run ends"},
          {960000, false, std::nullopt, ""},
          {1200000, false, std::nullopt, ""},
          {1440000, false, 1560500, "a new run"},
          {1680000, true, std::nullopt, "the second miss"},
          {1920000, false, std::nullopt, ""},
          {2160000, false, std::nullopt, ""},
          {2400000, false, 2520500, ""},
          {2640000, true, std::nullopt, "the third miss: nothing is skipped any more"},
          {2880000, false, std::nullopt, ""},
          {3120000, false, std::nullopt, ""},
          {3360000, false, std::nullopt, ""},
          {3600000, false, std::nullopt, "a whole run, and still nothing"}}},
        {"the rate unknown", 0, true,
         {{0, false, std::nullopt, ""},
          {240000, false, std::nullopt, ""},
          {480000, false, std::nullopt, ""},
          {720000, false, std::nullopt, "no step to measure by"}}},
        {"frames that cannot be skipped", 40000, false,
         {{0, false, std::nullopt, ""},
          {240000, false, std::nullopt, ""},
          {480000, false, std::nullopt, ""},
          {720000, false, std::nullopt, "not H.264, or frames not at their packets' times"}}},
    };
    for (const Case& c : cases) {
        frames::SkipRun run(c.frame_step, c.may_skip);
        for (const Call& call : c.calls) {
            run.call(call.target);
            if (call.missed) run.missed();
            EXPECT_EQ(run.skip_to(call.target + 500), call.skip_to) << c.name << ", at " << call.target << ": " << call.why;
        }
    }
}

// A frame out whose time is not its packet's cannot be told apart from a skipped one: from then
// on nothing is skipped.
TEST(FrameSourceSkipPolicy, AFrameAwayFromItsPacketsTimeStopsSkipping) {
    frames::SkipRun run(40000, true);
    for (std::int64_t t : {0, 240000, 480000, 720000}) run.call(t);
    ASSERT_TRUE(run.skip_to(720500));
    run.stop();
    EXPECT_FALSE(run.may_skip());
    run.call(960000);
    EXPECT_EQ(run.skip_to(960500), std::nullopt);
}

} // namespace
