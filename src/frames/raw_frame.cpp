// Decoded pictures for an encoder reading raw yuv420p. The conversions are the ones ffmpeg's
// command line sets up for `-vf scale=W:H -pix_fmt yuv420p`: a scale filter with swscale's
// flags=bicubic, then the format, so a frame converted here is the frame ffmpeg would encode.
#include "frames/raw_frame.hpp"

#include "frames/av_handles.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/avutil.h>
#include <libavutil/pixdesc.h>
}

#include <cstdio>
#include <cstring>
#include <vector>

namespace trimlark::frames {

namespace {

// A scale graph for frames of one size and format; rebuilt when they change.
struct Scaler {
    // Owns the filters as well: `source` and `sink` point into this graph and dangle once it is
    // reset, so they are used only after `fits` or `build` has returned true.
    GraphPtr graph;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    int in_w = 0, in_h = 0, in_format = -1, in_range = -1, out_w = 0, out_h = 0;

    // The graph is tested first, so after a failed build or conversion, which resets it, nothing
    // fits and the next frame builds a new one.
    bool fits(const AVFrame* f, int w, int h) const {
        return graph && in_w == f->width && in_h == f->height && in_format == f->format && in_range == f->color_range &&
               out_w == w && out_h == h;
    }

    // On failure leaves no graph and sets `why`; the sizes and format are recorded only at the
    // end, once the graph is configured.
    bool build(const AVFrame* f, int w, int h, std::string& why) {
        graph.reset(avfilter_graph_alloc());
        source = sink = nullptr;
        if (!graph) return why = "out of memory", false;
        // The graph frees this string with itself, so it has to be a copy from libav's own
        // allocator, not the literal.
        graph->scale_sws_opts = av_strdup("flags=bicubic");
        // A zero denominator would be no ratio at all; 0/1 is libav's way of saying the aspect is
        // unknown.
        const AVRational sar = f->sample_aspect_ratio.den ? f->sample_aspect_ratio : AVRational{0, 1};
        char args[256];
        std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=1/25:pixel_aspect=%d/%d", f->width,
                      f->height, f->format, sar.num, sar.den);
        // From here on each step runs only if the one before succeeded, so the single check at the
        // end reports the first failure.
        int rc = avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), "in", args, nullptr, graph.get());
        if (rc >= 0)
            rc = avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph.get());
        AVFilterContext* scale = nullptr;
        AVFilterContext* format = nullptr;
        const std::string size = "w=" + std::to_string(w) + ":h=" + std::to_string(h);
        if (rc >= 0)
            rc = avfilter_graph_create_filter(&scale, avfilter_get_by_name("scale"), "scale", size.c_str(), nullptr, graph.get());
        if (rc >= 0)
            rc = avfilter_graph_create_filter(&format, avfilter_get_by_name("format"), "format", "pix_fmts=yuv420p", nullptr,
                                              graph.get());
        if (rc >= 0) rc = avfilter_link(source, 0, scale, 0);
        if (rc >= 0) rc = avfilter_link(scale, 0, format, 0);
        if (rc >= 0) rc = avfilter_link(format, 0, sink, 0);
        if (rc >= 0) rc = avfilter_graph_config(graph.get(), nullptr);
        if (rc < 0) {
            graph.reset();
            return why = "scaling: " + av_text(rc), false;
        }
        in_w = f->width;
        in_h = f->height;
        in_format = f->format;
        in_range = f->color_range;
        out_w = w;
        out_h = h;
        return true;
    }
};

} // namespace

// `frame` may be null, as in decode_png when allocation fails: the destructor copes with that, the
// accessors and `write` do not.
RawFrame::RawFrame(AVFrame* frame) : frame_(frame) {}
RawFrame::~RawFrame() { av_frame_free(&frame_); }

int RawFrame::width() const { return frame_->width; }
int RawFrame::height() const { return frame_->height; }
bool RawFrame::is_yuv420p() const { return frame_->format == AV_PIX_FMT_YUV420P; }

