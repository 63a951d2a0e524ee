// The 42 commands the page may call: name, mode, argument keys in reading order, body.
// A row written `unbuilt` is a command whose body has not landed; it answers "not found".
#include "command_row.hpp"

namespace trimlark {

std::span<const CommandEntry> command_table() {
    using M = Mode;
    static const CommandEntry table[] = {
        // File commands
        unbuilt("copy_file", M::Sync),                      // Text{"source"}, Text{"destination"}
        unbuilt("move_file", M::Sync),                      // Text{"source"}, Text{"destination"}
        unbuilt("rename_file", M::Sync),                    // Text{"oldPath"}, Text{"newPath"}
        unbuilt("delete_file", M::Sync),                    // Text{"path"}
        unbuilt("list_assets", M::Sync),                    // Text{"projectPath"}
        unbuilt("import_asset", M::AsyncLong),              // Text{"projectPath"}, Text{"filePath"}
        unbuilt("transfer_folder_content", M::AsyncLong),   // Text{"oldPath"}, Text{"newPath"}
        // Project folders
        unbuilt("list_projects", M::Sync),                  // Text{"rootPath"}
        unbuilt("delete_project", M::Sync),                 // Text{"path"}
        unbuilt("create_project_setup", M::Async),          // Text{"rootPath"}, Text{"projectName"}, Settings{"config"}
        unbuilt("save_project_config", M::Async),           // Text{"path"}, Settings{"config"}
        unbuilt("load_project_config", M::Async),           // Text{"path"}
        // Project snapshots
        unbuilt("save_project_data", M::Sync),              // Text{"projectPath"}, Text{"data"}, U64{"timestamp"}
        unbuilt("load_latest_project", M::Sync),            // Text{"projectPath"}
        unbuilt("list_project_files", M::Sync),             // Text{"projectPath"}
        unbuilt("read_specific_file", M::Sync),             // Text{"projectPath"}, Text{"fileName"}
        unbuilt("load_specific_project", M::Sync),          // Text{"projectPath"}, Text{"fileName"}
        // Workspace and settings folders
        unbuilt("init_workspace_structure", M::Async),      // Text{"path"}
        unbuilt("init_settings_structure", M::Async),       // Text{"path"}
        unbuilt("read_settings_file", M::Async),            // Text{"path"}
        unbuilt("save_settings_file", M::Async),            // Text{"path"}, Text{"content"}
        // Media probing, frames, waveforms
        unbuilt("get_duration", M::Async),                  // Text{"path"}
        unbuilt("get_asset_dimensions", M::Async),          // Text{"path"}
        unbuilt("get_system_gpus", M::Async),               // (none)
        unbuilt("get_video_frame", M::Async),               // Text{"path"}, F64{"timeMs"}
        unbuilt("get_preview_frame", M::Async),             // Text{"path"}, F64{"timeMs"}, OptU32{"width"}
        unbuilt("generate_thumbnail", M::Async),            // Text{"projectPath"}, Text{"fileName"}, F64{"timeSeconds"}
        unbuilt("get_image_data", M::Async),                // Text{"path"}
        unbuilt("get_waveform_data", M::AsyncLong),         // Text{"path"}, U64{"samples"}
        unbuilt("extract_audio", M::AsyncLong),             // Text{"projectPath"}, Text{"fileName"}
        // Export
        unbuilt("save_export_frame", M::Async),             // Text{"projectPath"}, U32{"frameIndex"}, Text{"pngBase64"}
        unbuilt("save_export_audio", M::Async),             // Text{"projectPath"}, Text{"wavBase64"}
        unbuilt("assemble_exported_video", M::AsyncLong),   // AppHandle{}, Text{"projectPath"}, Text{"targetPath"}, FrameRate{"fps"}, F64{"duration"}, U32{"width"}, U32{"height"}
        unbuilt("export_video", M::AsyncLong),              // AppHandle{}, ExportStateArg{}, Text{"projectPath"}, Text{"exportPath"}, Text{"trimlarkSettings"}, AnyJson{"projectDimensions"}, AnyJson{"clips"}
        unbuilt("cancel_export", M::Async),                 // ExportStateArg{}
        // Online content and downloads
        unbuilt("fetch_cloud_fonts", M::AsyncLong),         // (none)
        unbuilt("download_font_file", M::AsyncLong),        // Text{"url"}, Text{"path"}
        unbuilt("sync_video_effect", M::AsyncLong),         // Text{"settingsFolder"}, Text{"videoName"}
        unbuilt("check_notifications", M::AsyncLong),       // Text{"settingsPath"}
        unbuilt("list_fonts", M::Sync),                     // Text{"fontsPath"}
        unbuilt("open_font_folder", M::Sync),               // Text{"path"}
        unbuilt("download_youtube_video", M::AsyncLong),    // Text{"projectPath"}, Text{"settingsFolder"}, Text{"url"}
    };
    return table;
}

} // namespace trimlark
