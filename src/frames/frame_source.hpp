// Single pictures of video files from decoders kept open between calls.
//
//   frames::FrameSource& source = frames::FrameSource::shared();
//   frames::Result r = source.picture({"/p/videos/clip.mp4", "1.234"});
//   switch (r.outcome) {
//   case frames::Outcome::Picture:     use r.bytes (a JPEG, or a PNG for Format::Png)
//   case frames::Outcome::NoPicture:   no picture: a time past the end, a file without a
//                                      picture stream
//   case frames::Outcome::Unsupported: run ffmpeg itself (r.reason says why, for logs)
//   }
//
// The picture is the frame on screen at the time: the last frame whose presentation time is
// at or before the time (plus the file's start time) plus half a millisecond, which the
// commands' three-decimal time text may have rounded off; the first frame for a time before
// it; none once that reaches the end of the video (its last frame's end, or the stream's
// duration when later). It is turned as the file's display matrix says, and converted and
// encoded by the same library code `ffmpeg -i <path> -frames:v 1 [-vf scale=W:-1] [-q:v Q]
// <out.jpg|out.png>` uses, so the bytes are the ones ffmpeg writes for that frame.
//
// Decoders stay open per file (at most `max_decoders` in all, `max_per_file` per file; the
// least recently used idle one is closed first when another is needed) and are closed when
// the file's size or modification time changes. A later time within the current
// keyframe interval is reached by decoding on, a time among the last few frames decoded is
// answered from them, and anything else seeks. Safe to call from many threads: a decoder
// serves one call at a time, calls for one file get it in the order of their times, a call
// that asks for a time near a busy decoder's waits for it rather than opening the file again,
// and the conversion and encoding of a picture run after the decoder is free again.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace trimlark::frames {

class RawFrame; // frames/raw_frame.hpp

// Raw: no encoding, the frame itself (turned and scaled as the others) in yuv420p, in `Result::raw`.
enum class Format { Jpeg, Png, Raw };

struct Request {
    Request(std::string path_, std::string time_text_, Format format_ = Format::Jpeg)
        : path(std::move(path_)), time_text(std::move(time_text_)), format(format_) {}
    std::string path;
    std::string time_text;                      // read as ffmpeg reads a duration: "1.234", "2.5"
    Format format;
    std::optional<std::uint32_t> scale_width;   // -vf scale=W:-1
    std::optional<int> jpeg_quality;            // -q:v
    bool with_raw = false;                      // the picture's frame as Format::Raw, too
};

enum class Outcome { Picture, NoPicture, Unsupported };

struct Result {
    Outcome outcome = Outcome::Unsupported;
    std::string bytes;    // the encoded picture
    std::string reason;   // why Unsupported, for diagnostics only
    std::shared_ptr<const RawFrame> raw;   // Format::Raw, or with_raw
};

struct Limits {
    std::size_t max_decoders = 8;
    std::size_t max_per_file = 2;
    // Frame threads per decoder (0: one per core, as ffmpeg runs). Four keep a seek quick
    // while a 1080p H.264 decoder holds about 55 MB instead of 90 with eight cores.
    int decoder_threads = 4;
    // Frames each decoder keeps after decoding them, so that calls a few frames out of order
    // need no seek back (a 1080p frame holds about 3 MB).
    std::size_t kept_frames = 6;
};

// Counters for tests and benchmarks.
struct Stats {
    std::size_t open = 0;      // decoders open now
    std::size_t opened = 0;    // files opened since start
    std::size_t seeks = 0;
    std::size_t decoded = 0;   // frames taken out of decoders
};

class FrameSource {
public:
    explicit FrameSource(Limits limits = {});
    ~FrameSource();
    FrameSource(const FrameSource&) = delete;
    FrameSource& operator=(const FrameSource&) = delete;

    Result picture(const Request& request);

    Stats stats() const;
    // Closes every idle decoder.
    void close_idle();

    // The one the commands share, for the whole process.
    static FrameSource& shared();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace trimlark::frames
