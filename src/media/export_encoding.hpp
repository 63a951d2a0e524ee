// How the export encodes its video: the H.264 settings every encode of its frames shares, and
// the rate those frames are rendered at.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace trimlark::media {

// ffmpeg's output arguments for the export's video: codec, preset, quality and pixel format.
std::vector<std::string> export_video_encoding();
// The same, the pictures scaled to width × height.
std::vector<std::string> export_video_encoding(std::uint32_t width, std::uint32_t height);

// The rate the page renders the project at: its fps, or 30 when that is 0, missing or no number
// (a missing or damaged configuration included).
double export_frame_rate(const std::string& project_folder);

} // namespace trimlark::media
