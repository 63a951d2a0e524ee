// The decoder: open, plan, seek, decode forward.
//
// - A seek goes to the keyframe at or before the call's bound, 3/23 s earlier for formats that
//   seek by decoding time when some stream has B-frames, as ffmpeg does.
// - The answer is known once a frame after the bound comes out or the decoder is drained.
#include "frames/decoder.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <array>
#include <cstring>

namespace trimlark::frames {

namespace {

// Containers whose seeking lands on the same keyframe whatever was read before; anything else
// is left to ffmpeg.
bool known_container(const char* name) {
    static const char* const names[] = {"mov,mp4,m4a,3gp,3g2,mj2", "matroska,webm", "avi"};
    for (const char* n : names)
        if (std::strcmp(name, n) == 0) return true;
    return false;
}

} // namespace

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
        const std::int64_t frame_step = av_rescale_q(1, av_inv_q(d->info_.frame_rate), AV_TIME_BASE_Q);
        d->at_.step = av_rescale_q(1, av_inv_q(d->info_.frame_rate), d->stream_->time_base);
        // H.264 whose frames carry their packets' times.
        d->run_ = SkipRun(frame_step, codec->id == AV_CODEC_ID_H264 && frame_step > 0);
    }
    if (d->stream_->start_time != AV_NOPTS_VALUE) d->at_.first = d->stream_->start_time;
    if (d->stream_->start_time != AV_NOPTS_VALUE && d->stream_->duration != AV_NOPTS_VALUE && d->stream_->duration > 0)
        d->at_.stream_end = d->stream_->start_time + d->stream_->duration;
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

std::int64_t Decoder::start_time() const { return fmt_->start_time == AV_NOPTS_VALUE ? 0 : fmt_->start_time; }

StreamInfo Decoder::info() const {
    StreamInfo info = info_;
    // The decoder sets it from the stream's own headers as it decodes.
    info.bits_per_raw_sample = dec_->bits_per_raw_sample;
    return info;
}

std::int64_t Decoder::newest() const {
    return at_.kept.empty() ? seek_target_ : av_rescale_q(at_.kept.back(), stream_->time_base, AV_TIME_BASE_Q);
}

std::int64_t Decoder::in_stream(std::int64_t us) const {
    return av_rescale_q_rnd(us, AV_TIME_BASE_Q, stream_->time_base, AV_ROUND_DOWN);
}

Plan Decoder::plan(std::int64_t target) const {
    const std::int64_t bound = target + kRounding;
    const std::int64_t last = in_stream(bound);
    return plan_call(at_, last, [&] {
        Road road;
        const std::int64_t point = av_rescale_q(seek_point(bound, dts_heuristic_), AV_TIME_BASE_Q, stream_->time_base);
        const int found = av_index_search_timestamp(stream_, point, AVSEEK_FLAG_BACKWARD);
        if (const AVIndexEntry* entry = found >= 0 ? avformat_index_get_entry(stream_, found) : nullptr)
            road.keyframe = entry->timestamp;
        road.quarter = av_rescale_q(AV_TIME_BASE / 4, AV_TIME_BASE_Q, stream_->time_base);
        road.ahead_us = av_rescale_q(last - at_.kept.back(), stream_->time_base, AV_TIME_BASE_Q);
        return road;
    });
}

std::optional<std::int64_t> Decoder::reach(std::int64_t time) const {
    const std::int64_t target = time + start_time();
    switch (plan(target)) {
    case Plan::Seek: return std::nullopt;
    case Plan::DecodeOn: return target - newest();
    case Plan::UseKept:
    case Plan::NoPicture: break;
    }
    return 0;
}

bool Decoder::seek(const SeekTo& to) {
    avcodec_flush_buffers(dec_.get());
    at_.clear();
    kept_.clear();
    read_ahead_.clear();
    sent_end_ = false;
    if (avformat_seek_file(fmt_.get(), -1, INT64_MIN, to.point, to.point, 0) < 0) return false;
    seek_target_ = to.point;
    at_.positioned = true;
    at_.from_start = to.from_start;
    return true;
}

void Decoder::keep(FramePtr frame, std::int64_t pts) {
    kept_.push_back(std::move(frame));
    if (at_.keep(pts, kept_limit_)) kept_.pop_front();
}

