// Video frames an export names instead of sending their pictures: while an export's encoder
// waits for frames, the frames get_video_frame answers are kept decoded for a little while, so
// that the frame the page names is the very frame its picture came from, without decoding it
// again.
#pragma once
#include <memory>
#include <string>

namespace trimlark::frames {
class RawFrame;
}

namespace trimlark::media {

// Frames answered lately, by path and time text; the oldest go first.
void remember_export_source(const std::string& path, const std::string& time_text,
                            std::shared_ptr<const frames::RawFrame> frame);
std::shared_ptr<const frames::RawFrame> remembered_export_source(const std::string& path, const std::string& time_text);
void forget_export_sources();

// The frame whose picture get_video_frame answers for the path and time, decoded, or the text
// get_video_frame fails with.
struct ExportSource {
    std::shared_ptr<const frames::RawFrame> frame;
    std::string failure;
};
ExportSource export_source_frame(const std::string& path, double time_ms);

} // namespace trimlark::media
