/*
 * Trims UTF-8 text and splits file names. Trimming decodes one sequence at a time from each end
 * until a character is not white, and returns a view into the caller's bytes, which must outlive
 * it. Extension and stem share one final name and one rule for its last dot, so a name without an
 * extension is all stem.
 */
#include "media/text.hpp"

#include "base/paths.hpp"

namespace trimlark::media {

// ---- white space -------------------------------------------------------------------

static bool is_white(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Decodes one well-formed UTF-8 sequence at s[i] (len returned); 0 when malformed.
static char32_t decode_at(std::string_view s, size_t i, size_t& len) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        len = 1;
        return b;
    }
    size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    // A stray continuation byte or a sequence cut off by the end gives a value that is_white
    // rejects, ending the trim.
    if (n == 0 || i + n > s.size()) {
        len = 1;
        return 0xFFFFFFFF;
    }
    // Keeps the lead byte's payload: for E3 80 80, n is 3 and the mask 0x0F leaves 3; two shifts
    // by six make 0x3000.
    char32_t c = b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    len = n;
    return c;
}

std::string_view trim_white(std::string_view s) {
    size_t start = 0;
    while (start < s.size()) {
        size_t len;
        char32_t c = decode_at(s, start, len);
        if (!is_white(c)) break;
        start += len;
    }
    size_t end = s.size();
    while (end > start) {
        // Step back to the start of the last sequence.
        size_t i = end - 1;
        while (i > start && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && end - i < 4) --i;
        size_t len;
        char32_t c = decode_at(s, i, len);
        // A sequence that does not end exactly at end is broken, so its bytes stay.
        if (i + len != end || !is_white(c)) break;
        end = i;
    }
    return s.substr(start, end - start);
}

// ---- names -------------------------------------------------------------------------

static std::optional<std::string> final_name(std::string_view path) {
    std::string name = file_name_of(path);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return name;
}

std::optional<std::string> extension_of(std::string_view path) {
    auto name = final_name(path);
    if (!name) return std::nullopt;
    auto dot = name->rfind('.');
    // "a." has an empty extension, ".profile" has none.
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return name->substr(dot + 1);
}

std::optional<std::string> stem_of(std::string_view path) {
    auto name = final_name(path);
    if (!name) return std::nullopt;
    auto dot = name->rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name->substr(0, dot);
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    // Bytes of multi-byte UTF-8 sequences are 0x80 or above, so they pass unchanged.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace trimlark::media
