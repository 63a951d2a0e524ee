/*
 * Formats and parses numbers with to_chars and from_chars, which ignore the locale. The writers
 * start from the shortest or fixed digits and then adjust the notation each output needs.
 * read_float checks the whole grammar itself before converting, and settles out-of-range values by
 * their decimal position. The whole-number readers share one template that checks for overflow
 * before each step.
 */
#include "base/numbers.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace trimlark {

// ---- to text -----------------------------------------------------------------------

std::string fixed_text(double v, int digits) {
    // The largest double has 309 whole digits, so with sign and point about 889 decimals still
    // fit; more makes to_chars fail and gives "0".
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

std::string shortest_double_text(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    // A text with an exponent is left alone: 5 becomes "5.0", while 1e20 stays "1e+20".
    if (s.find_first_of(".eE") == std::string::npos) s += ".0";
    return s;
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
    // The sign is taken off first so that the zeros behind it can be stripped; a minus is put
    // back, a plus is dropped.
    bool neg = !exp.empty() && exp[0] == '-';
    if (!exp.empty() && (exp[0] == '-' || exp[0] == '+')) exp.erase(0, 1);
    while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
    return mant + "e" + (neg ? "-" : "") + exp;
}


// Takes the digits and exponent from scientific form and places the point by hand, because
// to_chars would choose between plain and exponent form by length.
std::string fps_text(float fps) {
    if (!std::isfinite(fps)) return "null";
    // Negative zero equals 0, so the sign has to come from signbit.
    if (fps == 0) return std::signbit(fps) ? "-0.0" : "0.0";
    char buf[64];
    // Shortest digits that read back as the same float, in "d.ddde±x" form.
    auto r = std::to_chars(buf, buf + sizeof buf, fps, std::chars_format::scientific);
    std::string sci(buf, r.ptr);
    std::string sign;
    if (sci[0] == '-') {
        sign = "-";
        sci.erase(0, 1);
    }
    auto epos = sci.find('e');
    std::string digits;
    for (std::size_t i = 0; i < epos; ++i)
        if (sci[i] != '.') digits += sci[i];
    int exp10 = 0;
    // from_chars accepts a minus but no plus, so a plus is skipped.
    std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);
    const int n = static_cast<int>(digits.size());
    // 23.976 arrives as "2.3976e+01": digits "23976", exp10 1, point 2, so the text splits after
    // two digits.
    const int point = exp10 + 1; // the value is 0.d1d2..dn × 10^point
    std::string out = sign;
    // All digits are whole ones: 24 has n 2 and point 2, giving "24.0"; 1e12 has point 13 and gets
    // twelve zeros.
    if (point >= n && point <= 13) {
        out += digits + std::string(point - n, '0') + ".0";
    } else if (point > 0 && point <= 13) {
        // The point falls inside the digits.
        out += digits.substr(0, point) + "." + digits.substr(point);
    } else if (point > -6 && point <= 0) {
        // The value is below 1: 0.05 has digits "5" and point -1, so one zero goes in between.
        out += "0." + std::string(-point, '0') + digits;
    } else {
        // Here the point follows the first digit, so the exponent is point - 1: 1e20 has point 21
        // and prints "1e20".
        out += digits.substr(0, 1);
        if (n > 1) out += "." + digits.substr(1);
        out += "e" + std::to_string(point - 1);
    }
    return out;
}

// ---- from text ---------------------------------------------------------------------

namespace {

// Folds ASCII letters of `a` alone, so `b` must be given in lower case.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// For a well-formed literal that no double can hold: whether it lies above 1 (then it is too
// large) or below (too small). The decimal position of its first non-zero digit decides.
bool is_above_one(std::string_view body) {
    long long position = 0; // digits before the point, counted from the first non-zero one
    bool seen = false, after_point = false;
    size_t i = 0;
    for (; i < body.size() && body[i] != 'e' && body[i] != 'E'; ++i) {
        char c = body[i];
        if (c == '.') {
            after_point = true;
        } else if (!seen && c != '0') {
            seen = true;
            if (!after_point) ++position;
        } else if (seen && !after_point) {
            ++position;
        } else if (!seen && after_point) {
            --position;
        }
    }
    long long exponent = 0;
    bool negative = false;
    if (i < body.size()) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) negative = body[i++] == '-';
        // Stops growing once past a billion, which keeps a long exponent from overflowing and is
        // already far outside a double's range.
        for (; i < body.size(); ++i)
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (body[i] - '0');
    }
    return position + (negative ? -exponent : exponent) > 0;
}

template <typename T>
std::optional<T> read_unsigned(std::string_view s) {
    // Drops a single plus; a lone "+" is then empty and refused, as is a second sign.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    T v = 0;
    for (char c : s) {
        if (!is_digit(c)) return std::nullopt;
        auto digit = static_cast<T>(c - '0');
        // Tests v * 10 + digit against the maximum without computing it. For 32 bits, "4294967295"
        // passes, but a final 6 gives the bound 429496728, below v, and is refused.
        if (v > (std::numeric_limits<T>::max() - digit) / 10) return std::nullopt;
        v = static_cast<T>(v * 10 + digit);
    }
    return v;
}

} // namespace

FloatRead read_float(std::string_view s) {
    if (s.empty()) return {std::nullopt, "cannot parse float from empty string"};
    const char* invalid = "invalid float literal";
    bool negative = false;
    std::string_view body = s;
    // The sign is removed here because from_chars takes no plus; a second sign then fails the
    // digit scan.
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
    // "5." and ".5" pass, a lone "." does not.
    if (mantissa_digits == 0) return {std::nullopt, invalid};
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        size_t exp_digits = 0;
        while (i < body.size() && is_digit(body[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return {std::nullopt, invalid};
    }
    // from_chars would accept a numeric prefix such as the 12 in "12abc", so leftover text is
    // refused here.
    if (i != body.size()) return {std::nullopt, invalid};

    double v = 0;
    auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // The reader refuses what rounds to infinity or to zero; ffprobe's number means those.
        v = is_above_one(body) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc() || ptr != body.data() + body.size()) {
        return {std::nullopt, invalid};
    }
    // The sign also reaches the out-of-range results: -1e400 becomes -inf and -1e-400 becomes
    // -0.0.
    return {negative ? -v : v, nullptr};
}

std::optional<std::uint32_t> read_u32(std::string_view s) { return read_unsigned<std::uint32_t>(s); }
std::optional<std::uint64_t> read_u64(std::string_view s) { return read_unsigned<std::uint64_t>(s); }

} // namespace trimlark