Decoder::Step Decoder::decode_until(std::int64_t last, std::optional<std::int64_t> skip_to, Stats& counters,
                                    std::string& why) {
    // Packets read from now on lie after every frame out so far.
    if (!at_.kept.empty()) read_ahead_.erase(read_ahead_.begin(), read_ahead_.upper_bound(at_.kept.back()));
    for (;;) {
        int rc = avcodec_receive_frame(dec_.get(), incoming_.get());
        if (rc == 0) {
            ++counters.decoded;
            std::int64_t pts = incoming_->best_effort_timestamp;
            if (pts == AV_NOPTS_VALUE) {
                // ffmpeg guesses such frames' times from its own bookkeeping; leave them to it.
                av_frame_unref(incoming_.get());
                at_.ordered = false;
                why = "a frame without a time";
                return Step::Failed;
            }
            FramePtr frame(av_frame_alloc());
            if (!frame) {
                av_frame_unref(incoming_.get());
                at_.ordered = false;   // a frame is missing from the kept ones: the next call seeks
                why = "out of memory";
                return Step::Failed;
            }
            // A frame whose time is not its packet's cannot be told apart from a skipped one.
            if (incoming_->pts != pts) run_.stop();
            at_.skipped.erase(incoming_->pts);
            av_frame_move_ref(frame.get(), incoming_.get());
            // ffmpeg gives every frame the container's aspect ratio when it has one.
            if (stream_->sample_aspect_ratio.num) frame->sample_aspect_ratio = stream_->sample_aspect_ratio;
            keep(std::move(frame), pts);
            // Frames come out in the order of their times: every one up to the time is out.
            if (pts > last) return Step::Found;
            continue;
        }
        if (rc == AVERROR_EOF || (rc != AVERROR(EAGAIN) && sent_end_)) {
            at_.drained = true;
            return Step::End;
        }
        // EAGAIN, or a damaged frame (ffmpeg reports it and goes on): feed the next packet.
        if (sent_end_) {
            at_.drained = true;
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
        if (packet_->dts != AV_NOPTS_VALUE) at_.read_dts = packet_->dts;
        bool skip = false;
        if (packet_->pts != AV_NOPTS_VALUE) {
            at_.read_pts = at_.read_pts ? std::max(*at_.read_pts, packet_->pts) : packet_->pts;
            const std::int64_t end =
                packet_->pts + (packet_->duration > 0 ? packet_->duration : std::max<std::int64_t>(1, at_.step));
            if (!at_.packets_end || end > *at_.packets_end) at_.packets_end = end;
            skip = run_.may_skip() && may_go_undecoded(packet_->pts, last, skip_to, read_ahead_, at_.step);
            read_ahead_.insert(packet_->pts);
        }
        dec_->skip_frame = skip ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
        if (skip) at_.skipped.insert(packet_->pts);
        // Errors in the data are ffmpeg's to report and skip, as here.
        avcodec_send_packet(dec_.get(), packet_.get());
        av_packet_unref(packet_.get());
    }
}

Result Decoder::position(std::int64_t target, Stats& counters, FramePtr& frame) {
    const std::int64_t bound = target + kRounding;
    const std::int64_t last = in_stream(bound);
    run_.call(target);
    // A call whose answer was skipped seeks for it and ends the run.
    bool missed = false;
    auto miss = [&] {
        if (missed) return;
        missed = true;
        run_.missed();
    };
    std::size_t index = 0;
    if (at_.positioned && at_.ordered && find_answer(at_, last, index) == Found::Skipped) miss();
    auto skip_to = [&]() -> std::optional<std::int64_t> {
        if (missed) return std::nullopt;
        const auto to = run_.skip_to(bound);
        if (!to) return std::nullopt;
        return in_stream(*to);
    };
    int befores = 0;   // seeks that landed after the answer
    auto seek_back = [&] {
        ++counters.seeks;
        return seek(seek_for(bound, start_time(), dts_heuristic_, befores));
    };
    const Plan step = plan(target);
    if (step == Plan::NoPicture) return no_picture();
    if (step == Plan::Seek && !seek_back()) return unsupported("seek failed");
    // At most: decode on, seek for a skipped answer, seek further back twice, decoding after each.
    for (int round = 0; round < 8; ++round) {
        switch (find_answer(at_, last, index)) {
        case Found::Answer:
            frame.reset(av_frame_clone(kept_[index].get()));
            if (!frame) return unsupported("out of memory");
            return Result{Outcome::Picture, {}, {}, {}};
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
            if (decode_until(last, skip_to(), counters, why) == Step::Failed) return unsupported(why);
            break;
        }
        }
    }
    return unsupported("no frame for the time");
}

} // namespace trimlark::frames
