// assemble_exported_video: the silent H.264 video the export's encoder wrote as its frames came
// (or, without one, numbered PNG frames encoded now), then the sound mix muxed in as AAC.
#include "base/numbers.hpp"
#include "base/texts.hpp"
#include "base/utf8.hpp"
#include "media/commands.hpp"
#include "media/export_encoding.hpp"
#include "media/export_paths.hpp"
#include "media/export_stream.hpp"
#include "media/exporter.hpp"
#include "platform/files.hpp"
#include "platform/host.hpp"
#include "platform/process.hpp"

#include <mutex>
#include <set>

namespace trimlark::media {

namespace {

// The ffmpeg runs of assemblies under way, so an abort can stop them.
struct RunningPasses {
    std::mutex lock;
    std::set<std::shared_ptr<platform::Child>> children;
    std::uint64_t aborts = 0; // how many aborts so far: an assembly started before one is stopped
};

RunningPasses& running() {
    static RunningPasses* r = new RunningPasses();
    return *r;
}

struct PassResult {
    bool started = false;
    std::string start_error;
    std::optional<int> exit_code;
    std::string err; // each line of standard error followed by "\n"
    bool cancelled = false;
};

void collect(const std::shared_ptr<platform::Child>& child, PassResult& r, std::uint64_t aborts_at_start);

// Runs ffmpeg through the child-process service, collecting its standard error.
PassResult run_pass(const std::vector<std::string>& args, std::uint64_t aborts_at_start) {
    PassResult r;
    auto program = platform::find_program("ffmpeg");
    if (!program) {
        r.start_error = kProgramNotFound;
        return r;
    }
    std::shared_ptr<platform::Child> child;
    {
        std::lock_guard lock(running().lock);
        if (running().aborts != aborts_at_start) {
            r.cancelled = true;
            return r;
        }
        child = platform::Child::start({*program, args}, r.start_error);
        if (!child) return r;
        running().children.insert(child);
    }
    r.started = true;
    collect(child, r, aborts_at_start);
    return r;
}

// Waits for a child the aborts can stop (it is in the running set) and collects its end.
void collect(const std::shared_ptr<platform::Child>& child, PassResult& r, std::uint64_t aborts_at_start) {
    auto events = child->events();
    while (auto e = events->next()) {
        if (e->kind == platform::ChildEvent::Kind::Stderr) {
            r.err += e->text;
            r.err += '\n';
        } else if (e->kind == platform::ChildEvent::Kind::Terminated) {
            r.exit_code = e->exit_code;
        }
    }
    std::lock_guard lock(running().lock);
    running().children.erase(child);
    r.cancelled = running().aborts != aborts_at_start;
}

// The encoder the frames were fed to, told that no more come, and waited for.
std::optional<PassResult> finish_stream(const ExportPaths& paths, std::uint64_t aborts_at_start, StreamEnd& end) {
    std::optional<TakenStream> stream;
    {
        std::lock_guard lock(running().lock);
        stream = take_export_stream(paths);
        if (!stream) return std::nullopt;
        if (stream->child) running().children.insert(stream->child);
    }
    PassResult r;
    end = stream->end;
    r.started = end.started;
    r.start_error = end.start_error;
    if (stream->child) {
        auto run = stream->wait();
        r.exit_code = run.exit_code;
        r.err = std::move(run.err);
    }
    {
        std::lock_guard lock(running().lock);
        if (stream->child) running().children.erase(stream->child);
        if (running().aborts != aborts_at_start) r.cancelled = true;
    }
    return r;
}

} // namespace

bool cancel_running_assemblies() {
    std::lock_guard lock(running().lock);
    ++running().aborts;
    for (const auto& child : running().children) child->kill();
    bool streamed = stop_export_streams();
    return streamed || !running().children.empty();
}

Reply assemble_exported_video(std::reference_wrapper<EventSink> app, const std::string& project_path,
                              const std::string& target_path, double fps, double duration, std::uint32_t width,
                              std::uint32_t height) {
    // Whatever the end, the export's memory goes back to the system once it is over.
    struct ReturnMemory {
        ~ReturnMemory() { platform::return_free_memory(); }
    } return_memory;
    ExportPaths paths(project_path);
    std::uint64_t aborts_at_start;
    {
        std::lock_guard lock(running().lock);
        aborts_at_start = running().aborts;
    }

    StreamEnd streamed;
    auto stream = finish_stream(paths, aborts_at_start, streamed);
    // Without an encoder (frames stored by hand, or before the host restarted): encode the
    // numbered frames now. A fractional rate (23.976) is passed as its shortest text.
    auto encode_frames = [&] {
        std::vector<std::string> args = {"-y", "-framerate", shortest_fixed_text(fps), "-i", paths.frame_pattern};
        auto video = export_video_encoding(width, height);
        args.insert(args.end(), video.begin(), video.end());
        args.push_back(paths.silent_video);
        return run_pass(args, aborts_at_start);
    };
    auto first = stream ? *stream : encode_frames();
    if (first.cancelled) (void)platform::remove_file(paths.silent_video);
    if (first.cancelled) return Reply::fail(kAssemblyCancelled);
    if (!first.started) return Reply::fail("FFmpeg (frames→video) falhou: " + first.start_error);
    if (first.exit_code != 0) return Reply::fail("FFmpeg (frames→video) erro: " + lossy_utf8(first.err));

    bool has_mix = platform::exists(paths.sound_mix);
    // The video is made under a hidden name beside the target (keeping its extension, by which
    // ffmpeg picks the format) and renamed over it once whole: a kill or a full disk leaves the
    // name the person chose as it was.
    if (has_nul(target_path)) return Reply::fail(std::string("FFmpeg (mux final) falhou: ") + kNulArgumentText);
    std::string place = platform::write_place(target_path);
    std::string output = platform::temporary_beside(place, true);
    // The encoder ran at the project's rate and the frames' size; an assembly asked for another
    // rate gets the frames' times scaled, another size a new encode.
    std::vector<std::string> second_args = {"-y"};
    if (stream && streamed.fps != fps) {
        second_args.push_back("-itsscale");
        second_args.push_back(shortest_fixed_text(streamed.fps / fps));
    }
    second_args.insert(second_args.end(), {"-i", paths.silent_video});
    bool resize = stream && streamed.width && (streamed.width != width || streamed.height != height);
    std::vector<std::string> video = {"-c:v", "copy"};
    if (resize) video = export_video_encoding(width, height);
    if (has_mix) {
        second_args.insert(second_args.end(), {"-i", paths.sound_mix});
        second_args.insert(second_args.end(), video.begin(), video.end());
        second_args.insert(second_args.end(), {"-c:a", "aac", "-b:a", "192k", "-t", fixed_text(duration, 6), output});
    } else {
        if (resize) second_args.insert(second_args.end(), video.begin(), video.end());
        else second_args.insert(second_args.end(), {"-c", "copy"});
        second_args.push_back(output);
    }
    auto second = run_pass(second_args, aborts_at_start);
    if (second.cancelled || second.exit_code != 0) (void)platform::remove_file(output); // not a video
    if (second.cancelled) return Reply::fail(kAssemblyCancelled);
    if (!second.started) return Reply::fail("FFmpeg (mux final) falhou: " + second.start_error);
    if (second.exit_code != 0) return Reply::fail("FFmpeg (mux final) erro: " + lossy_utf8(second.err));
    // On the disk before it takes the name (a full disk may say so only now).
    if (auto err = platform::sync_file(output)) {
        (void)platform::remove_file(output);
        return Reply::fail("FFmpeg (mux final) erro: " + *err);
    }
    if (auto err = platform::move_into_place(output, place)) return Reply::fail("FFmpeg (mux final) erro: " + *err);

    (void)platform::remove_all(paths.frames_folder);
    (void)platform::remove_file(paths.silent_video);
    (void)platform::remove_file(paths.sound_mix);
    app.get().emit("export-progress", "100");
    return Reply::null();
}

} // namespace trimlark::media
