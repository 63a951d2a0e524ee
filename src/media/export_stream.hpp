// The encoder an export's frames are fed to as they arrive: frame 0 starts one ffmpeg for the
// project folder, reading PNGs on its standard input and writing the silent video; each frame
// is written to it in frame order (one that comes early waits for those before it) by a thread
// of the encoder's own, a few frames ahead of it at most; the assembly has its input closed once
// those are written and waits for its end. Frames cross once, and nothing is decoded again at
// the end.
#pragma once
#include "media/export_paths.hpp"
#include "platform/process.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace trimlark::media {

// Hands frame `index` (PNG bytes) to the project's encoder; frame 0 starts a new one, ending
// any encoder an earlier export left. A frame whose encoder has already failed is dropped: the
// assembly reports that failure with ffmpeg's own text.
void feed_export_frame(const ExportPaths& paths, std::uint32_t index, std::string png);

struct StreamEnd {
    bool started = false;
    std::string start_error;
    double fps = 0;       // the rate the encoder was given
    std::uint32_t width = 0, height = 0; // the size of its frames
    std::uint32_t frames = 0;            // frames written to it
};

// The project's encoder, if frames were fed to one since its last assembly, with its input
// closed: the caller reads its end from child->events(). None when there is no encoder.
struct TakenStream {
    std::shared_ptr<platform::Child> child; // null when it could not be started
    StreamEnd end;
};
std::optional<TakenStream> take_export_stream(const ExportPaths& paths);

// Stops every encoder (an abort); true when one ran. Its partial video is removed.
bool stop_export_streams();

} // namespace trimlark::media
