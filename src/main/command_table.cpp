// The 42 commands the page may call: name, mode, argument keys in reading order, body.
// Bodies that read a path the page names are wrapped in `reading`.
// A row written `unbuilt` is a command whose body has not landed; it answers "not found".
#include "command_row.hpp"
#include "media/commands.hpp"
#include "store/store_commands.hpp"
#include "online/commands.hpp"

namespace trimlark {

namespace {

// An assembly, whatever its end, lets go of the decoders the export's frames left idle.
template <typename Body>
auto releasing_decoders(Body body) {
    // Takes whatever arguments the body takes and forwards them unchanged, so it can wrap a body
    // without `row` knowing. `row` reads the arguments before it calls this, so a call refused for
    // a bad argument never gets here and releases nothing.
    return [body](auto&&... args) -> Reply {
        // The reply is held rather than returned at once: the decoders are let go after the body
        // has finished, and before the caller sees the answer, be it a success or a failure.
        Reply reply = body(std::forward<decltype(args)>(args)...);
        media::release_idle_decoders();
        return reply;
    };
}

} // namespace

// The table is built on the first call and lives as long as the program, so the span and pointers
// to its entries stay valid. Later calls return the same rows.
std::span<const CommandEntry> command_table() {
    using M = Mode;
    // The kinds in a row must stand in the order of the body's parameters: `row` reads them left
    // to right into a tuple and passes that on. Two Text kinds swapped still compile, and the body
    // would then get its paths the wrong way round. The order also decides which error is
    // reported: copy_file without either key names `source`. AppHandle and ExportStateArg have no
    // key, but take their place among the parameters like the rest. `reading` checks the body's
    // first argument, so it suits only rows that begin with the path to be read.
    static const CommandEntry table[] = {
        // File commands
        row("copy_file", M::Sync, store::copy_file, Text{"source"}, Text{"destination"}),
        row("move_file", M::Sync, store::move_file, Text{"source"}, Text{"destination"}),
        row("rename_file", M::Sync, store::rename_file, Text{"oldPath"}, Text{"newPath"}),
        row("delete_file", M::Sync, store::delete_file, Text{"path"}),
        row("list_assets", M::Sync, store::list_assets, Text{"projectPath"}),
        row("import_asset", M::AsyncLong, store::import_asset, Text{"projectPath"}, Text{"filePath"}),
        row("transfer_folder_content", M::AsyncLong, store::transfer_folder_content, Text{"oldPath"}, Text{"newPath"}),
        // Project folders
        row("list_projects", M::Sync, store::list_projects, Text{"rootPath"}),
        row("delete_project", M::Sync, store::delete_project, Text{"path"}),
        row("create_project_setup", M::Async, store::create_project_setup, Text{"rootPath"}, Text{"projectName"}, Settings{"config"}),
        row("save_project_config", M::Async, store::save_project_config, Text{"path"}, Settings{"config"}),
        row("load_project_config", M::Async, store::load_project_config, Text{"path"}),
        // Project snapshots
        row("save_project_data", M::Sync, store::save_project_data, Text{"projectPath"}, Text{"data"}, U64{"timestamp"}),
        row("load_latest_project", M::Sync, store::load_latest_project, Text{"projectPath"}),
        row("list_project_files", M::Sync, store::list_project_files, Text{"projectPath"}),
        row("read_specific_file", M::Sync, store::read_specific_file, Text{"projectPath"}, Text{"fileName"}),
        row("load_specific_project", M::Sync, store::load_specific_project, Text{"projectPath"}, Text{"fileName"}),
        // Workspace and settings folders
        row("init_workspace_structure", M::Async, store::init_workspace_structure, Text{"path"}),
        row("init_settings_structure", M::Async, store::init_settings_structure, Text{"path"}),
        row("read_settings_file", M::Async, reading(store::read_settings_file), Text{"path"}),
        row("save_settings_file", M::Async, store::save_settings_file, Text{"path"}, Text{"content"}),
        // Media probing, frames, waveforms
        row("get_duration", M::Async, reading(media::get_duration), Text{"path"}),
        row("get_asset_dimensions", M::Async, reading(media::get_asset_dimensions), Text{"path"}),
        row("get_system_gpus", M::Async, media::get_system_gpus),
        row("get_video_frame", M::AsyncFrame, reading(media::get_video_frame), Text{"path"}, F64{"timeMs"}),
        row("get_preview_frame", M::AsyncFrame, reading(media::get_preview_frame), Text{"path"}, F64{"timeMs"}, OptU32{"width"}),
        row("generate_thumbnail", M::Async, media::generate_thumbnail, Text{"projectPath"}, Text{"fileName"}, F64{"timeSeconds"}),
        row("get_image_data", M::Async, reading(media::get_image_data), Text{"path"}),
        row("get_waveform_data", M::AsyncLong, reading(media::get_waveform_data), Text{"path"}, U64{"samples"}),
        row("extract_audio", M::AsyncLong, media::extract_audio, Text{"projectPath"}, Text{"fileName"}),
        // Export
        row("save_export_frame", M::Async, media::save_export_frame, Text{"projectPath"}, U32{"frameIndex"}, Text{"pngBase64"}, OptText{"sourcePath"}, OptF64{"sourceTimeMs"}),
        row("save_export_audio", M::Async, media::save_export_audio, Text{"projectPath"}, Text{"wavBase64"}),
        row("assemble_exported_video", M::AsyncLong, releasing_decoders(media::assemble_exported_video), AppHandle{}, Text{"projectPath"}, Text{"targetPath"}, FrameRate{"fps"}, F64{"duration"}, U32{"width"}, U32{"height"}),
        row("export_video", M::AsyncWait, media::export_video, AppHandle{}, ExportStateArg{}, Text{"projectPath"}, Text{"exportPath"}, Text{"trimlarkSettings"}, AnyJson{"projectDimensions"}, AnyJson{"clips"}),
        row("cancel_export", M::Async, media::cancel_export, ExportStateArg{}),
        // Online content and downloads
        row("fetch_cloud_fonts", M::AsyncWait, online::fetch_cloud_fonts),
        row("download_font_file", M::AsyncWait, online::download_font_file, Text{"url"}, Text{"path"}),
        row("sync_video_effect", M::AsyncWait, online::sync_video_effect, Text{"settingsFolder"}, Text{"videoName"}),
        row("check_notifications", M::AsyncWait, online::check_notifications, Text{"settingsPath"}),
        row("list_fonts", M::Sync, online::list_fonts, Text{"fontsPath"}),
        row("open_font_folder", M::Sync, online::open_font_folder, Text{"path"}),
        row("download_youtube_video", M::AsyncWait, online::download_youtube_video, Text{"projectPath"}, Text{"settingsFolder"}, Text{"url"}),
    };
    // The array converts to a span that carries its length, so a row added above needs no count
    // changed here.
    return table;
}

} // namespace trimlark
