// Base64: the standard alphabet, "=" padding, one line.
#pragma once
#include <string>
#include <string_view>

namespace trimlark {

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

} // namespace trimlark
