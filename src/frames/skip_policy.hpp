// Which frames a decoder may leave undecoded while a clip plays: pure rules over frame times,
// so that they can be checked against tables of calls.
//
// A clip playing asks for every few frames: the frames between that nothing refers to need not
// be decoded (a third of H.264's work with B-frames). While calls go on in steps, the next call
// is taken to go on by at least half the smallest step of the current run (`SkipRun`), and
// `may_go_undecoded` decides by that. The skipped frames are known by their packets' times; a
// call whose answer is one of them seeks and ends the run, and after a few such calls the
// decoder skips nothing more.
#pragma once
#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>

namespace trimlark::frames {

// Whether a packet (its presentation time `pts`) may go undecoded where nothing refers to it.
// `bound` is the call's latest frame time, `skip_to` the time the next call is taken to reach
// at least (none: nothing is skipped), `read` the times of the packets read before it, `step`
// one frame at the stream's rate (0: unknown). A frame is left out only when another one lies
// after it and no later than the bound it falls under, read already or due at the stream's
// rate: then it is neither this call's answer (the last at or before `bound`) nor that of any
// call at `skip_to` or later (the last at or before `skip_to` lies after it). Where the rate
// misleads (a variable rate), the answer is found missing and the call seeks for it.
inline bool may_go_undecoded(std::int64_t pts, std::int64_t bound, std::optional<std::int64_t> skip_to,
                             const std::set<std::int64_t>& read, std::int64_t step) {
    if (!skip_to || pts > *skip_to) return false;
    const std::int64_t limit = pts <= bound ? bound : *skip_to;
    if (step > 0 && pts + step <= limit) return true;
    auto later = read.upper_bound(pts);
    return later != read.end() && *later <= limit;
}

// The run of calls a decoder is in, by their times (µs).
class SkipRun {
public:
    // `frame_step`: one frame at the stream's rate (0: unknown, nothing is skipped); `may_skip`:
    // whether the stream's frames can be skipped and told apart afterwards at all.
    SkipRun(std::int64_t frame_step = 0, bool may_skip = false) : frame_step_(frame_step), may_skip_(may_skip) {}

    // A call for `target`. Skipping starts with the third call in a row that goes on by more
    // than a frame and a half.
    void call(std::int64_t target) {
        const std::int64_t jump = last_target_ ? target - *last_target_ : 0;
        last_target_ = target;
        if (frame_step_ > 0 && 2 * jump >= 3 * frame_step_) {
            least_jump_ = jumps_ ? std::min(least_jump_, jump) : jump;
            ++jumps_;
        } else {
            jumps_ = 0;
        }
    }
    // The call's answer was skipped: the run ends, and after three such calls nothing is skipped.
    void missed() {
        jumps_ = 0;
        if (++misses_ >= 3) may_skip_ = false;
    }
    // A frame whose time is not its packet's cannot be told apart from a skipped one.
    void stop() { may_skip_ = false; }
    bool may_skip() const { return may_skip_; }

    // Where the next call is taken to reach at least, for a call whose latest frame time is
    // `bound` (µs); none while no run gives a place for it.
    std::optional<std::int64_t> skip_to(std::int64_t bound) const {
        if (jumps_ < 3 || !may_skip_) return std::nullopt;
        return bound + least_jump_ / 2;
    }

private:
    std::int64_t frame_step_;
    bool may_skip_;
    std::optional<std::int64_t> last_target_;
    int jumps_ = 0;                  // calls in a row that went on by more than a frame and a half
    std::int64_t least_jump_ = 0;    // µs, the smallest of those steps
    int misses_ = 0;                 // calls that asked for a skipped frame
};

} // namespace trimlark::frames
