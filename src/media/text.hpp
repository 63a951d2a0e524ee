// Text and number helpers of the media commands. Nothing here depends on the locale:
// GTK sets the user's, and a Portuguese one must not turn 1.234 into 1,234.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trimlark::media {

// Removes Unicode white space at both ends of UTF-8 text.
std::string_view trim_white(std::string_view s);

// A decimal number as ffprobe prints it: optional sign, digits with optional fraction and
// exponent, or inf / infinity / nan in any case. The whole text must be the number.
struct FloatRead {
    std::optional<double> value;
    const char* error = nullptr; // "cannot parse float from empty string" / "invalid float literal"
};
FloatRead read_float(std::string_view s);

// An unsigned 32-bit whole number: optional "+", then digits only.
std::optional<std::uint32_t> read_u32(std::string_view s);

// The extension of a path's final component: after its last "."; none when the name has
// no ".", its only "." is the first character, or there is no final name (".." or empty).
std::optional<std::string> extension_of(std::string_view path);
// The final component less its last "." and what follows; none without a final name.
std::optional<std::string> stem_of(std::string_view path);

std::string ascii_lower(std::string_view s);

// Fixed-point with exactly `digits` decimals (rounded from the exact binary value).
std::string fixed_text(double v, int digits);
// The shortest decimal text that reads back as the same double, never in exponent form.
std::string shortest_fixed_text(double v);
// The shortest decimal text of a 32-bit float (JSON number form); non-finite gives "null".
std::string shortest_float_json(float v);

// Standard alphabet, "=" padding, one line.
std::string base64_encode(std::string_view bytes);
// Appends the encoding to `out` (avoids a copy of large frames).
void base64_encode_append(std::string_view bytes, std::string& out);

// Strict, canonical standard Base64. On failure `error` holds the decoder's description:
// "Invalid byte {b}, offset {i}.", "Encoded text cannot have a 6-bit remainder.",
// "Invalid last symbol {b}, offset {i}." or "Invalid padding".
struct Base64Result {
    bool ok = false;
    std::string bytes;
    std::string error;
};
Base64Result base64_decode(std::string_view text);

} // namespace trimlark::media
