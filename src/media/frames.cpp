// get_video_frame, get_preview_frame, generate_thumbnail, get_image_data
//
// Frames and thumbnails come from the frame source (decoders kept open); what it leaves to
// ffmpeg (media its libraries cannot open, unusual containers or paths) runs ffmpeg as before.
#include "base/base64.hpp"
#include "base/numbers.hpp"
#include "base/paths.hpp"
#include "base/texts.hpp"
#include "base/utf8.hpp"
#include "frames/frame_source.hpp"
#include "frames/raw_frame.hpp"
#include "media/commands.hpp"
#include "media/export_sources.hpp"
#include "media/export_stream.hpp"
#include "media/text.hpp"
#include "platform/files.hpp"
#include "platform/host.hpp"
#include "platform/process.hpp"

namespace trimlark::media {

// A JSON string holding a data URL: Base64 needs no escaping, so the answer is written
// directly instead of through the JSON writer (frames are hundreds of kilobytes).
static Reply data_url_reply(std::string_view prefix, std::string_view bytes) {
    std::string body;
    body.reserve(prefix.size() + (bytes.size() + 2) / 3 * 4 + 2);
    body += '"';
    body += prefix;
    base64_encode_append(bytes, body);
    body += '"';
    return Reply{true, std::move(body)};
}

// ffmpeg's -ss gives the first frame at or after the time; the picture wanted is the frame on
// screen then: the one before the first frame after the time plus the half millisecond the
// time text may have rounded off, or the first frame for a time before it. Without the
// accurate seek every frame from the keyframe on reaches the filters: tblend passes each
// frame on at the next one's time (tpad adds a copy of the last at the video's end, so the
// last frame shows up to it), and select takes the first passed on after the time.
static const std::string kOnScreen =
    "tpad=stop=1:stop_mode=clone,tblend=all_mode=normal:all_opacity=0,select='gt(t,0.0005)'";

static Reply frame(const frames::Result& picture, const std::vector<std::string>& args, const char* empty_text) {
    if (picture.outcome == frames::Outcome::Picture) return data_url_reply("data:image/jpeg;base64,", picture.bytes);
    // ffmpeg would have written nothing: a time past the end, no picture stream.
    if (picture.outcome == frames::Outcome::NoPicture) return Reply::fail(empty_text);
    auto run = platform::run_program("ffmpeg", args);
    if (!run.started) return Reply::fail("Erro ao executar ffmpeg: " + run.start_error);
    // Exit status and standard error do not count: no picture shows as no output.
    if (run.out.empty()) return Reply::fail(empty_text);
    return data_url_reply("data:image/jpeg;base64,", run.out);
}

void release_idle_decoders() {
    frames::FrameSource::shared().close_idle();
    platform::return_free_memory();
}

static const char kNoVideoFrame[] = "Unable to read the video frame";

static std::vector<std::string> video_frame_args(const std::string& path, const std::string& time_text, const char* codec) {
    return {"-noaccurate_seek", "-ss", time_text, "-i", path, "-frames:v", "1", "-vf", kOnScreen, "-f", "image2",
            "-vcodec", codec, "pipe:1"};
}

Reply get_video_frame(const std::string& path, double time_ms) {
    std::string time_text = fixed_text(time_ms / 1000, 3);
    frames::Request request(path, time_text);
    // The export may name this frame rather than send its picture back.
    request.with_raw = export_streams_running();
    auto picture = frames::FrameSource::shared().picture(request);
    if (picture.outcome == frames::Outcome::Picture) {
        remember_export_source(path, time_text, std::move(picture.raw));
        return data_url_reply("data:image/jpeg;base64,", picture.bytes);
    }
    return frame(picture, video_frame_args(path, time_text, "mjpeg"), kNoVideoFrame);
}

ExportSource export_source_frame(const std::string& path, double time_ms) {
    std::string time_text = fixed_text(time_ms / 1000, 3);
    if (auto known = remembered_export_source(path, time_text)) return {known, {}};
    auto picture = frames::FrameSource::shared().picture(frames::Request(path, time_text, frames::Format::Raw));
    if (picture.outcome == frames::Outcome::Picture && picture.raw) return {picture.raw, {}};
    if (picture.outcome == frames::Outcome::NoPicture) return {nullptr, kNoVideoFrame};
    // What get_video_frame leaves to ffmpeg: the same frame, as a PNG rather than a JPEG.
    auto run = platform::run_program("ffmpeg", video_frame_args(path, time_text, "png"));
    if (!run.started) return {nullptr, "Erro ao executar ffmpeg: " + run.start_error};
    if (run.out.empty()) return {nullptr, kNoVideoFrame};
    std::string why;
    auto decoded = frames::png_to_yuv420p(run.out, 0, 0, why);
    if (!decoded) return {nullptr, kNoVideoFrame};
    return {decoded, {}};
}

Reply get_preview_frame(const std::string& path, double time_ms, std::optional<std::uint32_t> width) {
    std::string time_text = fixed_text(time_ms / 1000, 3);
    std::uint32_t scale_width = width.value_or(320);
    std::string filter = kOnScreen + ",scale=" + std::to_string(scale_width) + ":-1";
    frames::Request request(path, time_text);
    request.scale_width = scale_width;
    request.jpeg_quality = 5;
    return frame(frames::FrameSource::shared().picture(request),
                 {"-noaccurate_seek", "-ss", time_text, "-i", path, "-frames:v", "1", "-vf", filter, "-f", "image2",
                  "-vcodec", "mjpeg", "-q:v", "5", "pipe:1"},
                 "Unable to read the preview frame");
}

static bool is_nonempty_file(const std::string& path) {
    auto info = platform::file_info(path);
    return info.kind == platform::FileKind::Regular && info.size > 0;
}

Reply generate_thumbnail(const std::string& project_path, const std::string& file_name, double time_seconds) {
    if (has_nul(project_path) || has_nul(file_name)) return Reply::fail(kNulPathText);
    std::string folder = join_path(project_path, "thumbnails");
    if (!platform::exists(folder))
        if (auto err = platform::make_folders(folder)) return Reply::fail(*err);

    std::string video = join_path(join_path(project_path, "videos"), file_name);
    std::string time_text = shortest_fixed_text(time_seconds);
    std::string thumbnail = join_path(folder, file_name + "-" + time_text + ".png");
    // The cache: a thumbnail once written is answered for good.
    if (platform::exists(thumbnail)) return Reply::text(thumbnail);

    // A pipe or a device in its place would hold ffmpeg, and this call, for good.
    if (auto err = platform::refuse_special_file(video)) return Reply::fail(*err);

    // Written beside the thumbnails folder and renamed when complete, so neither the project
    // cards nor the cache ever see a half-written picture.
    std::string partial = platform::temporary_path(project_path, file_name_of(thumbnail), true);
    auto picture = frames::FrameSource::shared().picture({video, time_text, frames::Format::Png});
    if (picture.outcome == frames::Outcome::Picture) {
        if (!platform::write_file(partial, picture.bytes)) {
            if (auto err = platform::move_into_place(partial, thumbnail)) return Reply::fail(*err);
            return Reply::text(thumbnail);
        }
        // A folder that takes no file: ffmpeg says why in its own words.
        (void)platform::remove_file(partial);
    }
    // Failures, a time past the end included, carry ffmpeg's own text.
    auto run = platform::run_program("ffmpeg",
                           {"-noaccurate_seek", "-ss", time_text, "-i", video, "-frames:v", "1", "-vf", kOnScreen,
                            "-update", "1", "-y", partial});
    if (!run.started) return Reply::fail("Failed to run ffmpeg: " + run.start_error);
    if (run.exit_code != 0 || !is_nonempty_file(partial)) {
        (void)platform::remove_file(partial);
        std::string err = lossy_utf8(run.err);
        if (run.exit_code != 0) return Reply::fail(err);
        // A time past the end: ffmpeg ends with 0 but writes nothing.
        return Reply::fail(err.empty() ? "ffmpeg wrote no thumbnail" : err);
    }
    if (auto err = platform::move_into_place(partial, thumbnail)) return Reply::fail(*err);
    return Reply::text(thumbnail);
}

Reply get_image_data(const std::string& path) {
    auto content = platform::read_file(path);
    if (!content.ok) return Reply::fail(content.error);
    std::string lower = ascii_lower(path);
    bool png = lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".png") == 0;
    return data_url_reply(png ? "data:image/png;base64," : "data:image/jpeg;base64,", content.bytes);
}

} // namespace trimlark::media
