// The asset scheme's request rules, kept free of GTK so they can be tested alone.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trimlark::shell {

// "asset://localhost/" + encodeURIComponent(path) -> the absolute path. Empty when the URL is
// not of that form, holds a NUL, or is not absolute.
std::optional<std::string> asset_url_path(std::string_view uri);

struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0; // inclusive
};

enum class RangeResult { Whole, Partial, Unsatisfiable };

// A Range header value against a file size: only the first "bytes=" range is honoured; a
// header we cannot read means the whole file.
RangeResult parse_range(std::string_view header, std::uint64_t size, ByteRange& out);

// Percent-decoding of a URL component; nullopt for a malformed escape.
std::optional<std::string> percent_decode(std::string_view text);

} // namespace trimlark::shell
