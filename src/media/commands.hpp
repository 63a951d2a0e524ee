// Bodies of the media and export commands, in the order of the command table.
#pragma once
#include "base/events.hpp"
#include "base/reply.hpp"
#include "media/export_state.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace trimlark::media {

// Probing and system queries
Reply get_duration(const std::string& path);
Reply get_asset_dimensions(const std::string& path);
Reply get_system_gpus();

// Frames, thumbnails, image data
Reply get_video_frame(const std::string& path, double time_ms);
Reply get_preview_frame(const std::string& path, double time_ms, std::optional<std::uint32_t> width);
Reply generate_thumbnail(const std::string& project_path, const std::string& file_name, double time_seconds);
Reply get_image_data(const std::string& path);
// Closes the decoders no call is using and gives the freed memory back to the system. An
// export's frames open decoders of their own (a second one per file, its threads and frames
// tens of MB), which nothing needs once the export is over.
void release_idle_decoders();

// Waveform and sound extraction
Reply get_waveform_data(const std::string& path, std::uint64_t samples);
Reply extract_audio(const std::string& project_path, const std::string& file_name);

// Export intake and assembly
// With a source (a video's path and the time get_video_frame was asked for), the frame is that
// picture and `png_base64` is not read.
Reply save_export_frame(const std::string& project_path, std::uint32_t frame_index, const std::string& png_base64,
                        const std::optional<std::string>& source_path = std::nullopt,
                        std::optional<double> source_time_ms = std::nullopt);
Reply save_export_audio(const std::string& project_path, const std::string& wav_base64);
Reply assemble_exported_video(std::reference_wrapper<EventSink> app, const std::string& project_path,
                              const std::string& target_path, double fps, double duration, std::uint32_t width,
                              std::uint32_t height);

// Exporter program
Reply export_video(std::reference_wrapper<EventSink> app, std::reference_wrapper<ExportState> state,
                   const std::string& project_path, const std::string& export_path,
                   const std::string& trimlark_settings, const Json& project_dimensions, const Json& clips);
Reply cancel_export(std::reference_wrapper<ExportState> state);

} // namespace trimlark::media
