// When a decoder seeks, decodes on, or answers from the frames it keeps: pure rules over where
// it stands (frame times in the stream's time base), so that they can be checked against
// tables of calls. The decoder keeps this state beside its frames and acts on the answers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <deque>
#include <optional>
#include <set>

namespace trimlark::frames {

// A second, in µs.
constexpr std::int64_t kSecond = 1000000;

// The frame a call answers is the one on screen at its time: the last frame whose
// presentation time is at or before the time plus half a millisecond (the commands' time
// text is rounded to milliseconds), or the first frame for a time before it; none once the
// time plus that half millisecond reaches the end of the video (the end of its last frame, or
// the stream's own duration when that lies later).
constexpr std::int64_t kRounding = kSecond / 2000;   // µs

// Where a decoder stands since its last seek, in the stream's time base.
struct Standing {
    bool positioned = false;         // a seek succeeded, and nothing since lost a frame
    bool from_start = false;         // the seek went to the file's first frame
    bool ordered = true;             // output times only ever grew
    bool drained = false;            // the decoder gave all it had
    bool have_dropped = false;       // a frame came out before the oldest kept one
    std::optional<std::int64_t> first;         // the stream's first frame
    std::optional<std::int64_t> stream_end;    // its start plus its duration, when known
    std::optional<std::int64_t> packets_end;   // the latest end of a packet read (time plus duration)
    std::optional<std::int64_t> read_dts;      // the decoding time of the latest packet read
    std::optional<std::int64_t> read_pts;      // the latest presentation time read
    std::int64_t step = 0;                     // one frame at the stream's rate (0: unknown)
    // The times of the newest frames out of the decoder, oldest first: calls that come a little
    // out of order (a read-ahead, overlapping draws) are answered from them instead of seeking back.
    std::deque<std::int64_t> kept;
    std::set<std::int64_t> skipped;            // times of packets sent to be skipped and not seen since

    // A seek begins: nothing decoded since, and nowhere to stand until it succeeds.
    void clear() {
        positioned = false;
        kept.clear();
        skipped.clear();
        have_dropped = false;
        ordered = true;
        drained = false;
        read_dts.reset();
        read_pts.reset();
    }
    // A frame out at `pts`, kept with at most `limit` others; true when the oldest goes.
    bool keep(std::int64_t pts, std::size_t limit) {
        if (!kept.empty() && pts <= kept.back()) ordered = false;
        kept.push_back(pts);
        if (kept.size() <= limit) return false;
        have_dropped = true;
        kept.pop_front();
        // A call for a time before the oldest kept frame seeks anyway.
        skipped.erase(skipped.begin(), skipped.lower_bound(kept.front()));
        return true;
    }
    bool first_of_stream(std::int64_t pts) const { return from_start || (first && pts <= *first); }
};

// Where the kept frames leave a call for frames up to `last`: its answer among them (`index`),
// no picture, frames still to decode, an answer before them (seek further back), or an answer
// that was sent to be skipped.
enum class Found { Answer, NoPicture, Decode, Before, Skipped };

inline Found find_answer(const Standing& s, std::int64_t last, std::size_t& index) {
    if (s.kept.empty()) return s.drained && s.from_start ? Found::NoPicture : s.drained ? Found::Before : Found::Decode;
    // The newest kept frame at or before the time, and whether one after it came out.
    std::optional<std::size_t> best;
    bool after = false;
    for (std::size_t i = 0; i < s.kept.size(); ++i) {
        if (s.kept[i] > last) {
            after = true;
        } else if (!best || s.kept[i] > s.kept[*best]) {
            best = i;
        }
    }
    if (!best) {
        // The time lies before every kept frame: the first frame of the stream is the answer
        // for a time before it; otherwise the answer came earlier.
        if (!s.have_dropped && s.first_of_stream(s.kept.front())) {
            index = 0;
            return Found::Answer;
        }
        return Found::Before;
    }
    // Not known before a later frame comes out (or none can).
    if (!after && !s.drained) return Found::Decode;
    // A frame sent to be skipped between it and the time would have been the answer.
    auto skipped = s.skipped.upper_bound(s.kept[*best]);
    if (skipped != s.skipped.end() && *skipped <= last) return Found::Skipped;
    index = *best;
    if (after) return Found::Answer;
    // The last frame of the video, shown up to its end. `last` is the bound rounded down to
    // the time base, so it lies before the end exactly when the bound does.
    std::optional<std::int64_t> end = s.packets_end;
    if (s.stream_end && (!end || *s.stream_end > *end)) end = s.stream_end;
    if (!end) end = s.kept[*best] + std::max<std::int64_t>(1, s.step);
    return last < *end ? Found::Answer : Found::NoPicture;
}

// What lies between where reading stands and a call's answer, for the choice between decoding
// on and seeking.
struct Road {
    std::optional<std::int64_t> keyframe;   // the index's keyframe at or before the seek point, if it has one
    std::int64_t quarter = 0;               // a quarter second, the stream's time base
    std::int64_t ahead_us = 0;              // from the newest frame out to the call's time, µs
};

enum class Plan { UseKept, DecodeOn, Seek, NoPicture };

// What a call for frames up to `last` has to do. `road()` gives the Road when the answer lies
// ahead.
template <class RoadOf>
Plan plan_call(const Standing& s, std::int64_t last, RoadOf road) {
    if (!s.positioned || !s.ordered) return Plan::Seek;
    std::size_t index = 0;
    switch (find_answer(s, last, index)) {
    case Found::Answer: return Plan::UseKept;
    case Found::NoPicture: return Plan::NoPicture;
    case Found::Before:
    case Found::Skipped: return Plan::Seek;
    case Found::Decode: break;
    }
    if (s.kept.empty()) return Plan::Seek;
    // The answer lies ahead. A keyframe between where reading stands and the time: seeking
    // skips what lies before it.
    const Road r = road();
    const std::optional<std::int64_t> reached = s.read_dts ? s.read_dts : s.read_pts;
    if (r.keyframe) return reached && *r.keyframe > *reached + r.quarter ? Plan::Seek : Plan::DecodeOn;
    // No index to tell: decode on for up to two seconds.
    return r.ahead_us <= 2 * kSecond ? Plan::DecodeOn : Plan::Seek;
}

// Where a call's seek goes (µs, the file's start time included).
struct SeekTo {
    std::int64_t point = 0;
    bool from_start = false;   // lands on the file's first frame
};

// Where a seek for frames up to `bound` (µs) goes: formats that seek by decoding time
// (`by_decoding_time`, when some stream has B-frames) land on a keyframe whose frames may come
// later, so 3/23 s earlier.
inline std::int64_t seek_point(std::int64_t bound, bool by_decoding_time) {
    return by_decoding_time ? bound - 3 * kSecond / 23 : bound;
}

// The seek of a call for frames up to `bound` (µs) after `befores` of its seeks landed after
// its answer: a keyframe found by its decoding time can show after the time, so a second
// further back passes the frames shown before it, and the file's start (`start`) is the last
// resort.
inline SeekTo seek_for(std::int64_t bound, std::int64_t start, bool by_decoding_time, int befores) {
    SeekTo to;
    to.point = seek_point(bound, by_decoding_time) - (befores ? kSecond : 0);
    to.from_start = befores > 1;
    if (to.from_start || to.point <= start) {
        to.point = start;
        to.from_start = true;
    }
    return to;
}

} // namespace trimlark::frames
