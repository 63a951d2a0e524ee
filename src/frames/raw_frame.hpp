// Decoded pictures in yuv420p, for an encoder that reads raw video: a video's frame as the
// frame source decoded it (Format::Raw), or a PNG decoded and converted here.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

struct AVFrame;

namespace trimlark::frames {

class RawFrame {
public:
    // Takes the frame over.
    explicit RawFrame(AVFrame* frame);
    ~RawFrame();
    RawFrame(const RawFrame&) = delete;
    RawFrame& operator=(const RawFrame&) = delete;

    int width() const;
    int height() const;
    bool is_yuv420p() const;
    // A yuv420p picture as rawvideo (each plane's rows without padding), in as few pieces as the
    // planes' layout allows; stops at the first piece `write` refuses (returns false).
    bool write(const std::function<bool(std::string_view)>& write) const;

    const AVFrame* frame() const { return frame_; }

private:
    AVFrame* frame_;
};

// The picture converted to yuv420p at width x height as ffmpeg's `-vf scale=W:H -pix_fmt
// yuv420p` converts a frame (swscale, bicubic): the frame itself when it already is that.
// Null, with `why`, when the conversion fails.
std::shared_ptr<const RawFrame> to_yuv420p(std::shared_ptr<const RawFrame> picture, int width, int height, std::string& why);

// PNG bytes decoded by libavcodec's PNG decoder, in the PNG's own pixel format. Null, with `why`
// in libav's words, when they are no PNG.
std::shared_ptr<const RawFrame> decode_png(std::string_view png, std::string& why);

// decode_png, then to_yuv420p (width and height 0: the PNG's own size).
std::shared_ptr<const RawFrame> png_to_yuv420p(std::string_view png, int width, int height, std::string& why);

} // namespace trimlark::frames
