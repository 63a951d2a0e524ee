// When a decoder answers from the frames it keeps, decodes on or seeks: the rules over where it
// stands, frames 10 apart in the stream's time base unless a case says otherwise.
#include "frames/seek_policy.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace frames = trimlark::frames;
using frames::Found;
using frames::Plan;
using frames::Standing;

namespace {

// A decoder positioned by a seek to the middle of the stream, frames 10 apart, nothing drained.
Standing standing(std::deque<std::int64_t> kept) {
    Standing s;
    s.positioned = true;
    s.step = 10;
    s.first = 0;
    s.kept = std::move(kept);
    return s;
}

// The frame on screen at `last` among the kept ones: the newest at or before it, once a later
// one came out or none can; the stream's first frame for a time before it; the last frame up
// to the video's end.
TEST(FrameSourceSeekPolicy, TheAnswerAmongTheKeptFrames) {
    struct Case {
        const char* what;
        Standing at;
        std::int64_t last;
        Found found;
        std::size_t index;   // of the answer
    };
    auto with = [](Standing s, auto change) {
        change(s);
        return s;
    };
    const std::vector<Case> cases = {
        {"nothing out yet", standing({}), 115, Found::Decode, 0},
        {"a stream without frames", with(standing({}), [](Standing& s) { s.drained = s.from_start = true; }), 115,
         Found::NoPicture, 0},
        {"nothing out after a seek to the end", with(standing({}), [](Standing& s) { s.drained = true; }), 115,
         Found::Before, 0},
        {"between two frames", standing({100, 110, 120}), 115, Found::Answer, 1},
        {"on a frame", standing({100, 110, 120}), 110, Found::Answer, 1},
        {"the newest out may not be the one on screen", standing({100, 110}), 115, Found::Decode, 0},
        {"out of order: the newest at or before it", standing({100, 120, 110}), 115, Found::Answer, 2},
        {"before the kept frames, after a seek to the start",
         with(standing({100, 110}), [](Standing& s) { s.from_start = true; }), 95, Found::Answer, 0},
        {"before the kept frames, the stream's first among them",
         with(standing({100, 110}), [](Standing& s) { s.first = 100; }), 95, Found::Answer, 0},
        {"before the kept frames, earlier frames in the stream", standing({100, 110}), 95, Found::Before, 0},
        {"before the kept frames, the first one dropped since",
         with(standing({100, 110}), [](Standing& s) { s.from_start = s.have_dropped = true; }), 95, Found::Before, 0},
        {"an answer sent to be skipped", with(standing({100, 110, 120}), [](Standing& s) { s.skipped = {115}; }), 117,
         Found::Skipped, 0},
        {"a skipped frame after the time", with(standing({100, 110, 120}), [](Standing& s) { s.skipped = {115}; }), 113,
         Found::Answer, 1},
        {"the last frame, before the packets' end",
         with(standing({100, 110}), [](Standing& s) { s.drained = true, s.packets_end = 120; }), 119, Found::Answer, 1},
        {"at the packets' end", with(standing({100, 110}), [](Standing& s) { s.drained = true, s.packets_end = 120; }),
         120, Found::NoPicture, 0},
        {"the stream's duration lies later",
         with(standing({100, 110}), [](Standing& s) { s.drained = true, s.packets_end = 115, s.stream_end = 130; }),
         125, Found::Answer, 1},
        {"the packets' end lies later",
         with(standing({100, 110}), [](Standing& s) { s.drained = true, s.packets_end = 130, s.stream_end = 115; }),
         125, Found::Answer, 1},
        {"no end known: a frame at the rate",
         with(standing({100, 110}), [](Standing& s) { s.drained = true; }), 119, Found::Answer, 1},
        {"no end known: past a frame at the rate",
         with(standing({100, 110}), [](Standing& s) { s.drained = true; }), 120, Found::NoPicture, 0},
        {"no end nor rate known: the frame's own time only",
         with(standing({100, 110}), [](Standing& s) { s.drained = true, s.step = 0; }), 111, Found::NoPicture, 0},
    };
    for (const Case& c : cases) {
        std::size_t index = 99;
        EXPECT_EQ(frames::find_answer(c.at, c.last, index), c.found) << c.what;
        if (c.found == Found::Answer) {
            EXPECT_EQ(index, c.index) << c.what;
        }
    }
}

// What a call has to do: answer from the kept frames, report no picture, decode on while no
// keyframe of the index lies more than a quarter second past where reading stands (without an
// index, for up to two seconds), and seek otherwise.
TEST(FrameSourceSeekPolicy, ACallDecodesOnOrSeeks) {
    struct Case {
        const char* what;
        Standing at;
        std::int64_t last;
        frames::Road road;
        Plan plan;
    };
    auto with = [](Standing s, auto change) {
        change(s);
        return s;
    };
    const Standing reading = with(standing({100, 110}), [](Standing& s) { s.read_dts = 140, s.read_pts = 150; });
    const std::vector<Case> cases = {
        {"never positioned", with(standing({100, 110, 120}), [](Standing& s) { s.positioned = false; }), 115, {}, Plan::Seek},
        {"frames came out of order", with(standing({100, 110, 120}), [](Standing& s) { s.ordered = false; }), 115, {},
         Plan::Seek},
        {"kept", standing({100, 110, 120}), 115, {}, Plan::UseKept},
        {"past the end", with(standing({100, 110}), [](Standing& s) { s.drained = true, s.packets_end = 120; }), 130, {},
         Plan::NoPicture},
        {"before the kept frames", standing({100, 110}), 50, {}, Plan::Seek},
        {"an answer that was skipped", with(standing({100, 110, 120}), [](Standing& s) { s.skipped = {115}; }), 117, {},
         Plan::Seek},
        {"positioned, nothing out yet", standing({}), 115, {}, Plan::Seek},
        {"the next keyframe within a quarter second of the reading", reading, 400, {200, 60, 0}, Plan::DecodeOn},
        {"the keyframe a quarter second on", reading, 400, {201, 60, 0}, Plan::Seek},
        {"the keyframe already read", reading, 400, {0, 60, 0}, Plan::DecodeOn},
        {"no decoding times: the presentation times read",
         with(reading, [](Standing& s) { s.read_dts.reset(); }), 400, {211, 60, 0}, Plan::Seek},
        {"nothing read since the seek", with(standing({100, 110}), [](Standing&) {}), 400, {500, 60, 0}, Plan::DecodeOn},
        {"no index: two seconds ahead", reading, 400, {std::nullopt, 60, 2000000}, Plan::DecodeOn},
        {"no index: further", reading, 400, {std::nullopt, 60, 2000001}, Plan::Seek},
    };
    for (const Case& c : cases) EXPECT_EQ(frames::plan_call(c.at, c.last, [&] { return c.road; }), c.plan) << c.what;
}

// Where a call's seek goes (µs): the time's keyframe, 3/23 s earlier where seeking goes by
// decoding time, a second further back once a seek landed after the answer, the file's start
// after two such seeks or when the point lies at or before it.
TEST(FrameSourceSeekPolicy, WhereACallSeeks) {
    struct Case {
        std::int64_t bound;
        std::int64_t start;
        bool by_decoding_time;
        int befores;
        frames::SeekTo to;
    };
    const std::vector<Case> cases = {
        {3000500, 0, false, 0, {3000500, false}},
        {3000500, 0, true, 0, {2870066, false}},
        {3000500, 0, false, 1, {2000500, false}},
        {3000500, 0, true, 1, {1870066, false}},
        {3000500, 0, false, 2, {0, true}},
        {500500, 0, false, 1, {0, true}},
        {5100500, 5000000, true, 0, {5000000, true}},
        {5200500, 5000000, false, 0, {5200500, false}},
        {-20000, 0, false, 0, {0, true}},
    };
    for (const Case& c : cases) {
        const frames::SeekTo to = frames::seek_for(c.bound, c.start, c.by_decoding_time, c.befores);
        EXPECT_EQ(to.point, c.to.point) << c.bound << " after " << c.befores;
        EXPECT_EQ(to.from_start, c.to.from_start) << c.bound << " after " << c.befores;
    }
}

// The frames a decoder keeps as they come out: the newest few, a frame out of order marks the
// decoder as such, and the skipped packets before the oldest kept frame are forgotten.
TEST(FrameSourceSeekPolicy, TheKeptFramesAreTheNewest) {
    Standing s = standing({});
    s.skipped = {95, 105, 125};
    EXPECT_FALSE(s.keep(90, 3));
    EXPECT_FALSE(s.keep(100, 3));
    EXPECT_FALSE(s.keep(110, 3));
    EXPECT_FALSE(s.have_dropped);
    EXPECT_TRUE(s.keep(120, 3));
    EXPECT_EQ(s.kept, (std::deque<std::int64_t>{100, 110, 120}));
    EXPECT_TRUE(s.have_dropped);
    EXPECT_EQ(s.skipped, (std::set<std::int64_t>{105, 125}));
    EXPECT_TRUE(s.ordered);
    s.keep(115, 3);
    EXPECT_FALSE(s.ordered);
    s.clear();
    EXPECT_FALSE(s.positioned);
    EXPECT_TRUE(s.ordered);
    EXPECT_TRUE(s.kept.empty());
    EXPECT_TRUE(s.skipped.empty());
    EXPECT_FALSE(s.have_dropped);
}

} // namespace
