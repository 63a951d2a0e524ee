// get_waveform_data, extract_audio
#include "base/numbers.hpp"
#include "base/paths.hpp"
#include "base/texts.hpp"
#include "base/utf8.hpp"
#include "media/commands.hpp"
#include "media/text.hpp"
#include "media/waveform.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace trimlark::media {

// Peaks of consecutive buckets of 32-bit little-endian float samples, as a JSON array.
std::string waveform_peaks_json(std::string_view signal, std::uint64_t samples) {
    const std::uint64_t n = signal.size() / 4; // one to three bytes over are dropped
    std::string out = "[";
    if (n == 0 || samples == 0) return out + "]";
    const std::uint64_t bucket = std::max<std::uint64_t>(1, n / samples);
    out.reserve(static_cast<size_t>((n + bucket - 1) / bucket * 12 + 2));
    const char* p = signal.data();
    for (std::uint64_t start = 0; start < n; start += bucket) {
        std::uint64_t end = std::min(n, start + bucket);
        float peak = 0;
        for (std::uint64_t i = start; i < end; ++i) {
            std::uint32_t raw;
            std::memcpy(&raw, p + i * 4, 4);
            if constexpr (std::endian::native == std::endian::big) raw = __builtin_bswap32(raw);
            float v = std::fabs(std::bit_cast<float>(raw));
            if (v > peak) peak = v; // NaN compares false and leaves the peak
        }
        if (start != 0) out += ',';
        out += shortest_float_json(peak);
    }
    out += ']';
    return out;
}

Reply get_waveform_data(const std::string& path, std::uint64_t samples) {
    auto run = platform::run_program("ffmpeg", {"-i", path, "-ar", "8000", "-ac", "1", "-f", "f32le", "-"});
    if (!run.started) return Reply::fail(run.start_error);
    // Without a bucket count a signal cannot be cut; an empty one is still the empty list.
    if (samples == 0 && run.out.size() >= 4) return Reply::fail("samples must be at least 1");
    return Reply{true, waveform_peaks_json(run.out, samples)};
}

Reply extract_audio(const std::string& project_path, const std::string& file_name) {
    if (has_nul(project_path) || has_nul(file_name)) return Reply::fail(kNulPathText);
    std::string video = join_path(join_path(project_path, "videos"), file_name);
    std::string folder = join_path(project_path, "extracted_audios");
    if (!platform::exists(folder))
        if (auto err = platform::make_folders(folder)) return Reply::fail(*err);

    auto stem = stem_of(file_name);
    if (!stem) return Reply::fail("The file name has no name to give the extracted sound: " + file_name);
    std::string name = *stem + ".mp3";
    std::string mp3 = join_path(folder, name);
    // The cache: an MP3 under this name is answered whatever it holds.
    if (platform::exists(mp3)) return Reply::text(name);

    // A pipe or a device in its place would hold ffmpeg, and this call, for good.
    if (auto err = platform::refuse_special_file(video)) return Reply::fail(*err);

    // Written aside and renamed when complete: the page may load the sound while this runs, and a
    // killed run must not leave a partial file that the cache answers for good.
    std::string partial = platform::temporary_path(folder, name, true);
    auto run = platform::run_program("ffmpeg", {"-i", video, "-vn", "-acodec", "libmp3lame", "-q:a", "2", partial});
    if (!run.started) return Reply::fail(run.start_error);
    if (run.exit_code != 0) {
        (void)platform::remove_file(partial);
        return Reply::fail("Error extracting audio: " + lossy_utf8(run.err));
    }
    if (auto err = platform::move_into_place(partial, mp3)) return Reply::fail(*err);
    return Reply::text(name);
}

} // namespace trimlark::media
