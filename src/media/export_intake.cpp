// save_export_frame, save_export_audio: the page's rendered frames, handed to the export's
// running encoder, and its sound mix, stored where the assembly expects it.
#include "base/base64.hpp"
#include "base/texts.hpp"
#include "frames/raw_frame.hpp"
#include "media/commands.hpp"
#include "media/export_paths.hpp"
#include "media/export_sources.hpp"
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

Reply save_export_frame(const std::string& project_path, std::uint32_t frame_index, const std::string& png_base64,
                        const std::optional<std::string>& source_path, std::optional<double> source_time_ms) {
    std::string index = std::to_string(frame_index);
    if (has_nul(project_path)) return Reply::fail(std::string("Erro ao criar pasta de frames: ") + kNulPathText);
    ExportPaths paths(project_path);
    if (auto err = platform::make_folders(paths.frames_folder)) return Reply::fail("Erro ao criar pasta de frames: " + *err);

    auto decoded = base64_decode(payload_of(png_base64));
    if (!decoded.ok) return Reply::fail("Erro ao decodificar base64 do frame " + index + ": " + decoded.error);

    // A frame that is a video's picture as get_video_frame answered it is named, not sent: the
    // encoder takes the decoded frame that picture came from.
    std::shared_ptr<const frames::RawFrame> frame;
    if (source_path && source_time_ms) {
        if (has_nul(*source_path)) return Reply::fail("Erro ao salvar frame " + index + ": " + kNulPathText);
        if (auto err = platform::refuse_special_file(*source_path)) return Reply::fail("Erro ao salvar frame " + index + ": " + *err);
        auto source = export_source_frame(*source_path, *source_time_ms);
        if (!source.frame) return Reply::fail("Erro ao salvar frame " + index + ": " + source.failure);
        frame = std::move(source.frame);
    } else {
        std::string why;
        frame = frames::decode_png(decoded.bytes, why);
        if (!frame) return Reply::fail("Erro ao salvar frame " + index + ": " + why);
    }

    if (frame_index == 0)
        if (auto err = clear_leftovers(paths))
            return Reply::fail("Erro ao limpar arquivos de uma exportação anterior: " + *err);

    // No frame file: the encoder takes the picture now, and the assembly does not decode it again.
    auto fed = feed_export_frame(paths, frame_index, std::move(frame));
    if (fed.kind == FeedResult::Kind::Failed) return Reply::fail(fed.failure);
    if (fed.kind == FeedResult::Kind::Refused) return Reply::fail("Erro ao salvar frame " + index + ": " + fed.failure);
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
