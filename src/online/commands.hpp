// Bodies of the online commands: content server, notifications feed, local fonts and the
// video downloader.
#pragma once
#include "base/reply.hpp"

#include <optional>
#include <string>

namespace trimlark::online {

Reply fetch_cloud_fonts();
Reply download_font_file(const std::string& url, const std::string& path);
Reply sync_video_effect(const std::string& settings_folder, const std::string& video_name);
Reply check_notifications(const std::string& settings_path);
Reply list_fonts(const std::string& fonts_path);
Reply open_font_folder(const std::string& path);
Reply download_youtube_video(const std::string& project_path, const std::string& settings_folder,
                             const std::string& url);

// Where a font the page asks for is written: its base name inside the nearest folder named
// "fonts" when the path climbs out with "." or ".." components; the path itself otherwise.
// None when it climbs out and no "fonts" folder comes before.
std::optional<std::string> font_target(const std::string& path);

} // namespace trimlark::online
