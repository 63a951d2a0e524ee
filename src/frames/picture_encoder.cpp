// The picture of a frame as the command line makes it.
//
// The frame goes through the display matrix's transpose/flip/rotate, the user's scale, and a
// format filter with the encoder's pixel formats (the J formats for mjpeg), with swscale's
// flags=bicubic, and into a freshly opened encoder with ffmpeg's settings. The same library
// calls are made as in ffmpeg's command line, so for the same frame the pixels and the bytes
// come out the same.
#include "frames/picture_encoder.hpp"
#include "frames/av_handles.hpp"
#include "frames/raw_frame.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace trimlark::frames {

namespace {

// ffmpeg's reading of a display matrix as degrees, 0 to 360.
double rotation_of(const int32_t* matrix) {
    double theta = 0;
    if (matrix) theta = -std::round(av_display_rotation_get(matrix));
    theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
    return theta;
}

} // namespace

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

namespace {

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

// A filter graph and the parameters it was built for.
struct Graph {
    GraphPtr graph;
    GraphKey key;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
};

bool build_graph(Graph& g, const GraphKey& key, const AVCodec* codec, std::string& why) {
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

} // namespace

Result encode_picture(const Request& request, AVFrame* frame, const StreamInfo& info) {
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
    Result result{Outcome::Picture, std::string(reinterpret_cast<const char*>(packet->data), packet->size), {}, {}};
    return result;
}

} // namespace trimlark::frames
