/*
 * Reads untrusted request text into values: decoded escapes, a byte span inside a file, and a yes
 * or no on a key. read_range picks one of two parsers by mode, and both finish in within, which
 * alone decides between a part and an unsatisfiable range. None of these functions keeps state
 * between calls, so they can be called in any order.
 */
#include "base/request_parts.hpp"

#include "base/numbers.hpp"

namespace trimlark {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Digits only, no sign.
std::optional<std::uint64_t> plain_number(std::string_view s) {
    // The sign is refused here, before read_u64 sees it, so "+5" is no number under the HTTP
    // rules.
    if (s.empty() || s.front() == '+') return std::nullopt;
    return read_u64(s);
}

RangeRead within(std::uint64_t first, std::uint64_t last, std::uint64_t size) {
    // The empty file must be ruled out first, since size - 1 below would wrap around to the
    // largest value.
    if (size == 0 || first >= size || last < first) return {RangeAnswer::Unsatisfiable, {}};
    // As first is already below size, clamping cannot put last before it: 90 to 200 of 100 bytes
    // becomes 90 to 99.
    if (last >= size) last = size - 1;
    return {RangeAnswer::Part, {first, last}};
}

RangeRead http_range(std::string_view value, std::uint64_t size) {
    const RangeRead whole{};
    value = trim_blanks(value);
    constexpr std::string_view unit = "bytes=";
    if (value.size() < unit.size()) return whole;
    for (std::size_t i = 0; i < unit.size(); ++i) {
        char c = value[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != unit[i]) return whole;
    }
    std::string_view range = value.substr(unit.size());
    range = trim_blanks(range.substr(0, range.find(',')));
    auto dash = range.find('-');
    if (dash == std::string_view::npos) return whole;
    std::string_view a = trim_blanks(range.substr(0, dash)), b = trim_blanks(range.substr(dash + 1));
    if (a.empty()) {
        // The suffix form: the last n bytes.
        auto n = plain_number(b);
        if (!n) return whole;
        // Keeps size - 1 below from wrapping, and answers "bytes=-0", which asks for no bytes.
        if (*n == 0 || size == 0) return {RangeAnswer::Unsatisfiable, {}};
        // For "bytes=-500" and 2000 bytes this gives 1500 to 1999; a suffix longer than the file
        // starts at 0.
        return within(*n >= size ? 0 : size - *n, size - 1, size);
    }
    auto first = plain_number(a);
    if (!first) return whole;
    std::uint64_t last = size == 0 ? 0 : size - 1;
    if (!b.empty()) {
        auto n = plain_number(b);
        if (!n) return whole;
        last = *n;
    }
    return within(*first, last, size);
}

RangeRead media_server_range(std::string_view value, std::uint64_t size) {
    std::string rest;
    for (std::size_t i = 0; i < value.size();) {
        if (value.substr(i, 6) == "bytes=") i += 6;
        else rest += value[i++];
    }
    std::string_view v = rest;
    auto dash = v.find('-');
    std::uint64_t first = read_u64(v.substr(0, dash)).value_or(0);
    std::uint64_t last = size == 0 ? 0 : size - 1;
    if (dash != std::string_view::npos) {
        std::string_view after = v.substr(dash + 1);
        // A second dash ends the number, so "1-2-3" is read as 1 to 2.
        if (auto n = read_u64(after.substr(0, after.find('-')))) last = *n;
    }
    return within(first, last, size);
}

} // namespace

std::optional<std::string> percent_decode(std::string_view text, StrayPercent stray) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hex_digit(text[i + 1]), lo = hex_digit(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                // With the loop's own step this passes all three characters, so output is never
                // decoded again: "%2541" gives "%41", not "A".
                i += 2;
                continue;
            }
        }
        if (text[i] == '%' && stray == StrayPercent::Refuse) return std::nullopt;
        out += text[i];
    }
    return out;
}

RangeRead read_range(std::string_view value, std::uint64_t size, RangeRules rules) {
    return rules == RangeRules::Http ? http_range(value, size) : media_server_range(value, size);
}

bool same_key(std::string_view offered, std::string_view expected) {
    if (expected.empty() || offered.size() != expected.size()) return false;
    unsigned char diff = 0;
    // No early exit at the first difference: diff gathers the differing bits of every position.
    for (std::size_t i = 0; i < expected.size(); ++i)
        diff |= static_cast<unsigned char>(offered[i] ^ expected[i]);
    return diff == 0;
}

} // namespace trimlark
