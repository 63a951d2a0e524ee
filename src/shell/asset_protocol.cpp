#include "shell/asset_protocol.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace trimlark::shell {

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

std::optional<std::string> asset_url_path(std::string_view uri) {
    constexpr std::string_view prefix = "asset://localhost/";
    if (uri.substr(0, prefix.size()) != prefix) return std::nullopt;
    std::string_view rest = uri.substr(prefix.size());
    // A raw "?" or "#" ends the path; encoded ones are part of the name.
    auto cut = rest.find_first_of("?#");
    if (cut != std::string_view::npos) rest = rest.substr(0, cut);
    auto path = percent_decode(rest);
    if (!path || path->empty() || path->front() != '/' || path->find('\0') != std::string::npos) return std::nullopt;
    return path;
}

RangeResult parse_range(std::string_view header, std::uint64_t size, ByteRange& out) {
    auto trim = [](std::string_view s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
        return s;
    };
    header = trim(header);
    constexpr std::string_view unit = "bytes=";
    if (header.size() < unit.size()) return RangeResult::Whole;
    for (size_t i = 0; i < unit.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(header[i])) != unit[i]) return RangeResult::Whole;
    std::string_view range = header.substr(unit.size());
    range = trim(range.substr(0, range.find(',')));
    auto dash = range.find('-');
    if (dash == std::string_view::npos) return RangeResult::Whole;
    std::string_view a = trim(range.substr(0, dash)), b = trim(range.substr(dash + 1));
    auto number = [](std::string_view s, std::uint64_t& v) {
        if (s.empty()) return false;
        auto r = std::from_chars(s.data(), s.data() + s.size(), v);
        return r.ec == std::errc() && r.ptr == s.data() + s.size();
    };
    std::uint64_t first = 0, last = 0;
    if (a.empty()) {
        // A suffix: the last N bytes.
        std::uint64_t n = 0;
        if (!number(b, n)) return RangeResult::Whole;
        if (n == 0 || size == 0) return RangeResult::Unsatisfiable;
        first = n >= size ? 0 : size - n;
        last = size - 1;
    } else {
        if (!number(a, first)) return RangeResult::Whole;
        if (b.empty()) {
            last = size == 0 ? 0 : size - 1;
        } else if (!number(b, last)) {
            return RangeResult::Whole;
        }
        if (first >= size || last < first) return RangeResult::Unsatisfiable;
        if (last >= size) last = size - 1;
    }
    out = {first, last};
    return RangeResult::Partial;
}

std::optional<std::filesystem::path> page_folder_file(const std::filesystem::path& folder, std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return std::nullopt;
    auto inside = [&](std::string relative) -> std::optional<std::filesystem::path> {
        relative.erase(0, relative.find_first_not_of('/'));
        std::error_code ec;
        // Links and ".." resolved first: the real file must still lie under the folder.
        auto real = std::filesystem::weakly_canonical(folder / relative, ec);
        if (ec) return std::nullopt;
        auto [f, r] = std::mismatch(folder.begin(), folder.end(), real.begin(), real.end());
        if (f != folder.end()) return std::nullopt;
        if (!std::filesystem::is_regular_file(real, ec)) return std::nullopt;
        return real;
    };
    std::string p(path);
    if (auto f = inside(p)) return f;
    if (auto f = inside(p + ".html")) return f;
    std::string dir = p;
    if (!dir.empty() && dir.back() == '/') dir.pop_back();
    if (auto f = inside(dir + "/index.html")) return f;
    return inside("/index.html");
}

} // namespace trimlark::shell
