// The export's running encoder: PNG frames in on standard input, the silent video out.
#include "media/export_stream.hpp"

#include "base/numbers.hpp"
#include "base/reply.hpp"
#include "base/texts.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

#include <cmath>
#include <map>
#include <memory>
#include <mutex>

namespace trimlark::media {

namespace {

struct Stream {
    std::mutex lock; // held while frames are written, in order
    std::shared_ptr<platform::Child> child;
    StreamEnd end;
    std::uint32_t next = 0;                   // the frame the encoder takes next
    std::map<std::uint32_t, std::string> early; // frames that came before their turn
    bool broken = false;                      // the encoder stopped taking frames
};

struct Streams {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<Stream>> by_project;
};

Streams& streams() {
    static Streams* s = new Streams();
    return *s;
}

// The rate the page renders at: the project's fps, or 30 when it is 0, missing or no number.
double project_fps(const ExportPaths& paths) {
    auto text = platform::read_file(join_path(paths.project, "projectConfig.json"));
    if (!text.ok) return 30;
    Json config = Json::parse(text.bytes, nullptr, false);
    if (!config.is_object() || !config.contains("fps") || !config["fps"].is_number()) return 30;
    double fps = config["fps"].get<double>();
    return std::isfinite(fps) && fps > 0 ? fps : 30;
}

// Width and height from a PNG's header; zeros when the bytes are no PNG.
std::pair<std::uint32_t, std::uint32_t> png_size(std::string_view png) {
    static constexpr std::string_view signature("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    if (png.size() < 24 || png.substr(0, 16) != signature) return {0, 0};
    auto be32 = [&](size_t at) {
        return std::uint32_t(std::uint8_t(png[at])) << 24 | std::uint32_t(std::uint8_t(png[at + 1])) << 16 |
               std::uint32_t(std::uint8_t(png[at + 2])) << 8 | std::uint32_t(std::uint8_t(png[at + 3]));
    };
    return {be32(16), be32(20)};
}

std::shared_ptr<Stream> start(const ExportPaths& paths, std::string_view first) {
    auto s = std::make_shared<Stream>();
    s->end.fps = project_fps(paths);
    auto [w, h] = png_size(first);
    s->end.width = w;
    s->end.height = h;
    auto program = platform::find_program("ffmpeg");
    if (!program) {
        s->end.start_error = kProgramNotFound;
        s->broken = true;
        return s;
    }
    std::vector<std::string> args = {"-y", "-f", "image2pipe", "-framerate", shortest_fixed_text(s->end.fps), "-i", "pipe:0",
                                     "-c:v", "libx264", "-preset", "fast", "-crf", "18", "-pix_fmt", "yuv420p"};
    if (w && h) {
        args.push_back("-vf");
        args.push_back("scale=" + std::to_string(w) + ":" + std::to_string(h));
    }
    args.push_back(paths.silent_video);
    s->child = platform::Child::start({*program, args}, s->end.start_error);
    s->end.started = s->child != nullptr;
    s->broken = !s->child;
    return s;
}

// Ends an encoder that will get no more frames (a new export started, or an abort). The kill
// comes first: a frame blocked writing to it then returns and lets go of the stream.
void stop(Stream& s) {
    if (s.child) (void)s.child->kill();
    std::lock_guard lock(s.lock);
    s.broken = true;
}

} // namespace

void feed_export_frame(const ExportPaths& paths, std::uint32_t index, std::string png) {
    std::shared_ptr<Stream> s;
    {
        std::lock_guard lock(streams().lock);
        auto& all = streams().by_project;
        auto it = all.find(paths.project);
        if (index == 0) {
            if (it != all.end()) {
                stop(*it->second);
                (void)platform::remove_file(paths.silent_video);
            }
            s = all[paths.project] = start(paths, png);
        } else if (it != all.end()) {
            s = it->second;
        }
    }
    if (!s) return; // frames of an export whose frame 0 never came: the assembly finds none
    std::lock_guard lock(s->lock);
    if (s->broken || index < s->next) return;
    if (index > s->next) {
        s->early.emplace(index, std::move(png));
        return;
    }
    // Writing blocks while the encoder is behind, which holds the page back as well.
    for (;;) {
        if (s->child->write_input(png)) {
            s->broken = true; // it ended: the assembly reads why
            s->early.clear();
            return;
        }
        ++s->next;
        ++s->end.frames;
        auto it = s->early.find(s->next);
        if (it == s->early.end()) return;
        png = std::move(it->second);
        s->early.erase(it);
    }
}

std::optional<TakenStream> take_export_stream(const ExportPaths& paths) {
    std::shared_ptr<Stream> s;
    {
        std::lock_guard lock(streams().lock);
        auto it = streams().by_project.find(paths.project);
        if (it == streams().by_project.end()) return std::nullopt;
        s = it->second;
        streams().by_project.erase(it);
    }
    std::lock_guard lock(s->lock);
    if (s->child) (void)s->child->close_input();
    return TakenStream{s->child, s->end};
}

bool stop_export_streams() {
    std::map<std::string, std::shared_ptr<Stream>> all;
    {
        std::lock_guard lock(streams().lock);
        all.swap(streams().by_project);
    }
    for (auto& [project, s] : all) {
        stop(*s);
        (void)platform::remove_file(ExportPaths(project).silent_video);
    }
    return !all.empty();
}

} // namespace trimlark::media