bool RawFrame::write(const std::function<bool(std::string_view)>& write) const {
    // Chroma planes are halved rounding up, so an odd edge keeps its samples: 5x3 has luma 5x3 and
    // two chroma planes of 3x2.
    const int w[3] = {frame_->width, (frame_->width + 1) / 2, (frame_->width + 1) / 2};
    const int h[3] = {frame_->height, (frame_->height + 1) / 2, (frame_->height + 1) / 2};
    bool padded = false;
    for (int p = 0; p < 3; ++p) padded |= frame_->linesize[p] != w[p];
    if (!padded) {
        for (int p = 0; p < 3; ++p)
            if (!write({reinterpret_cast<const char*>(frame_->data[p]), std::size_t(w[p]) * h[p]})) return false;
        return true;
    }
    // Rows one by one would be thousands of writes: packed into one piece instead.
    thread_local std::vector<char> packed;
    // For 5x3 this is 15 + 2 * 6 = 27 bytes. The buffer stays with the thread, so later frames of
    // the same size allocate nothing.
    packed.resize(std::size_t(w[0]) * h[0] + 2 * std::size_t(w[1]) * h[1]);
    char* at = packed.data();
    // `at` advances by the row's width while the source advances by its linesize, which drops the
    // padding. The signed offset also follows a negative linesize.
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < h[p]; ++y, at += w[p]) std::memcpy(at, frame_->data[p] + std::ptrdiff_t(y) * frame_->linesize[p], w[p]);
    // The view points into the thread's buffer, which the next padded picture written on this
    // thread overwrites.
    return write({packed.data(), packed.size()});
}

std::shared_ptr<const RawFrame> to_yuv420p(std::shared_ptr<const RawFrame> picture, int width, int height, std::string& why) {
    const AVFrame* in = picture->frame();
    // One missing dimension discards both: 640 x 0 gives the picture's own size, not a height in
    // proportion.
    if (width <= 0 || height <= 0) {
        width = in->width;
        height = in->height;
    }
    if (in->format == AV_PIX_FMT_YUV420P && in->width == width && in->height == height) return picture;
    // Each thread keeps its graph: an export's frames mostly share size and format.
    thread_local Scaler scaler;
    if (!scaler.fits(in, width, height) && !scaler.build(in, width, height, why)) return nullptr;
    AVFrame* out = av_frame_alloc();
    if (!out) return why = "out of memory", nullptr;
    // The picture is shared and const: with KEEP_REF the graph takes a reference of its own and
    // leaves the caller's frame as it was, which is what makes the const_cast tenable.
    int rc = av_buffersrc_add_frame_flags(scaler.source, const_cast<AVFrame*>(in), AV_BUFFERSRC_FLAG_KEEP_REF);
    if (rc >= 0) rc = av_buffersink_get_frame(scaler.sink, out);
    // No RawFrame owns `out` yet, so it is freed by hand. The graph goes too, since it may still
    // hold this frame and would hand it to a later call.
    if (rc < 0) {
        av_frame_free(&out);
        scaler.graph.reset();
        return why = "scaling: " + av_text(rc), nullptr;
    }
    return std::make_shared<RawFrame>(out);
}

std::shared_ptr<const RawFrame> decode_png(std::string_view png, std::string& why) {
    // The libraries' own messages would go to the console, as the frame source keeps them from.
    static const bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
    (void)quiet;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_PNG);
    if (!codec) return why = "no PNG decoder", nullptr;
    // An empty packet would be read as the end of the input.
    if (png.empty()) return why = av_text(AVERROR_INVALIDDATA), nullptr;
    CodecPtr dec(avcodec_alloc_context3(codec));
    PacketPtr packet(av_packet_alloc());
    AVFrame* frame = av_frame_alloc();
    // Wrapped before the checks, so every return below frees the frame.
    auto picture = std::make_shared<RawFrame>(frame);
    if (!dec || !packet || !frame) return why = "out of memory", nullptr;
    dec->thread_count = 1;
    int rc = avcodec_open2(dec.get(), codec, nullptr);
    // The decoder reads up to its padding past the end.
    std::vector<std::uint8_t> bytes(png.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memcpy(bytes.data(), png.data(), png.size());
    // The packet only borrows `bytes`: it has no buffer reference, so freeing it leaves the
    // vector's memory alone.
    packet->data = bytes.data();
    packet->size = static_cast<int>(png.size());
    if (rc >= 0) rc = avcodec_send_packet(dec.get(), packet.get());
    // The null packet marks the end of the input, so the decoder gives up its picture or an error
    // instead of asking for more data.
    if (rc >= 0) rc = avcodec_send_packet(dec.get(), nullptr);
    if (rc >= 0) rc = avcodec_receive_frame(dec.get(), frame);
    if (rc < 0) return why = av_text(rc), nullptr;
    return picture;
}

std::shared_ptr<const RawFrame> png_to_yuv420p(std::string_view png, int width, int height, std::string& why) {
    auto picture = decode_png(png, why);
    return picture ? to_yuv420p(std::move(picture), width, height, why) : nullptr;
}

} // namespace trimlark::frames
