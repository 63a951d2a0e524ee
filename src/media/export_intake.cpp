// save_export_frame, save_export_audio: the page's rendered frames, handed to the export's
// running encoder, and its sound mix, stored where the assembly expects it.
#include "base/base64.hpp"
#include "base/texts.hpp"
#include "media/commands.hpp"
#include "media/export_paths.hpp"
#include "media/export_stream.hpp"
#include "platform/files.hpp"

#include <cstdio>
#include <vector>

namespace trimlark::media {

static std::string_view payload_of(std::string_view text) {
    auto comma = text.rfind(',');
    return comma == std::string_view::npos ? text : text.substr(comma + 1);
}

// Frames, mix and silent video of an earlier export that never reached its assembly: a
// shorter export would pick up the old frames past its end, and an export without sound the
// old mix. The page always sends frame 0 first.
static std::optional<std::string> clear_leftovers(const ExportPaths& paths) {
    std::vector<std::string> names;
    if (auto err = platform::list_folder(paths.frames_folder, names)) return err;
    for (const auto& name : names)
        if (auto err = platform::remove_all(join_path(paths.frames_folder, name))) return err;
    for (const auto& file : {paths.sound_mix, paths.silent_video})
        if (auto err = platform::remove_all(file)) return err;
    return std::nullopt;
}

Reply save_export_frame(const std::string& project_path, std::uint32_t frame_index, const std::string& png_base64) {
    std::string index = std::to_string(frame_index);
    if (has_nul(project_path)) return Reply::fail(std::string("Erro ao criar pasta de frames: ") + kNulPathText);
    ExportPaths paths(project_path);
    if (auto err = platform::make_folders(paths.frames_folder)) return Reply::fail("Erro ao criar pasta de frames: " + *err);

    auto decoded = base64_decode(payload_of(png_base64));
    if (!decoded.ok) return Reply::fail("Erro ao decodificar base64 do frame " + index + ": " + decoded.error);

    if (frame_index == 0)
        if (auto err = clear_leftovers(paths))
            return Reply::fail("Erro ao limpar arquivos de uma exportação anterior: " + *err);

    // No frame file: the encoder takes the picture now, and the assembly does not decode it again.
    auto fed = feed_export_frame(paths, frame_index, std::move(decoded.bytes));
    if (fed.kind == FeedResult::Kind::Failed) return Reply::fail(fed.failure);
    if (fed.kind == FeedResult::Kind::NoEncoder)
        return Reply::fail("Erro ao salvar frame " + index + ": nenhuma exportação em andamento para este projeto (o frame 0 não chegou ou a exportação foi interrompida)");
    return Reply::null();
}

Reply save_export_audio(const std::string& project_path, const std::string& wav_base64) {
    ExportPaths paths(project_path);
    auto decoded = base64_decode(payload_of(wav_base64));
    if (!decoded.ok) return Reply::fail("Erro ao decodificar base64 do WAV: " + decoded.error);
    if (auto err = platform::write_file(paths.sound_mix, decoded.bytes)) return Reply::fail("Erro ao salvar WAV: " + *err);
    return Reply::null();
}

} // namespace trimlark::media
