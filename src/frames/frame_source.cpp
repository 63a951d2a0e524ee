// The frame source: decoders kept open, and the picture of the frame on screen at a time.
//
// - The time is read as a duration (av_parse_time) and the file's start time added: the
//   target. The answer is the last frame whose best effort timestamp is at or before the
//   target plus half a millisecond, known once a later frame comes out or the decoder is
//   drained (then up to the end of the last frame).
// - A seek goes to the keyframe at or before that, 3/23 s earlier for formats that seek by
//   decoding time when some stream has B-frames, as ffmpeg does.
// - The frame goes through the display matrix's transpose/flip/rotate, the user's scale,
//   and a format filter with the encoder's pixel formats (the J formats for mjpeg), with
//   swscale's flags=bicubic, and into a freshly opened encoder with ffmpeg's settings.
//   The same library calls are made as in ffmpeg's command line, so for the same frame the
//   pixels and the bytes come out the same.
#include "frames/frame_source.hpp"
#include "frames/raw_frame.hpp"
#include "frames/skip_policy.hpp"
#include "platform/files.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace trimlark::frames {

namespace {

struct FormatClose {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct GraphFree {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};
struct InOutFree {
    void operator()(AVFilterInOut* io) const { avfilter_inout_free(&io); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatClose>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using GraphPtr = std::unique_ptr<AVFilterGraph, GraphFree>;
using InOutPtr = std::unique_ptr<AVFilterInOut, InOutFree>;

std::string av_text(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

Result unsupported(std::string why) { return Result{Outcome::Unsupported, {}, std::move(why)}; }
Result no_picture() { return Result{Outcome::NoPicture, {}, {}}; }

// What tells the cache that a file changed: a rewritten file differs in its size or its
// modification time.
struct FileId {
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    bool operator==(const FileId&) const = default;
};

std::optional<FileId> file_id(const std::string& path) {
    auto info = platform::file_info(path);
    if (info.kind != platform::FileKind::Regular) return std::nullopt;
    return FileId{info.size, info.modified_ns};
}

// ffmpeg takes "name:" at the start of a path for a protocol ("http:", "pipe:") and "-" for
// standard input; such paths are left to ffmpeg itself. A drive letter ("C:\clip.mp4") is a
// file, as ffmpeg takes it where paths have drives.
bool plain_file_path(const std::string& path) {
    if (path.empty() || path == "-") return false;
    const bool drive = path.size() >= 2 && path[1] == ':' &&
                       ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'));
    if (drive) return true;
    static const char scheme_chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.";
    return path[std::strspn(path.c_str(), scheme_chars)] != ':';
}

// Containers whose seeking lands on the same keyframe whatever was read before; anything else
// is left to ffmpeg.
bool known_container(const char* name) {
    static const char* const names[] = {"mov,mp4,m4a,3gp,3g2,mj2", "matroska,webm", "avi"};
    for (const char* n : names)
        if (std::strcmp(name, n) == 0) return true;
    return false;
}

// ffmpeg's reading of a display matrix as degrees, 0 to 360.
double rotation_of(const int32_t* matrix) {
    double theta = 0;
    if (matrix) theta = -std::round(av_display_rotation_get(matrix));
    theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
    return theta;
}

// The filters ffmpeg puts in front for a display matrix ("autorotate").
std::string rotation_filters(const int32_t* m) {
    double theta = rotation_of(m);
    if (std::fabs(theta - 90) < 1.0) return m[3] > 0 ? "transpose=cclock_flip" : "transpose=clock";
    if (std::fabs(theta - 180) < 1.0) {
        std::string chain;
        if (m[0] < 0) chain = "hflip";
        if (m[4] < 0) chain += chain.empty() ? "vflip" : ",vflip";
        return chain;
    }
    if (std::fabs(theta - 270) < 1.0) return m[3] < 0 ? "transpose=clock_flip" : "transpose=cclock";
    if (std::fabs(theta) > 1.0) {
        // ffmpeg writes the angle with six decimals; written here without the locale.
        char buf[64];
        auto end = std::to_chars(buf, buf + sizeof buf, theta, std::chars_format::fixed, 6).ptr;
        return "rotate=" + std::string(buf, end) + "*PI/180";
    }
    if (m && m[4] < 0) return "vflip";
    return {};
}

// The encoder's pixel formats as ffmpeg offers them to the filters: mjpeg at the normal
// strictness takes only the full-range J formats.
std::string encoder_formats(const AVCodec* codec) {
    if (!codec) return "yuv420p"; // Format::Raw, for an encoder of raw yuv420p
    if (codec->id == AV_CODEC_ID_MJPEG) return "yuvj420p|yuvj422p|yuvj444p";
    std::string list;
    for (const AVPixelFormat* p = codec->pix_fmts; p && *p != AV_PIX_FMT_NONE; ++p) {
        if (!list.empty()) list += '|';
        list += av_get_pix_fmt_name(*p);
    }
    return list;
}

// The parameters a filter graph is built for; a frame that differs needs a new graph.
struct GraphKey {
    int width = 0, height = 0, format = -1;
    AVRational sar{0, 1};
    AVRational time_base{0, 1};
    AVRational frame_rate{0, 1};
    // The scaler keeps the last range it was told and takes an unspecified one for that: a
    // graph that converted a full-range frame would convert the next file's as full range.
    int range = AVCOL_RANGE_UNSPECIFIED;
    std::string chain;   // the filters before the format conversion
    Format output = Format::Jpeg;
    bool operator==(const GraphKey& o) const {
        return width == o.width && height == o.height && format == o.format && range == o.range &&
               sar.num == o.sar.num && sar.den == o.sar.den && time_base.num == o.time_base.num &&
               time_base.den == o.time_base.den && frame_rate.num == o.frame_rate.num &&
               frame_rate.den == o.frame_rate.den && chain == o.chain && output == o.output;
    }
};

// What encoding a decoded frame needs of its stream, so that it can run after the decoder has
// gone on to the next call.
struct StreamInfo {
    AVRational time_base{0, 1};
    AVRational frame_rate{0, 1};
    std::optional<std::array<int32_t, 9>> display_matrix;   // the stream's, for frames without one
    int bits_per_raw_sample = 0;
};

// A filter graph and the parameters it was built for.
struct Graph {
    GraphPtr graph;
    GraphKey key;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
};

} // namespace

// The frame a call answers is the one on screen at its time: the last frame whose
// presentation time is at or before the time plus half a millisecond (the commands' time
// text is rounded to milliseconds), or the first frame for a time before it; none once the
// time plus that half millisecond reaches the end of the video (the end of its last frame, or
// the stream's own duration when that lies later).
constexpr std::int64_t kRounding = AV_TIME_BASE / 2000;   // µs

// One open file and its video decoder. Used by one call at a time; the source's lock guards
// only who holds it.
class Decoder {
public:
    static std::unique_ptr<Decoder> open(const std::string& path, const Limits& limits, Result& failure);

    enum class Plan { UseKept, DecodeOn, Seek, NoPicture };
    // What a call for `target` (µs, the file's start time included) has to do; for UseKept,
    // which of the kept frames is the answer.
    Plan plan(std::int64_t target, std::size_t* kept = nullptr) const;

    // Puts a new reference to the frame on screen at `target` into `frame`, or says why there is none.
    Result position(std::int64_t target, Stats& counters, FramePtr& frame);

    std::int64_t start_time() const { return fmt_->start_time == AV_NOPTS_VALUE ? 0 : fmt_->start_time; }
    StreamInfo info() const {
        StreamInfo info = info_;
        // The decoder sets it from the stream's own headers as it decodes.
        info.bits_per_raw_sample = dec_->bits_per_raw_sample;
        return info;
    }
    // µs, the file's start time included: the newest frame decoded (where DecodeOn goes on from).
    std::int64_t newest() const {
        return kept_.empty() ? seek_target_ : av_rescale_q(kept_.back().pts, stream_->time_base, AV_TIME_BASE_Q);
    }

private:
    Decoder() = default;
    // Where a seek for frames up to `bound` (µs) goes: formats that seek by decoding time land
    // on a keyframe whose frames may come later, so 3/23 s earlier when some stream has B-frames.
    std::int64_t seek_point(std::int64_t bound) const {
        return dts_heuristic_ ? bound - 3 * AV_TIME_BASE / 23 : bound;
    }
    // µs to the stream's time base, rounded down: a frame time at or before the result in the
    // time base is at or before the µs time.
    std::int64_t in_stream(std::int64_t us) const {
        return av_rescale_q_rnd(us, AV_TIME_BASE_Q, stream_->time_base, AV_ROUND_DOWN);
    }
    // Seeks to the keyframe at or before `point` (µs), or to the file's first frame.
    bool seek(std::int64_t point, bool from_start);

    // Where the kept frames leave a call for frames up to `bound` (µs; `last`, the same in the
    // stream's time base): its answer among them (`index`), no picture, frames still to decode,
    // an answer before them (seek further back), or an answer that was sent to be skipped.
    enum class Found { Answer, NoPicture, Decode, Before, Skipped };
    Found resolve(std::int64_t bound, std::int64_t last, std::size_t& index) const;
    bool first_of_stream(const std::int64_t pts) const {
        return from_start_ || (first_pts_ != AV_NOPTS_VALUE && pts <= first_pts_);
    }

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
    std::int64_t first_pts_ = AV_NOPTS_VALUE;    // the stream's first frame, its time base
    std::int64_t stream_end_ = AV_NOPTS_VALUE;   // its start plus its duration, when known
    std::int64_t packets_end_ = AV_NOPTS_VALUE;  // the latest end of a packet read (time plus duration)
    std::int64_t step_in_stream_ = 0;            // one frame at the stream's rate, its time base

    // Where the decoder stands since its last seek.
    bool positioned_ = false;
    bool from_start_ = false;        // the seek went to the file's first frame
    bool ordered_ = true;            // output timestamps only ever grew
    bool sent_end_ = false;
    bool drained_ = false;
    std::int64_t seek_target_ = 0;   // µs, the target of the last seek
    // The newest frames out of the decoder, oldest first: calls that come a little out of
    // order (a read-ahead, overlapping draws) are answered from them instead of seeking back.
    struct Kept {
        FramePtr frame;
        std::int64_t pts;
    };
    std::deque<Kept> kept_;
    std::size_t kept_limit_ = 2;
    bool have_dropped_ = false;      // a frame came out before the oldest kept one
    std::int64_t read_dts_ = AV_NOPTS_VALUE;   // the latest packet read, stream time base
    std::int64_t read_pts_ = AV_NOPTS_VALUE;

    // A clip playing asks for every few frames: the frames between that nothing refers to
    // need not be decoded (a third of H.264's work with B-frames). While calls go on in steps,
    // the next call is taken to go on by at least half the smallest step of the current run,
    // and `may_go_undecoded` decides by that. The skipped frames are known by their packets'
    // times; a call whose answer is one of them seeks and ends the run, and after a few such
    // calls this decoder skips nothing more.
    bool may_skip_ = false;          // H.264 whose frames carry their packets' times
    std::int64_t frame_step_ = 0;    // µs, one frame at the stream's rate
    std::optional<std::int64_t> last_target_;
    int jumps_ = 0;                  // calls in a row that went on by more than a frame
    std::int64_t least_jump_ = 0;    // µs, the smallest of those steps
    int misses_ = 0;                 // calls that asked for a skipped frame
    std::set<std::int64_t> skipped_;   // times of packets sent to be skipped and not seen since
    std::set<std::int64_t> read_ahead_;   // times of packets read since the seek, after the newest frame out
};

std::unique_ptr<Decoder> Decoder::open(const std::string& path, const Limits& limits, Result& failure) {
    std::unique_ptr<Decoder> d(new Decoder());
    AVDictionary* options = nullptr;
    // Only the file itself: no playlist or reference inside it reaches out to anything else.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* raw = nullptr;
    std::string url = "file:" + path;
    int rc = avformat_open_input(&raw, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) {
        failure = unsupported("cannot open: " + av_text(rc));
        return nullptr;
    }
    d->fmt_.reset(raw);
    if (!known_container(raw->iformat->name)) {
        failure = unsupported(std::string("container ") + raw->iformat->name);
        return nullptr;
    }
    if ((rc = avformat_find_stream_info(raw, nullptr)) < 0) {
        failure = unsupported("no stream information: " + av_text(rc));
        return nullptr;
    }
    // ffmpeg's own choice of the video stream: the largest picture, new packets and the
    // default disposition counting; an attached picture hardly at all.
    std::int64_t best_score = 0;
    for (unsigned i = 0; i < raw->nb_streams; ++i) {
        AVStream* st = raw->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        std::int64_t score = static_cast<std::int64_t>(st->codecpar->width) * st->codecpar->height +
                             100000000 * !!(st->event_flags & AVSTREAM_EVENT_FLAG_NEW_PACKETS) +
                             5000000 * !!(st->disposition & AV_DISPOSITION_DEFAULT);
        if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) score = 1;
        if (score > best_score) {
            best_score = score;
            d->stream_index_ = static_cast<int>(i);
        }
    }
    if (d->stream_index_ < 0) {
        failure = no_picture();
        return nullptr;
    }
    d->stream_ = raw->streams[d->stream_index_];
    if (d->stream_->disposition & AV_DISPOSITION_ATTACHED_PIC) {
        failure = unsupported("attached picture");
        return nullptr;
    }
    for (unsigned i = 0; i < raw->nb_streams; ++i) {
        if (raw->streams[i]->codecpar->video_delay) d->dts_heuristic_ = true;
        if (static_cast<int>(i) != d->stream_index_) raw->streams[i]->discard = AVDISCARD_ALL;
    }
    if (raw->iformat->flags & AVFMT_SEEK_TO_PTS) d->dts_heuristic_ = false;

    const AVCodec* codec = avcodec_find_decoder(d->stream_->codecpar->codec_id);
    if (!codec) {
        failure = unsupported("no decoder");
        return nullptr;
    }
    d->dec_.reset(avcodec_alloc_context3(codec));
    if (!d->dec_ || avcodec_parameters_to_context(d->dec_.get(), d->stream_->codecpar) < 0) {
        failure = unsupported("decoder parameters");
        return nullptr;
    }
    d->dec_->pkt_timebase = d->stream_->time_base;
    d->dec_->thread_count = limits.decoder_threads;
    if ((rc = avcodec_open2(d->dec_.get(), codec, nullptr)) < 0) {
        failure = unsupported("cannot open the decoder: " + av_text(rc));
        return nullptr;
    }
    // The answer and the frame after it that shows it is the answer.
    d->kept_limit_ = std::max<std::size_t>(2, limits.kept_frames);
    d->info_.time_base = d->stream_->time_base;
    d->info_.frame_rate = av_guess_frame_rate(raw, d->stream_, nullptr);
    if (d->info_.frame_rate.num > 0 && d->info_.frame_rate.den > 0) {
        d->frame_step_ = av_rescale_q(1, av_inv_q(d->info_.frame_rate), AV_TIME_BASE_Q);
        d->step_in_stream_ = av_rescale_q(1, av_inv_q(d->info_.frame_rate), d->stream_->time_base);
        d->may_skip_ = codec->id == AV_CODEC_ID_H264 && d->frame_step_ > 0;
    }
    d->first_pts_ = d->stream_->start_time;
    if (d->stream_->start_time != AV_NOPTS_VALUE && d->stream_->duration != AV_NOPTS_VALUE && d->stream_->duration > 0)
        d->stream_end_ = d->stream_->start_time + d->stream_->duration;
    size_t matrix_size = 0;
    const uint8_t* matrix = av_stream_get_side_data(d->stream_, AV_PKT_DATA_DISPLAYMATRIX, &matrix_size);
    if (matrix && matrix_size >= 9 * sizeof(int32_t)) {
        std::array<int32_t, 9> m;
        std::memcpy(m.data(), matrix, sizeof m);
        d->info_.display_matrix = m;
    }
    d->packet_.reset(av_packet_alloc());
    d->incoming_.reset(av_frame_alloc());
    if (!d->packet_ || !d->incoming_) {
        failure = unsupported("out of memory");
        return nullptr;
    }
    return d;
}

Decoder::Found Decoder::resolve(std::int64_t bound, std::int64_t last, std::size_t& index) const {
    if (kept_.empty()) return drained_ && from_start_ ? Found::NoPicture : drained_ ? Found::Before : Found::Decode;
    // The newest kept frame at or before the time, and whether one after it came out.
    std::optional<std::size_t> best;
    bool after = false;
    for (std::size_t i = 0; i < kept_.size(); ++i) {
        if (kept_[i].pts > last) {
            after = true;
        } else if (!best || kept_[i].pts > kept_[*best].pts) {
            best = i;
        }
    }
    if (!best) {
        // The time lies before every kept frame: the first frame of the stream is the answer
        // for a time before it; otherwise the answer came earlier.
        if (!have_dropped_ && first_of_stream(kept_.front().pts)) {
            index = 0;
            return Found::Answer;
        }
        return Found::Before;
    }
    // Not known before a later frame comes out (or none can).
    if (!after && !drained_) return Found::Decode;
    // A frame sent to be skipped between it and the time would have been the answer.
    auto skipped = skipped_.upper_bound(kept_[*best].pts);
    if (skipped != skipped_.end() && *skipped <= last) return Found::Skipped;
    index = *best;
    if (after) return Found::Answer;
    // The last frame of the video, shown up to its end.
    std::int64_t end = packets_end_;
    if (stream_end_ != AV_NOPTS_VALUE && (end == AV_NOPTS_VALUE || stream_end_ > end)) end = stream_end_;
    if (end == AV_NOPTS_VALUE) end = kept_[*best].pts + std::max<std::int64_t>(1, step_in_stream_);
    return av_compare_ts(bound, AV_TIME_BASE_Q, end, stream_->time_base) < 0 ? Found::Answer : Found::NoPicture;
}

Decoder::Plan Decoder::plan(std::int64_t target, std::size_t* kept) const {
    if (!positioned_ || !ordered_) return Plan::Seek;
    const std::int64_t bound = target + kRounding;
    std::size_t index = 0;
    switch (resolve(bound, in_stream(bound), index)) {
    case Found::Answer:
        if (kept) *kept = index;
        return Plan::UseKept;
    case Found::NoPicture: return Plan::NoPicture;
    case Found::Before:
    case Found::Skipped: return Plan::Seek;
    case Found::Decode: break;
    }
    if (kept_.empty()) return Plan::Seek;
    // The answer lies ahead. A keyframe between where reading stands and the time: seeking
    // skips what lies before it.
    std::int64_t point = av_rescale_q(seek_point(bound), AV_TIME_BASE_Q, stream_->time_base);
    int found = av_index_search_timestamp(stream_, point, AVSEEK_FLAG_BACKWARD);
    const AVIndexEntry* entry = found >= 0 ? avformat_index_get_entry(stream_, found) : nullptr;
    const std::int64_t quarter = av_rescale_q(AV_TIME_BASE / 4, AV_TIME_BASE_Q, stream_->time_base);
    std::int64_t reached = read_dts_ != AV_NOPTS_VALUE ? read_dts_ : read_pts_;
    if (entry) return reached != AV_NOPTS_VALUE && entry->timestamp > reached + quarter ? Plan::Seek : Plan::DecodeOn;
    // No index to tell: decode on for up to two seconds.
    std::int64_t ahead = av_rescale_q(in_stream(bound) - kept_.back().pts, stream_->time_base, AV_TIME_BASE_Q);
    return ahead <= 2 * AV_TIME_BASE ? Plan::DecodeOn : Plan::Seek;
}

bool Decoder::seek(std::int64_t point, bool from_start) {
    avcodec_flush_buffers(dec_.get());
    positioned_ = false;
    kept_.clear();
    skipped_.clear();
    read_ahead_.clear();
    have_dropped_ = false;
    ordered_ = true;
    sent_end_ = drained_ = false;
    read_dts_ = read_pts_ = AV_NOPTS_VALUE;
    // A seek to the file's start lands on its first frame.
    if (from_start || point <= start_time()) {
        point = start_time();
        from_start = true;
    }
    if (avformat_seek_file(fmt_.get(), -1, INT64_MIN, point, point, 0) < 0) return false;
    seek_target_ = point;
    from_start_ = from_start;
    positioned_ = true;
    return true;
}

void Decoder::keep(FramePtr frame, std::int64_t pts) {
    if (!kept_.empty() && pts <= kept_.back().pts) ordered_ = false;
    kept_.push_back({std::move(frame), pts});
    if (kept_.size() > kept_limit_) {
        have_dropped_ = true;
        kept_.pop_front();
        // A call for a time before the oldest kept frame seeks anyway.
        skipped_.erase(skipped_.begin(), skipped_.lower_bound(kept_.front().pts));
    }
}

Decoder::Step Decoder::decode_until(std::int64_t last, std::optional<std::int64_t> skip_to, Stats& counters,
                                    std::string& why) {
    // Packets read from now on lie after every frame out so far.
    if (!kept_.empty()) read_ahead_.erase(read_ahead_.begin(), read_ahead_.upper_bound(kept_.back().pts));
    for (;;) {
        int rc = avcodec_receive_frame(dec_.get(), incoming_.get());
        if (rc == 0) {
            ++counters.decoded;
            std::int64_t pts = incoming_->best_effort_timestamp;
            if (pts == AV_NOPTS_VALUE) {
                // ffmpeg guesses such frames' times from its own bookkeeping; leave them to it.
                av_frame_unref(incoming_.get());
                ordered_ = false;
                why = "a frame without a time";
                return Step::Failed;
            }
            FramePtr frame(av_frame_alloc());
            if (!frame) {
                av_frame_unref(incoming_.get());
                ordered_ = false;   // a frame is missing from the kept ones: the next call seeks
                why = "out of memory";
                return Step::Failed;
            }
            // A frame whose time is not its packet's cannot be told apart from a skipped one.
            if (incoming_->pts != pts) may_skip_ = false;
            skipped_.erase(incoming_->pts);
            av_frame_move_ref(frame.get(), incoming_.get());
            // ffmpeg gives every frame the container's aspect ratio when it has one.
            if (stream_->sample_aspect_ratio.num) frame->sample_aspect_ratio = stream_->sample_aspect_ratio;
            keep(std::move(frame), pts);
            // Frames come out in the order of their times: every one up to the time is out.
            if (pts > last) return Step::Found;
            continue;
        }
        if (rc == AVERROR_EOF || (rc != AVERROR(EAGAIN) && sent_end_)) {
            drained_ = true;
            return Step::End;
        }
        // EAGAIN, or a damaged frame (ffmpeg reports it and goes on): feed the next packet.
        if (sent_end_) {
            drained_ = true;
            return Step::End;
        }
        rc = av_read_frame(fmt_.get(), packet_.get());
        if (rc < 0) {
            // The end of the file, or a read error, which ffmpeg takes for the end too.
            avcodec_send_packet(dec_.get(), nullptr);
            sent_end_ = true;
            continue;
        }
        if (packet_->stream_index != stream_index_) {
            av_packet_unref(packet_.get());
            continue;
        }
        if (packet_->dts != AV_NOPTS_VALUE) read_dts_ = packet_->dts;
        bool skip = false;
        if (packet_->pts != AV_NOPTS_VALUE) {
            read_pts_ = std::max(read_pts_ == AV_NOPTS_VALUE ? packet_->pts : read_pts_, packet_->pts);
            const std::int64_t end =
                packet_->pts + (packet_->duration > 0 ? packet_->duration : std::max<std::int64_t>(1, step_in_stream_));
            if (packets_end_ == AV_NOPTS_VALUE || end > packets_end_) packets_end_ = end;
            skip = may_skip_ && may_go_undecoded(packet_->pts, last, skip_to, read_ahead_, step_in_stream_);
            read_ahead_.insert(packet_->pts);
        }
        dec_->skip_frame = skip ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
        if (skip) skipped_.insert(packet_->pts);
        // Errors in the data are ffmpeg's to report and skip, as here.
        avcodec_send_packet(dec_.get(), packet_.get());
        av_packet_unref(packet_.get());
    }
}

static bool build_graph(Graph& g, const GraphKey& key, const AVCodec* codec, std::string& why) {
    g = Graph{};
    GraphPtr graph(avfilter_graph_alloc());
    if (!graph) return why = "out of memory", false;
    // ffmpeg's own scaler flags, for the scale filters it inserts and the user's.
    graph->scale_sws_opts = av_strdup("flags=bicubic");
    char args[256];
    std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", key.width,
                  key.height, key.format, key.time_base.num, key.time_base.den, key.sar.num, key.sar.den);
    std::string source_args = args;
    if (key.frame_rate.num && key.frame_rate.den)
        source_args += ":frame_rate=" + std::to_string(key.frame_rate.num) + "/" + std::to_string(key.frame_rate.den);
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    int rc = avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), "in", source_args.c_str(), nullptr,
                                          graph.get());
    if (rc >= 0) rc = avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph.get());
    if (rc < 0) return why = "filter set-up: " + av_text(rc), false;

    std::string chain = key.chain;
    if (!chain.empty()) chain += ',';
    chain += "format=" + encoder_formats(codec);
    InOutPtr outputs(avfilter_inout_alloc());
    InOutPtr inputs(avfilter_inout_alloc());
    if (!outputs || !inputs) return why = "out of memory", false;
    outputs->name = av_strdup("in");
    outputs->filter_ctx = source;
    outputs->pad_idx = 0;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink;
    inputs->pad_idx = 0;
    AVFilterInOut* in_raw = inputs.release();
    AVFilterInOut* out_raw = outputs.release();
    rc = avfilter_graph_parse_ptr(graph.get(), chain.c_str(), &in_raw, &out_raw, nullptr);
    inputs.reset(in_raw);
    outputs.reset(out_raw);
    if (rc < 0) return why = "filters " + chain + ": " + av_text(rc), false;
    if ((rc = avfilter_graph_config(graph.get(), nullptr)) < 0) return why = "filters " + chain + ": " + av_text(rc), false;
    g.graph = std::move(graph);
    g.key = key;
    g.source = source;
    g.sink = sink;
    return true;
}

