// Where an export's intermediate files live in the project folder.
#pragma once
#include "base/paths.hpp"

#include <cstdint>
#include <string>

namespace trimlark::media {

struct ExportPaths {
    explicit ExportPaths(const std::string& project)
        : frames_folder(join_path(project, "export_frames")),
          frame_pattern(join_path(frames_folder, "%06d.png")),
          sound_mix(join_path(project, "export_audio_mix.wav")),
          silent_video(join_path(project, "export_video_only.mp4")),
          job_file(join_path(project, "export_config.json")) {}
    std::string frames_folder;
    std::string frame_pattern;
    std::string sound_mix;
    std::string silent_video;
    std::string job_file;
};

// "000041.png": six digits at least, never cut.
std::string frame_file_name(std::uint32_t index);

} // namespace trimlark::media
