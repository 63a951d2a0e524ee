// The export's running encoder: raw yuv420p frames in on standard input, the silent video out.
#include "media/export_stream.hpp"
#include "media/export_sources.hpp"

#include "base/numbers.hpp"
#include "base/reply.hpp"
#include "base/texts.hpp"
#include "base/utf8.hpp"
#include "frames/raw_frame.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace trimlark::media {

namespace {

// Frames held at once, waiting for their turn or for the writer (a 1080p frame is about 3 MB);
// a frame beyond them waits for room, which holds the page back as the encoder is.
constexpr std::size_t kHeldFrames = 8;

// Frames are written by a thread of the stream's own, so a save is answered once its frame is
// in line: the encoder reads a frame only between its own steps, and the page's next frames
// are drawn and encoded meanwhile.
struct Stream {
    std::mutex lock;
    std::condition_variable changed;
    std::shared_ptr<platform::Child> child;
    StreamEnd end;
    std::uint32_t next = 0;                     // the frame that goes in line next
    using Frame = std::shared_ptr<const frames::RawFrame>;
    std::map<std::uint32_t, Frame> early;       // frames that came before their turn
    std::deque<Frame> line;                     // frames in order, for the writer
    bool broken = false;                        // the encoder stopped taking frames
    bool stopped = false;                       // by an abort or a new export, not by a failure
    bool closing = false;                       // no more frames: the input closes after the line
    bool ended = false;                         // the encoder has ended: `run` holds how
    EncoderRun run;
};

// How long an encoder that stopped taking frames may take to end by itself before it is
// killed: its error text is written by then.
constexpr auto kEndGrace = std::chrono::seconds(10);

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

void write_line(const std::shared_ptr<Stream>& s) {
    std::unique_lock lock(s->lock);
    for (;;) {
        s->changed.wait(lock, [&] { return s->broken || s->closing || !s->line.empty(); });
        if (s->broken || s->line.empty()) break;
        Stream::Frame frame = std::move(s->line.front());
        s->line.pop_front();
        lock.unlock();
        std::optional<std::string> failed;
        frame->write([&](std::string_view piece) { return !(failed = s->child->write_input(piece)); });
        frame.reset();
        lock.lock();
        if (failed) {
            s->broken = true; // it ended: the assembly reads why
            s->line.clear();
            s->early.clear();
        } else {
            ++s->end.frames;
        }
        s->changed.notify_all();
    }
    lock.unlock();
    // All frames are written (the assembly asked for the end), or the encoder is gone.
    s->child->close_input();
}

// Reads the encoder's output to its end. An encoder that ends before its input was closed
// takes no more frames: the next ones are answered with its failure.
void collect(const std::shared_ptr<Stream>& s) {
    auto events = s->child->events();
    EncoderRun run;
    while (auto e = events->next()) {
        if (e->kind == platform::ChildEvent::Kind::Stderr) {
            run.err += e->text;
            run.err += '\n';
        } else if (e->kind == platform::ChildEvent::Kind::Terminated) {
            run.exit_code = e->exit_code;
        }
    }
    std::lock_guard lock(s->lock);
    s->run = std::move(run);
    s->ended = true;
    if (!s->closing && !s->broken) {
        s->broken = true;
        s->line.clear();
        s->early.clear();
    }
    s->changed.notify_all();
}

// The failure an encoder that stopped taking frames ended with, as the assembly words it.
// Waits for its end; one that lingers is killed.
std::string failure_of(const std::shared_ptr<Stream>& s, std::unique_lock<std::mutex>& lock) {
    if (!s->end.started) return "FFmpeg (frames→video) falhou: " + s->end.start_error;
    if (!s->changed.wait_for(lock, kEndGrace, [&] { return s->ended; })) {
        lock.unlock();
        (void)s->child->kill();
        lock.lock();
        s->changed.wait(lock, [&] { return s->ended; });
    }
    return "FFmpeg (frames→video) erro: " + lossy_utf8(s->run.err);
}

std::shared_ptr<Stream> start(const ExportPaths& paths, const frames::RawFrame& first) {
    auto s = std::make_shared<Stream>();
    s->end.fps = project_fps(paths);
    const auto w = static_cast<std::uint32_t>(first.width()), h = static_cast<std::uint32_t>(first.height());
    s->end.width = w;
    s->end.height = h;
    auto program = platform::find_program("ffmpeg");
    if (!program) {
        s->end.start_error = kProgramNotFound;
        s->broken = true;
        return s;
    }
    // Every frame comes at the first one's size (later ones are scaled to it here).
    std::vector<std::string> args = {"-y", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", std::to_string(w) + "x" + std::to_string(h),
                                     "-framerate", shortest_fixed_text(s->end.fps), "-i", "pipe:0",
                                     "-c:v", "libx264", "-preset", "fast", "-crf", "18", "-pix_fmt", "yuv420p"};
    args.push_back(paths.silent_video);
    s->child = platform::Child::start({*program, args}, s->end.start_error);
    s->end.started = s->child != nullptr;
    s->broken = !s->child;
    if (s->child) {
        std::thread(write_line, s).detach();
        std::thread(collect, s).detach();
    }
    return s;
}

// Ends an encoder that will get no more frames (a new export started, or an abort). The kill
// comes first: a frame blocked writing to it then returns and lets go of the stream.
void stop(Stream& s) {
    if (s.child) (void)s.child->kill();
    std::lock_guard lock(s.lock);
    s.broken = true;
    s.stopped = true;
    s.line.clear();
    s.early.clear();
    s.changed.notify_all();
}

} // namespace

