// One open file and its video decoder: opens it, plans a call (answer from the kept frames,
// decode on, or seek; the rules are seek_policy.hpp's), seeks and decodes forward, leaving out
// the frames skip_policy.hpp allows while a clip plays. Used by one call at a time.
#pragma once
#include "frames/av_handles.hpp"
#include "frames/frame_source.hpp"
#include "frames/picture_encoder.hpp"
#include "frames/seek_policy.hpp"
#include "frames/skip_policy.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>

struct AVStream;

namespace trimlark::frames {

class Decoder {
public:
    // The decoder of the file's video stream, or null and why not in `failure`.
    static std::unique_ptr<Decoder> open(const std::string& path, const Limits& limits, Result& failure);

    // What a call for `target` (µs, the file's start time included) has to do.
    Plan plan(std::int64_t target) const;
    // How far a call for `time` (µs from the file's start) decodes on from the newest frame
    // out (0: it is answered at once, or has no picture); none: it seeks.
    std::optional<std::int64_t> reach(std::int64_t time) const;

    // Puts a new reference to the frame on screen at `target` into `frame`, or says why there is none.
    Result position(std::int64_t target, Stats& counters, FramePtr& frame);

    std::int64_t start_time() const;
    StreamInfo info() const;
    // µs, the file's start time included: the newest frame decoded (where DecodeOn goes on from).
    std::int64_t newest() const;

private:
    Decoder() = default;
    // µs to the stream's time base, rounded down: a frame time at or before the result in the
    // time base is at or before the µs time.
    std::int64_t in_stream(std::int64_t us) const;
    bool seek(const SeekTo& to);

    enum class Step { Found, End, Failed };
    // Decodes until a frame after `last` (stream time base) comes out, or the end. Packets
    // `may_go_undecoded` allows for `skip_to` (stream time base) are sent to be skipped.
    Step decode_until(std::int64_t last, std::optional<std::int64_t> skip_to, Stats& counters, std::string& why);
    void keep(FramePtr frame, std::int64_t pts);

    FormatPtr fmt_;
    CodecPtr dec_;
    AVStream* stream_ = nullptr;
    int stream_index_ = -1;
    bool dts_heuristic_ = false;
    StreamInfo info_;
    PacketPtr packet_;
    FramePtr incoming_;

    Standing at_;                    // where it stands since its last seek
    std::deque<FramePtr> kept_;      // the frames of at_.kept
    std::size_t kept_limit_ = 2;
    bool sent_end_ = false;
    std::int64_t seek_target_ = 0;   // µs, the target of the last seek
    SkipRun run_;
    std::set<std::int64_t> read_ahead_;   // times of packets read since the seek, after the newest frame out
};

} // namespace trimlark::frames
