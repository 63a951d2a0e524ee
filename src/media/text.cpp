#include "media/text.hpp"

#include "store/paths.hpp"

#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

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
    if (n == 0 || i + n > s.size()) {
        len = 1;
        return 0xFFFFFFFF;
    }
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
        if (i + len != end || !is_white(c)) break;
        end = i;
    }
    return s.substr(start, end - start);
}

// ---- numbers -----------------------------------------------------------------------

static bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

static bool is_digit(char c) { return c >= '0' && c <= '9'; }

FloatRead read_float(std::string_view s) {
    if (s.empty()) return {std::nullopt, "cannot parse float from empty string"};
    const char* invalid = "invalid float literal";
    bool negative = false;
    std::string_view body = s;
    if (body.front() == '+' || body.front() == '-') {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (iequals(body, "inf") || iequals(body, "infinity")) {
        double inf = std::numeric_limits<double>::infinity();
        return {negative ? -inf : inf, nullptr};
    }
    if (iequals(body, "nan")) return {std::numeric_limits<double>::quiet_NaN(), nullptr};

    // digits [. digits] [e [sign] digits], at least one mantissa digit
    size_t i = 0, mantissa_digits = 0;
    while (i < body.size() && is_digit(body[i])) ++i, ++mantissa_digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && is_digit(body[i])) ++i, ++mantissa_digits;
    }
    if (mantissa_digits == 0) return {std::nullopt, invalid};
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        size_t exp_digits = 0;
        while (i < body.size() && is_digit(body[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return {std::nullopt, invalid};
    }
    if (i != body.size()) return {std::nullopt, invalid};

    double v = 0;
    auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
    if (ec == std::errc::result_out_of_range || ptr != body.data() + body.size()) {
        // Overflow reads as infinity and underflow as zero; strtod in the C locale does both.
        static locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
        std::string copy(body);
        v = ::strtod_l(copy.c_str(), nullptr, c_locale);
    } else if (ec != std::errc()) {
        return {std::nullopt, invalid};
    }
    return {negative ? -v : v, nullptr};
}

std::optional<std::uint32_t> read_u32(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (!is_digit(c)) return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - '0');
        if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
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
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// ---- number texts ------------------------------------------------------------------

std::string fixed_text(double v, int digits) {
    std::array<char, 1200> buf;
    auto [ptr, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, digits);
    if (ec != std::errc()) return "0";
    return std::string(buf.data(), ptr);
}

std::string shortest_fixed_text(double v) {
    std::array<char, 1200> buf;
    auto [ptr, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
    if (ec != std::errc()) return "0";
    return std::string(buf.data(), ptr);
}

std::string shortest_float_json(float v) {
    if (!std::isfinite(v)) return "null";
    std::array<char, 64> buf;
    auto [ptr, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    std::string s(buf.data(), ec == std::errc() ? ptr : buf.data());
    auto e = s.find('e');
    if (e == std::string::npos) {
        if (s.find('.') == std::string::npos) s += ".0";
        return s;
    }
    // "1e-05" -> "1e-5", "1e+20" -> "1e20"
    std::string mant = s.substr(0, e), exp = s.substr(e + 1);
    bool neg = !exp.empty() && exp[0] == '-';
    if (!exp.empty() && (exp[0] == '-' || exp[0] == '+')) exp.erase(0, 1);
    while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
    return mant + "e" + (neg ? "-" : "") + exp;
}

// ---- Base64 ------------------------------------------------------------------------

static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
static constexpr unsigned char kInvalid = 0xFF;

static const std::array<unsigned char, 256>& decode_table() {
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> t;
        t.fill(kInvalid);
        for (unsigned i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
        return t;
    }();
    return table;
}

void base64_encode_append(std::string_view in, std::string& out) {
    size_t start = out.size();
    out.resize(start + (in.size() + 2) / 3 * 4);
    char* o = out.data() + start;
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    size_t n = in.size(), i = 0;
    for (; i + 3 <= n; i += 3) {
        unsigned v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = kAlphabet[v & 63];
    }
    if (n - i == 1) {
        unsigned v = p[i] << 16;
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = '=';
        *o++ = '=';
    } else if (n - i == 2) {
        unsigned v = (p[i] << 16) | (p[i + 1] << 8);
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = '=';
    }
}

std::string base64_encode(std::string_view bytes) {
    std::string out;
    base64_encode_append(bytes, out);
    return out;
}

static std::string invalid_byte(size_t offset, unsigned char b) {
    return "Invalid byte " + std::to_string(b) + ", offset " + std::to_string(offset) + ".";
}

Base64Result base64_decode(std::string_view in) {
    const auto& table = decode_table();
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    size_t n = in.size();
    Base64Result r;
    if (n == 0) {
        r.ok = true;
        return r;
    }
    // A length that leaves one symbol over can never decode; a bad last byte (a trailing
    // line break, say) is reported as such.
    size_t rem8 = n % 8;
    if (rem8 == 1 || rem8 == 5) {
        unsigned char last = p[n - 1];
        r.error = last != '=' && table[last] == kInvalid ? invalid_byte(n - 1, last)
                                                          : "Encoded text cannot have a 6-bit remainder.";
        return r;
    }
    // Everything before the last block of up to eight symbols holds no padding.
    size_t suffix = (n - 1) / 8 * 8;
    r.bytes.resize(suffix / 4 * 3 + 6);
    auto* o = reinterpret_cast<unsigned char*>(r.bytes.data());
    for (size_t i = 0; i < suffix; i += 4) {
        unsigned char a = table[p[i]], b = table[p[i + 1]], c = table[p[i + 2]], d = table[p[i + 3]];
        if ((a | b | c | d) == kInvalid || ((a | b | c | d) & 0xC0)) {
            for (size_t k = i; k < i + 4; ++k)
                if (table[p[k]] == kInvalid) {
                    r.bytes.clear();
                    r.error = invalid_byte(k, p[k]);
                    return r;
                }
        }
        unsigned v = (a << 18) | (b << 12) | (c << 6) | d;
        *o++ = static_cast<unsigned char>(v >> 16);
        *o++ = static_cast<unsigned char>(v >> 8);
        *o++ = static_cast<unsigned char>(v);
    }

    std::uint64_t bits = 0;
    size_t morsels = 0, padding = 0, first_pad = 0;
    unsigned char last_symbol = 0;
    for (size_t i = 0; suffix + i < n; ++i) {
        unsigned char b = p[suffix + i];
        if (b == '=') {
            // Padding after fewer than two symbols of a quad.
            if (i % 4 < 2) {
                r.bytes.clear();
                r.error = invalid_byte(suffix + (padding > 0 ? first_pad : i), b);
                return r;
            }
            if (padding == 0) first_pad = i;
            ++padding;
            continue;
        }
        if (padding > 0) { // symbols after padding
            r.bytes.clear();
            r.error = invalid_byte(suffix + first_pad, '=');
            return r;
        }
        unsigned char m = table[b];
        if (m == kInvalid) {
            r.bytes.clear();
            r.error = invalid_byte(suffix + i, b);
            return r;
        }
        last_symbol = b;
        bits |= static_cast<std::uint64_t>(m) << (64 - (morsels + 1) * 6);
        ++morsels;
    }
    if ((padding + morsels) % 4 != 0) {
        r.bytes.clear();
        r.error = "Invalid padding";
        return r;
    }
    unsigned ready_bits = 0;
    switch (morsels) {
    case 0: ready_bits = 0; break;
    case 2: ready_bits = 8; break;
    case 3: ready_bits = 16; break;
    case 4: ready_bits = 24; break;
    case 6: ready_bits = 32; break;
    case 7: ready_bits = 40; break;
    case 8: ready_bits = 48; break;
    default: // caught above as bad padding or length
        r.bytes.clear();
        r.error = "Invalid padding";
        return r;
    }
    std::uint64_t mask = ready_bits == 0 ? ~0ULL : (~0ULL >> ready_bits);
    if (bits & mask) {
        r.bytes.clear();
        r.error = "Invalid last symbol " + std::to_string(last_symbol) + ", offset " +
                  std::to_string(suffix + morsels - 1) + ".";
        return r;
    }
    for (unsigned k = 0; k < ready_bits / 8; ++k) *o++ = static_cast<unsigned char>(bits >> (56 - k * 8));
    r.bytes.resize(static_cast<size_t>(o - reinterpret_cast<unsigned char*>(r.bytes.data())));
    r.ok = true;
    return r;
}

} // namespace trimlark::media
