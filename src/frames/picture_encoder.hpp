// The command line's picture of a decoded frame: turned as the display matrix says, scaled,
// converted and encoded (JPEG or PNG) by the same library calls `ffmpeg -i <path> -frames:v 1
// [-vf scale=W:-1] [-q:v Q] <out.jpg|out.png>` makes, so the bytes are the ones ffmpeg writes.
#pragma once
#include "frames/frame_source.hpp"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace trimlark::frames {

// What encoding a decoded frame needs of its stream, so that it can run after the decoder has
// gone on to the next call.
struct StreamInfo {
    AVRational time_base{0, 1};
    AVRational frame_rate{0, 1};
    std::optional<std::array<int32_t, 9>> display_matrix;   // the stream's, for frames without one
    int bits_per_raw_sample = 0;
};

// The filters ffmpeg puts in front for a display matrix ("autorotate"); none for null.
std::string rotation_filters(const int32_t* matrix);

// The picture of `frame` the request asks for. Each thread keeps the filter graph it used last.
Result encode_picture(const Request& request, AVFrame* frame, const StreamInfo& info);

} // namespace trimlark::frames
