/*
 * Builds the ffmpeg argument lists afresh on each call, the sized form appending to the shared
 * one, and takes the frame rate from the project's stored fps.
 */
#include "media/export_encoding.hpp"

#include "store/project_folders.hpp"

#include <cmath>

namespace trimlark::media {

std::vector<std::string> export_video_encoding() {
    return {"-c:v", "libx264", "-preset", "fast", "-crf", "18", "-pix_fmt", "yuv420p"};
}

std::vector<std::string> export_video_encoding(std::uint32_t width, std::uint32_t height) {
    auto args = export_video_encoding();
    args.push_back("-vf");
    args.push_back("scale=" + std::to_string(width) + ":" + std::to_string(height));
    return args;
}

double export_frame_rate(const std::string& project_folder) {
    auto fps = store::read_project_fps(project_folder);
    // The presence test must come before *fps; NaN, infinity, 0 and -25 all give 30.
    return fps && std::isfinite(*fps) && *fps > 0 ? *fps : 30;
}

} // namespace trimlark::media
