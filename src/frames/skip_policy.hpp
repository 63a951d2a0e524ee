// Which frames a decoder may leave undecoded while a clip plays: a pure rule over frame times,
// so that it can be checked against tables of calls.
#pragma once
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

} // namespace trimlark::frames
