/*
 * Walks byte strings one UTF-8 sequence at a time, taking the length from the lead byte and then
 * checking the continuation bytes and the code point. The three public functions apply the same
 * validity rules but treat a bad sequence differently: one reports it, one puts a replacement
 * character in its place, one writes its bytes as hexadecimal escapes. Each carries its own copy
 * of the rules, so a change to one has to be made in the others too.
 */
#include "base/utf8.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace trimlark {

bool is_valid_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t n = s.size(), i = 0;
    while (i < n) {
        // Plain ASCII runs, eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t w;
            // memcpy lets the eight bytes be read from any alignment; the mask then tests their
            // top bits, which works in either byte order.
            std::memcpy(&w, p + i, 8);
            if (w & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= n) break;
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned cp, min;
        // C0 and C1 could only start overlong forms and F5 upwards only values past U+10FFFF, so
        // these leads fail at once, as does a stray continuation byte.
        if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F, min = 0x80;
        else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F, min = 0x800;
        else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07, min = 0x10000;
        else return false;
        // A sequence cut off by the end of the text is invalid, and this test must precede the
        // reads of p[i + k].
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // The lead byte alone does not settle validity: E0 80 80 yields 0, below the minimum of
        // 0x800, and ED A0 80 yields the surrogate U+D800.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

std::string lossy_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t n = s.size(), i = 0;
    while (i < n) {
        unsigned char c = p[i];
        std::size_t len = 0;
        unsigned cp_min = 0;
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2, cp_min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3, cp_min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4, cp_min = 0x10000;
        }
        // A len of 0 marks a byte that cannot start a sequence.
        bool ok = len > 0 && i + len <= n;
        unsigned cp = 0;
        if (ok) {
            // Keeps the lead byte's payload bits: the mask is 0x1F for two bytes, 0x0F for three
            // and 0x07 for four.
            cp = c & (0xFF >> (len + 1));
            for (std::size_t k = 1; k < len; ++k) {
                if ((p[i + k] & 0xC0) != 0x80) {
                    ok = false;
                    break;
                }
                cp = (cp << 6) | (p[i + k] & 0x3F);
            }
            ok = ok && cp >= cp_min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (ok) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // Skip the longest valid prefix of the bad sequence as one replacement.
            ++i;
            // Here len caps how many continuation bytes join the replacement, at most len - 1. E2
            // 82 followed by "A" gives one U+FFFD and then "A", which is read afresh.
            while (i < n && (p[i] & 0xC0) == 0x80 && len > 1) {
                ++i;
                --len;
            }
        }
    }
    return out;
}


namespace {

// The table lists inclusive ranges of code points; a match makes quoted_path write the character
// as an escape instead of copying it.
bool is_combining_or_unprintable(unsigned cp) {
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
    struct Range {
        unsigned lo, hi;
    };
    static const Range ranges[] = {
        {0x00AD, 0x00AD}, {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A},
        {0x064B, 0x065F}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
        {0x200B, 0x200F}, {0x2028, 0x202E}, {0x2060, 0x206F}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F},
        {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0xE0000, 0xE0FFF},
    };
    for (const auto& r : ranges)
        if (cp >= r.lo && cp <= r.hi) return true;
    return false;
}

} // namespace

std::string quoted_path(std::string_view s) {
    static const char* hex = "0123456789abcdef";
    std::string out = "\"";
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t n = s.size(), i = 0;
    while (i < n) {
        unsigned char c = p[i];
        // A length of 0 makes ok false below, so the cp computed for such a byte is never used.
        std::size_t len = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
        unsigned cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        bool ok = len > 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (ok && len > 1) {
            unsigned min = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
            ok = cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (!ok) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
            // Moves on by a single byte, so the rest of a broken sequence is examined again: E2 82
            // at the end comes out as \xe2\x82.
            ++i;
            continue;
        }
        switch (cp) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case 0: out += "\\0"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default:
            if (is_combining_or_unprintable(cp)) {
                char buf[16];
                std::snprintf(buf, sizeof buf, "\\u{%x}", cp);
                out += buf;
            } else {
                // Copies the original bytes, so printable characters beyond ASCII stay readable.
                out.append(s.substr(i, len));
            }
        }
        i += len;
    }
    return out + "\"";
}

} // namespace trimlark
