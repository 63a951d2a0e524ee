// The encoder an export's frames are fed to as they arrive: frame 0 starts one ffmpeg for the
// project folder, reading raw yuv420p frames of frame 0's size on its standard input and writing
// the silent video (frames are converted here as ffmpeg would convert them; a video's decoded
// frame goes in as it is when it has that size and format); each frame
// is written to it in frame order (one that comes early waits for those before it) by a thread
// of the encoder's own, a few frames ahead of it at most; the assembly has its input closed once
// those are written and waits for its end. Frames cross once, and nothing is decoded again at
// the end.
#pragma once
#include "media/export_paths.hpp"
#include "platform/process.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace trimlark::frames {
class RawFrame;
}

namespace trimlark::media {


// What became of a frame handed to the encoder.
struct FeedResult {
    enum class Kind {
        Taken,     // in line for the encoder (or let go by an abort)
        NoEncoder, // no export of this project is running: its frame 0 never came
        Failed,    // the encoder has failed: `failure` says how, as the assembly would
        Refused,   // the frame cannot be converted (`failure` says why): nothing was taken
    } kind = Kind::Taken;
    std::string failure;
};

// Hands frame `index` (a decoded picture, converted here to the encoder's size and yuv420p) to
// the project's encoder; frame 0 starts a new one, ending any encoder an earlier export left. Once the encoder has failed, every frame is answered with
// its failure, so the export stops at once rather than at the assembly.
FeedResult feed_export_frame(const ExportPaths& paths, std::uint32_t index, std::shared_ptr<const frames::RawFrame> frame);

struct StreamEnd {
    bool started = false;
    std::string start_error;
    double fps = 0;       // the rate the encoder was given
    std::uint32_t width = 0, height = 0; // the size of its frames
    std::uint32_t frames = 0;            // frames written to it
};

// How an encoder ended.
struct EncoderRun {
    std::optional<int> exit_code; // none when a signal ended it
    std::string err;              // each line of standard error followed by "\n"
};

// The project's encoder, if frames were fed to one since its last assembly, with its input
// closed. None when there is no encoder.
struct TakenStream {
    std::shared_ptr<platform::Child> child; // null when it could not be started
    StreamEnd end;
    std::function<EncoderRun()> wait; // blocks until the encoder has ended
};
std::optional<TakenStream> take_export_stream(const ExportPaths& paths);

// Stops every encoder that still waits for frames (an abort, or the page that sent them is
// gone); true when one ran. Its partial video is removed.
bool stop_export_streams();

// Whether an export's encoder waits for frames.
bool export_streams_running();

} // namespace trimlark::media