static Result encode_picture(const Request& request, AVFrame* frame, const StreamInfo& info) {
    // Each thread that encodes keeps the graph it used last: the next picture mostly needs the same.
    // Raw frames taken beside the JPEGs keep one of their own.
    thread_local Graph kept_encoded, kept_raw;
    const bool raw = request.format == Format::Raw;
    Graph& kept = raw ? kept_raw : kept_encoded;
    std::string why;
    const AVCodec* codec = raw ? nullptr : avcodec_find_encoder(request.format == Format::Png ? AV_CODEC_ID_PNG : AV_CODEC_ID_MJPEG);
    if (!raw && !codec) return unsupported("no encoder");

    GraphKey key;
    key.width = frame->width;
    key.height = frame->height;
    key.format = frame->format;
    key.range = frame->color_range;
    key.sar = frame->sample_aspect_ratio.den ? frame->sample_aspect_ratio : AVRational{0, 1};
    const int32_t* matrix = nullptr;
    if (const AVFrameSideData* sd = av_frame_get_side_data(frame, AV_FRAME_DATA_DISPLAYMATRIX);
        sd && sd->size >= 9 * sizeof(int32_t))
        matrix = reinterpret_cast<const int32_t*>(sd->data);
    else if (info.display_matrix)
        matrix = info.display_matrix->data();
    key.chain = rotation_filters(matrix);
    if (request.scale_width) {
        if (!key.chain.empty()) key.chain += ',';
        key.chain += "scale=" + std::to_string(*request.scale_width) + ":-1";
    }
    key.time_base = info.time_base;
    key.frame_rate = info.frame_rate;
    key.output = request.format;
    if (!kept.graph || !(kept.key == key))
        if (!build_graph(kept, key, codec, why)) return unsupported(why);

    int rc = av_buffersrc_add_frame_flags(kept.source, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
    FramePtr filtered(av_frame_alloc());
    if (rc >= 0 && filtered) rc = av_buffersink_get_frame(kept.sink, filtered.get());
    if (rc < 0 || !filtered) {
        kept = Graph{};
        return unsupported("filtering: " + av_text(rc));
    }
    if (raw) return Result{Outcome::Picture, {}, {}, std::make_shared<RawFrame>(filtered.release())};

    // An encoder per picture, set up as ffmpeg sets up its output stream: its rate control
    // starts afresh for every picture, as ffmpeg's does for its one frame.
    CodecPtr enc(avcodec_alloc_context3(codec));
    if (!enc) return unsupported("out of memory");
    enc->width = filtered->width;
    enc->height = filtered->height;
    enc->pix_fmt = static_cast<AVPixelFormat>(filtered->format);
    enc->sample_aspect_ratio = av_buffersink_get_sample_aspect_ratio(kept.sink);
    AVRational rate = av_buffersink_get_frame_rate(kept.sink);
    if (!rate.num) rate = AVRational{25, 1};
    enc->framerate = rate;
    enc->time_base = av_inv_q(rate);
    enc->color_range = filtered->color_range;
    enc->color_primaries = filtered->color_primaries;
    enc->color_trc = filtered->color_trc;
    enc->colorspace = filtered->colorspace;
    enc->chroma_sample_location = filtered->chroma_location;
    if (const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(enc->pix_fmt))
        enc->bits_per_raw_sample = std::min(info.bits_per_raw_sample, desc->comp[0].depth);
    if (request.jpeg_quality) {
        enc->flags |= AV_CODEC_FLAG_QSCALE;
        enc->global_quality = FF_QP2LAMBDA * *request.jpeg_quality;
    }
    // One picture: mjpeg's slice threads pay for themselves (1080p: 19 ms against 25 with one
    // thread), png's frame threads do not (a pool of one per core set up for one frame: 175 ms
    // against 50). The bytes are the same either way.
    enc->thread_count = request.format == Format::Png ? 1 : 0;
    if ((rc = avcodec_open2(enc.get(), codec, nullptr)) < 0) return unsupported("cannot open the encoder: " + av_text(rc));

    filtered->pts = 0;
    filtered->pict_type = AV_PICTURE_TYPE_NONE;
    filtered->quality = enc->global_quality;
    rc = avcodec_send_frame(enc.get(), filtered.get());
    if (rc >= 0) rc = avcodec_send_frame(enc.get(), nullptr);
    if (rc < 0) return unsupported("encoding: " + av_text(rc));
    PacketPtr packet(av_packet_alloc());
    if (!packet) return unsupported("out of memory");
    rc = avcodec_receive_packet(enc.get(), packet.get());
    if (rc < 0) return unsupported("encoding: " + av_text(rc));
    Result result{Outcome::Picture, std::string(reinterpret_cast<const char*>(packet->data), packet->size), {}};
    return result;
}

Result Decoder::position(std::int64_t target, Stats& counters, FramePtr& frame) {
    const std::int64_t bound = target + kRounding;
    const std::int64_t last = in_stream(bound);
    // Skipping starts with the third call in a row that goes on by more than a frame and a half.
    const std::int64_t jump = last_target_ ? target - *last_target_ : 0;
    last_target_ = target;
    if (frame_step_ > 0 && 2 * jump >= 3 * frame_step_) {
        least_jump_ = jumps_ ? std::min(least_jump_, jump) : jump;
        ++jumps_;
    } else {
        jumps_ = 0;
    }
    // A call whose answer was skipped seeks for it and ends the run.
    bool missed = false;
    auto miss = [&] {
        if (missed) return;
        missed = true;
        jumps_ = 0;
        if (++misses_ >= 3) may_skip_ = false;
    };
    std::size_t index = 0;
    if (positioned_ && ordered_ && resolve(bound, last, index) == Found::Skipped) miss();
    auto skip_to = [&]() -> std::optional<std::int64_t> {
        if (jumps_ < 3 || !may_skip_) return std::nullopt;
        return in_stream(bound + least_jump_ / 2);
    };
    int befores = 0;   // seeks that landed after the answer
    auto seek_back = [&] {
        ++counters.seeks;
        // A keyframe found by its decoding time can show after the time: a second further back
        // passes the frames shown before it, and the file's start is the last resort.
        return seek(seek_point(bound) - (befores ? AV_TIME_BASE : 0), befores > 1);
    };
    const Plan step = plan(target);
    if (step == Plan::NoPicture) return no_picture();
    if (step == Plan::Seek && !seek_back()) return unsupported("seek failed");
    // At most: decode on, seek for a skipped answer, seek further back twice, decoding after each.
    for (int round = 0; round < 8; ++round) {
        switch (resolve(bound, last, index)) {
        case Found::Answer:
            frame.reset(av_frame_clone(kept_[index].frame.get()));
            if (!frame) return unsupported("out of memory");
            return Result{Outcome::Picture, {}, {}};
        case Found::NoPicture: return no_picture();
        case Found::Skipped:
            miss();
            if (!seek_back()) return unsupported("seek failed");
            break;
        case Found::Before:
            ++befores;
            if (!seek_back()) return unsupported("seek failed");
            break;
        case Found::Decode: {
            std::string why;
            if (decode_until(last, missed ? std::nullopt : skip_to(), counters, why) == Step::Failed)
                return unsupported(why);
            break;
        }
        }
    }
    return unsupported("no frame for the time");
}

// A place in the cache: a decoder, or a decoder being opened (null) by the call holding it.
struct Slot {
    std::unique_ptr<Decoder> decoder;
    std::string path;
    FileId id;
    bool busy = false;
    bool stale = false;          // the file changed while busy: closed when released
    std::int64_t busy_time = 0;  // µs, what the holding call asked for
    std::uint64_t last_use = 0;
    std::chrono::steady_clock::time_point used_at;
};

struct FrameSource::Impl {
    explicit Impl(Limits l) : limits(l) {}
    Limits limits;
    mutable std::mutex mutex;
    std::condition_variable released;
    std::list<Slot> slots;
    std::uint64_t clock = 0;
    Stats counters;
    // The calls choosing a decoder, by file: the earliest time goes first.
    std::multimap<std::string, std::int64_t> choosing;

    Slot* acquire(const std::string& path, const FileId& id, std::int64_t time, bool& fresh,
                  std::vector<std::unique_ptr<Decoder>>& closing);
    Slot& new_slot(const std::string& path, const FileId& id, bool& fresh) {
        Slot& slot = slots.emplace_back();
        slot.path = path;
        slot.id = id;
        fresh = true;
        return slot;
    }
    // Closes the decoders of a file that is gone.
    void forget(const std::string& path) {
        std::vector<std::unique_ptr<Decoder>> closing;
        std::lock_guard lock(mutex);
        for (auto it = slots.begin(); it != slots.end();) {
            if (it->path == path && !it->busy) {
                closing.push_back(std::move(it->decoder));
                it = slots.erase(it);
                continue;
            }
            if (it->path == path) it->stale = true;
            ++it;
        }
    }
    void erase(Slot* slot, std::vector<std::unique_ptr<Decoder>>& closing) {
        for (auto it = slots.begin(); it != slots.end(); ++it)
            if (&*it == slot) {
                closing.push_back(std::move(it->decoder));
                slots.erase(it);
                return;
            }
    }
};

// How far behind a busy decoder's time a call still waits for it: the decoder may keep the
// frame it needs.
constexpr std::int64_t kBehindBusy = AV_TIME_BASE / 4;

// Picks the decoder for a call:
// - the nearest idle one of the file that gets there without seeking, unless a call for an
//   earlier time it also gets to is choosing too: that one goes first, since a decoder only
//   goes forward (a read-ahead asks for many frames at once, and they must not leapfrog);
// - else, or when that one would decode on from further back than a busy one of the file
//   near the time stands, waits for the busy one: overlapping preview draws of a playing
//   clip ask for nearby times, and decoding on after it (or answering from the frames it
//   keeps) costs less than opening the file again or decoding the same frames twice;
// - else the file's least recently used idle decoder, which seeks: seeking costs less than
//   opening; unless it was in use within the last second, which means two clips
//   of the file are being shown at once: then a second decoder for the file, so that the two
//   do not make each other seek on every frame;
// - else a new decoder, while the file has fewer than max_per_file, closing the least recently
//   used idle decoder when the cache is full;
// - else waits for a decoder to come free.
Slot* FrameSource::Impl::acquire(const std::string& path, const FileId& id, std::int64_t time, bool& fresh,
                                 std::vector<std::unique_ptr<Decoder>>& closing) {
    std::unique_lock lock(mutex);
    const auto me = choosing.emplace(path, time);
    struct Leave {
        Impl& impl;
        decltype(me) entry;
        ~Leave() {
            impl.choosing.erase(entry);
            // A call that stood back for this one looks again.
            impl.released.notify_all();
        }
    } leave{*this, me};
    // Whether a call for an earlier time of the file could use this decoder as well.
    auto earlier_wants = [&](const Decoder& d) {
        const auto [from, to] = choosing.equal_range(path);
        for (auto it = from; it != to; ++it)
            if (it != me && it->second < time && d.plan(it->second + d.start_time()) != Decoder::Plan::Seek) return true;
        return false;
    };
    for (;;) {
        fresh = false;
        const auto now = std::chrono::steady_clock::now();
        Slot* ready = nullptr;
        std::int64_t ready_gap = 0;   // how far the ready one decodes on (0: it answers at once)
        std::int64_t busy_gap = 0;    // the least distance a busy one near the time stands at
        Slot* file_lru = nullptr;
        Slot* any_lru = nullptr;
        std::size_t of_file = 0;
        bool wait_for_busy = false;
        bool stood_back = false;
        for (auto it = slots.begin(); it != slots.end();) {
            Slot& s = *it;
            if (s.path == path && !(s.id == id)) {
                // The file changed since this decoder opened it.
                if (!s.busy) {
                    closing.push_back(std::move(s.decoder));
                    it = slots.erase(it);
                    continue;
                }
                s.stale = true;
            }
            if (!s.busy && (!any_lru || s.last_use < any_lru->last_use)) any_lru = &s;
            if (s.path == path && !s.stale) {
                ++of_file;
                if (s.busy) {
                    if (time >= s.busy_time - kBehindBusy && time - s.busy_time <= AV_TIME_BASE) {
                        busy_gap = wait_for_busy ? std::min(busy_gap, time - s.busy_time) : time - s.busy_time;
                        wait_for_busy = true;
                    }
                } else if (const Decoder::Plan plan = s.decoder->plan(time + s.decoder->start_time());
                           plan != Decoder::Plan::Seek) {
                    if (earlier_wants(*s.decoder)) {
                        stood_back = true;
                    } else {
                        // The nearest: one that answers at once, else the one furthest on.
                        const std::int64_t gap = plan == Decoder::Plan::DecodeOn
                                                     ? time + s.decoder->start_time() - s.decoder->newest()
                                                     : 0;
                        if (!ready || gap < ready_gap) {
                            ready = &s;
                            ready_gap = gap;
                        }
                    }
                } else if (!file_lru || s.last_use < file_lru->last_use) {
                    file_lru = &s;
                }
            }
            ++it;
        }
        const bool room_for_file = of_file < limits.max_per_file;
        // A busy decoder that will stand nearer the time than the idle one would decode on from
        // goes on instead: two decoders taking turns would each decode every frame.
        if (ready && ready_gap > 0 && wait_for_busy && busy_gap < ready_gap) ready = nullptr;
        Slot* chosen = ready;
        if (!chosen && (wait_for_busy || stood_back)) {
            released.wait(lock);
            continue;
        }
        if (!chosen && file_lru && now - file_lru->used_at > std::chrono::seconds(1)) chosen = file_lru;
        if (!chosen && room_for_file && slots.size() < limits.max_decoders) chosen = &new_slot(path, id, fresh);
        if (!chosen) chosen = file_lru;
        if (!chosen && room_for_file && any_lru) {
            erase(any_lru, closing);
            chosen = &new_slot(path, id, fresh);
        }
        if (!chosen) {
            released.wait(lock);
            continue;
        }
        chosen->busy = true;
        chosen->busy_time = time;
        chosen->last_use = ++clock;
        chosen->used_at = now;
        return chosen;
    }
}

FrameSource::FrameSource(Limits limits) : impl_(std::make_unique<Impl>(limits)) {
    // The libraries' own messages would go to the console; ffmpeg's went nowhere either.
    av_log_set_level(AV_LOG_QUIET);
}

FrameSource::~FrameSource() = default;

Result FrameSource::picture(const Request& request) {
    std::int64_t time = 0;
    if (av_parse_time(&time, request.time_text.c_str(), 1) < 0) return unsupported("time text");
    // Beyond any real file; keeps the sums below far from overflowing.
    if (time > (std::int64_t{1} << 52) || time < -(std::int64_t{1} << 52)) return unsupported("time out of range");
    if (!plain_file_path(request.path) || request.path.find('\0') != std::string::npos)
        return unsupported("not a plain file path");
    auto id = file_id(request.path);
    if (!id) {
        impl_->forget(request.path);
        return unsupported("not a regular file");
    }

    std::vector<std::unique_ptr<Decoder>> closing;
    bool fresh = false;
    Slot* slot = impl_->acquire(request.path, *id, time, fresh, closing);
    closing.clear();   // closed outside the lock: closing a file can take a moment

    Stats call;
    Result result;
    if (fresh) {
        auto decoder = Decoder::open(request.path, impl_->limits, result);
        std::lock_guard lock(impl_->mutex);
        if (decoder) {
            slot->decoder = std::move(decoder);
            ++impl_->counters.opened;
        } else {
            impl_->erase(slot, closing);
            impl_->released.notify_all();
            return result;
        }
    }
    Decoder* decoder = slot->decoder.get();
    FramePtr frame;
    result = decoder->position(time + decoder->start_time(), call, frame);
    const StreamInfo info = decoder->info();
    {
        std::lock_guard lock(impl_->mutex);
        impl_->counters.seeks += call.seeks;
        impl_->counters.decoded += call.decoded;
        slot->busy = false;
        slot->used_at = std::chrono::steady_clock::now(); // a slow decode is not "long unused"
        if (slot->stale) impl_->erase(slot, closing);
        impl_->released.notify_all();
    }
    closing.clear();
    // The decoder goes on with the next call while this one converts and encodes its frame.
    if (result.outcome != Outcome::Picture) return result;
    Result picture = encode_picture(request, frame.get(), info);
    if (request.with_raw && picture.outcome == Outcome::Picture && request.format != Format::Raw) {
        Request as_raw = request;
        as_raw.format = Format::Raw;
        picture.raw = encode_picture(as_raw, frame.get(), info).raw;
    }
    return picture;
}

Stats FrameSource::stats() const {
    std::lock_guard lock(impl_->mutex);
    Stats s = impl_->counters;
    s.open = 0;
    for (const Slot& slot : impl_->slots)
        if (slot.decoder) ++s.open;
    return s;
}

void FrameSource::close_idle() {
    std::vector<std::unique_ptr<Decoder>> closing;
    std::lock_guard lock(impl_->mutex);
    for (auto it = impl_->slots.begin(); it != impl_->slots.end();) {
        if (!it->busy) {
            closing.push_back(std::move(it->decoder));
            it = impl_->slots.erase(it);
        } else {
            ++it;
        }
    }
}

FrameSource& FrameSource::shared() {
    static FrameSource* source = new FrameSource();   // never destroyed: calls may still run at exit
    return *source;
}

} // namespace trimlark::frames
