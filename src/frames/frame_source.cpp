// The frame source: which requests it answers, and the pool, decoder and picture encoder that
// answer them.
//
// The time is read as a duration (av_parse_time), the decoder pool finds the frame on screen
// then in a decoder of the file (decoder.hpp, decoder_pool.hpp), and the picture encoder makes
// the command line's picture of it once the decoder is free again (picture_encoder.hpp).
#include "frames/frame_source.hpp"
#include "frames/av_handles.hpp"
#include "frames/decoder_pool.hpp"
#include "frames/picture_encoder.hpp"
#include "platform/files.hpp"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/parseutils.h>
}

#include <cstring>

namespace trimlark::frames {

namespace {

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

} // namespace

struct FrameSource::Impl {
    explicit Impl(Limits limits) : pool(limits) {}
    DecoderPool pool;
};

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
        impl_->pool.forget(request.path);
        return unsupported("not a regular file");
    }
    FramePtr frame;
    StreamInfo info;
    Result result = impl_->pool.position(request.path, *id, time, frame, info);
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

Stats FrameSource::stats() const { return impl_->pool.stats(); }

void FrameSource::close_idle() { impl_->pool.close_idle(); }

FrameSource& FrameSource::shared() {
    static FrameSource* source = new FrameSource();   // never destroyed: calls may still run at exit
    return *source;
}

} // namespace trimlark::frames
