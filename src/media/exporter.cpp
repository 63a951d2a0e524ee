// export_video, cancel_export and the relay of the exporter's progress lines.
#include "base/numbers.hpp"
#include "base/utf8.hpp"
#include "media/commands.hpp"
#include "media/export_paths.hpp"
#include "media/exporter.hpp"
#include "media/text.hpp"
#include "platform/files.hpp"
#include "platform/host.hpp"
#include "platform/process.hpp"

#include <thread>

namespace trimlark::media {

std::optional<std::uint32_t> progress_of_line(std::string_view line) {
    std::string_view trimmed = trim_white(line);
    static constexpr std::string_view marker = "PERCENT:";
    auto at = trimmed.rfind(marker);
    if (at == std::string_view::npos) return std::nullopt;
    // For "x PERCENT:42" the marker is found at 2 and is 8 long, so the number is read from
    // position 10. Taking the last marker means "PERCENT:41 PERCENT:42" gives 42.
    return read_u32(trimmed.substr(at + marker.size()));
}

// Runs on its own detached thread, started by export_video, and blocks in next() between events.
// It holds a share of the events but only a reference to app, so app must outlive the exporter.
void watch_export_progress(std::shared_ptr<platform::ChildEvents> events, EventSink& app) {
    while (auto e = events->next()) {
        if (e->kind == platform::ChildEvent::Kind::Stderr) {
            std::string text = lossy_utf8(e->text);
            size_t start = 0;
            // One event may hold several lines. The <= lets start reach the size, so text ending
            // in a newline gives one last empty line, which has no marker and is ignored.
            while (start <= text.size()) {
                size_t nl = text.find('\n', start);
                size_t end = nl == std::string::npos ? text.size() : nl;
                std::string_view line(text.data() + start, end - start);
                if (!line.empty() && line.back() == '\r' && nl != std::string::npos) line.remove_suffix(1);
                if (auto percent = progress_of_line(line)) {
                    platform::console_line("Progresso Real: " + std::to_string(*percent) + "%");
                    app.emit("export-progress", std::to_string(*percent));
                }
                if (nl == std::string::npos) break;
                start = nl + 1;
            }
        } else if (e->kind == platform::ChildEvent::Kind::Terminated) {
            // An exporter with no exit code prints as "None", one that ended with 0 as "Some(0)".
            std::string code = e->exit_code ? "Some(" + std::to_string(*e->exit_code) + ")" : "None";
            platform::console_line("Renderização concluída com código: " + code);
            return;
        }
    }
}

Reply export_video(std::reference_wrapper<EventSink> app, std::reference_wrapper<ExportState> state,
                   const std::string& project_path, const std::string& export_path,
                   const std::string& trimlark_settings, const Json& project_dimensions, const Json& clips) {
    // Keys sorted by their bytes at every level: Json keeps its objects that way.
    Json job = Json::object();
    job["clips"] = clips;
    job["export_path"] = export_path;
    job["project_dimensions"] = project_dimensions;
    job["project_path"] = project_path;
    job["trimlark_settings"] = trimlark_settings;

    // Checked before anything is written or started, so a missing project folder leaves nothing
    // behind.
    if (!platform::exists(project_path)) return Reply::fail("A pasta do projeto não existe: " + project_path);

    std::string text;
    try {
        // dump throws on a string that is not valid UTF-8; caught here, it becomes a failed reply
        // before the job file is touched.
        text = job.dump(2);
    } catch (const std::exception& e) {
        return Reply::fail(std::string("Erro ao serializar JSON: ") + e.what());
    }
    ExportPaths paths(project_path);
    if (auto err = platform::write_file(paths.job_file, text))
        return Reply::fail("Erro ao gravar export_config.json no projeto: " + *err);

    auto exe = platform::executable_folder();
    if (!exe.folder) return Reply::fail("Sidecar não encontrado: " + exe.error);
    std::string exporter = join_path(*exe.folder, "exporter");

    std::string error;
    // The job file's path is the only argument, so the file must be fully written by now.
    // PYTHONUNBUFFERED makes Python pass its output on as it is printed; otherwise progress could
    // arrive late and in bursts.
    auto child = platform::Child::start({exporter, {paths.job_file}, {{"PYTHONUNBUFFERED", "1"}}}, error);
    if (!child) return Reply::fail("Falha ao iniciar processo Python: " + error);

    {
        // An exporter started before is not stopped: only its handle is given up.
        std::lock_guard lock(state.get().lock);
        // From here cancel_export can reach this exporter, and only this one.
        state.get().exporter_child = child;
    }
    std::thread(watch_export_progress, child->events(), std::ref(app.get())).detach();
    return Reply::null();
}

// Assemblies are stopped first and their result is not looked at, so a cancel with nothing running
// still answers null. The handle leaves the state under the lock, so a second cancel does not kill
// the same exporter again.
Reply cancel_export(std::reference_wrapper<ExportState> state) {
    cancel_running_assemblies();
    std::lock_guard lock(state.get().lock);
    auto child = std::move(state.get().exporter_child);
    state.get().exporter_child.reset();
    if (child)
        if (auto err = child->kill()) return Reply::fail("Failed to kill process: " + *err);
    return Reply::null();
}

} // namespace trimlark::media