FeedResult feed_export_frame(const ExportPaths& paths, std::uint32_t index, std::shared_ptr<const frames::RawFrame> frame) {
    std::shared_ptr<Stream> s;
    Stream::Frame picture;
    std::string why;
    // Converted before the stream's lock: saves convert side by side.
    if (index == 0) {
        picture = frames::to_yuv420p(std::move(frame), 0, 0, why);
        if (!picture) return {FeedResult::Kind::Refused, why};
    }
    {
        std::lock_guard lock(streams().lock);
        auto& all = streams().by_project;
        auto it = all.find(paths.project);
        if (index == 0) {
            if (it != all.end()) {
                stop(*it->second);
                (void)platform::remove_file(paths.silent_video);
            }
            s = all[paths.project] = start(paths, *picture);
        } else if (it != all.end()) {
            s = it->second;
        }
    }
    if (!s) return {FeedResult::Kind::NoEncoder, {}};
    if (!picture) {
        {
            std::unique_lock lock(s->lock);
            if (s->broken && !s->stopped) return {FeedResult::Kind::Failed, failure_of(s, lock)};
            if (s->broken) return {};
        }
        picture = frames::to_yuv420p(std::move(frame), static_cast<int>(s->end.width), static_cast<int>(s->end.height), why);
        if (!picture) return {FeedResult::Kind::Refused, why};
    }
    std::unique_lock lock(s->lock);
    // The frame in turn always goes in line (the others wait for it); one ahead waits for room.
    s->changed.wait(lock, [&] {
        return s->broken || s->closing || index <= s->next || s->line.size() + s->early.size() < kHeldFrames;
    });
    if (s->broken && !s->stopped) return {FeedResult::Kind::Failed, failure_of(s, lock)};
    if (s->broken || s->closing || index < s->next || s->early.count(index)) return {};
    if (index > s->next) {
        s->early.emplace(index, std::move(picture));
        return {};
    }
    s->line.push_back(std::move(picture));
    ++s->next;
    for (auto it = s->early.find(s->next); it != s->early.end(); it = s->early.find(s->next)) {
        s->line.push_back(std::move(it->second));
        s->early.erase(it);
        ++s->next;
    }
    s->changed.notify_all();
    // Room for the next frames only once the writer has taken some: the page is held back while
    // the encoder is behind, as it was when each save wrote its own frame.
    s->changed.wait(lock, [&] { return s->broken || s->line.size() < kHeldFrames; });
    return {};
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
    forget_export_sources();
    std::lock_guard lock(s->lock);
    // The writer closes the input once the frames in line are written; the encoder then ends.
    s->closing = true;
    s->early.clear();
    s->changed.notify_all();
    return TakenStream{s->child, s->end, [s] {
                           std::unique_lock lock(s->lock);
                           s->changed.wait(lock, [&] { return s->ended || !s->child; });
                           return s->run;
                       }};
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
    forget_export_sources();
    return !all.empty();
}

bool export_streams_running() {
    std::lock_guard lock(streams().lock);
    return !streams().by_project.empty();
}

} // namespace trimlark::media
