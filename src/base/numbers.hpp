// Numbers to text and back. Nothing here depends on the locale: GTK sets the user's, and a
// Portuguese one must not turn 1.234 into 1,234 on a command line, in a file or an answer.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trimlark {

// ---- to text

// Fixed-point with exactly `digits` decimals (rounded from the exact binary value).
std::string fixed_text(double v, int digits);
// The shortest decimal text that reads back as the same double, never in exponent form.
std::string shortest_fixed_text(double v);
// The shortest text of a double that reads back the same; whole values get ".0"; "NaN", "inf".
std::string shortest_double_text(double v);
// The shortest decimal text of a 32-bit float (JSON number form); non-finite gives "null".
std::string shortest_float_json(float v);
// Shortest text that reads back as the same 32-bit float ("24.0", "23.976"), or "null"; plain
// notation from 1e-5 up to 13 whole digits, exponent form ("1e20") beyond.
std::string fps_text(float fps);

// ---- from text

// A decimal number as ffprobe prints it: optional sign, digits with optional fraction and
// exponent, or inf / infinity / nan in any case. The whole text must be the number. Too large
// reads as infinity, too small as zero.
struct FloatRead {
    std::optional<double> value;
    const char* error = nullptr; // "cannot parse float from empty string" / "invalid float literal"
};
FloatRead read_float(std::string_view s);

// Unsigned whole numbers: optional "+", then digits only, within the type's range.
std::optional<std::uint32_t> read_u32(std::string_view s);
std::optional<std::uint64_t> read_u64(std::string_view s);

} // namespace trimlark
