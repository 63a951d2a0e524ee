// Peak levels of a decoded signal (32-bit little-endian floats) in consecutive buckets.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace trimlark::media {

// JSON array of the peaks; bucket = max(1, n / samples), the last bucket may be shorter.
std::string waveform_peaks_json(std::string_view signal, std::uint64_t samples);

} // namespace trimlark::media
