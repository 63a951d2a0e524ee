/*
 * Builds error text, joins and splits paths and repairs UTF-8 by plain string work, without asking
 * the file system or keeping state. Both kinds of slash count as separators throughout. Each text
 * result is a new string, so a view passed in must live only for the call.
 */
#include "paths.hpp"

#include <cstring>

namespace trimlark {

std::string os_error_text(const std::error_code& ec) {
    return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

std::string os_error_text(int errno_value) { return os_error_text(std::error_code(errno_value, std::system_category())); }

bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

static bool is_sep(char c) { return c == '/' || c == '\\'; }

std::string join_path(std::string_view left, std::string_view right) {
    std::string out(left);
    // An empty left side gets no separator: joining "" and "a" gives the relative "a", not "/a".
    if (!out.empty() && !is_sep(out.back())) out += '/';
    out += right;
    return out;
}

std::string file_name_of(std::string_view path) {
    while (!path.empty() && is_sep(path.back())) path.remove_suffix(1);
    auto pos = path.find_last_of("/\\");
    return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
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
        bool ok = len > 0 && i + len <= n;
        unsigned cp = 0;
        if (ok) {
            cp = c & (0xFF >> (len + 1));
            for (std::size_t k = 1; k < len; ++k) {
                if ((p[i + k] & 0xC0) != 0x80) {
                    ok = false;
                    break;
                }
                cp = (cp << 6) | (p[i + k] & 0x3F);
            }
            // Lead byte and continuation marks alone do not suffice: E0 80 80 decodes to 0, below
            // the 0x800 a three-byte form must reach, and is refused.
            ok = ok && cp >= cp_min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (ok) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // Skip the longest valid prefix of the bad sequence as one replacement.
            ++i;
            // At most len - 1 continuation bytes go with the bad lead: E2 82 41 gives one U+FFFD,
            // then "A". A stray continuation byte has len 0 and gets its own U+FFFD.
            while (i < n && (p[i] & 0xC0) == 0x80 && len > 1) {
                ++i;
                --len;
            }
        }
    }
    return out;
}

} // namespace trimlark
