// Owning handles for the libraries' objects, and the results the frame source's parts share.
#pragma once
#include "frames/frame_source.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include <memory>
#include <string>

namespace trimlark::frames {

// Closes the input as well as freeing the context. The library call nulls the pointer it is given,
// which here is just the operator's own parameter.
struct FormatClose {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
// Drops this frame's references to its buffers; a clone made with av_frame_clone holds its own and
// stays usable.
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
// Frees the filters inside the graph too, so raw pointers to them end with it.
struct GraphFree {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};
// Frees the whole linked list, not just its first entry.
struct InOutFree {
    void operator()(AVFilterInOut* io) const { avfilter_inout_free(&io); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatClose>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using GraphPtr = std::unique_ptr<AVFilterGraph, GraphFree>;
using InOutPtr = std::unique_ptr<AVFilterInOut, InOutFree>;

inline std::string av_text(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

// Result is filled by position, so this depends on the order of its members.
inline Result unsupported(std::string why) { return Result{Outcome::Unsupported, {}, std::move(why), {}}; }
inline Result no_picture() { return Result{Outcome::NoPicture, {}, {}, {}}; }

} // namespace trimlark::frames
