// What the media server and the asset scheme read out of a request: the percent escapes of
// a URL, a Range value, and the per-run key the page proves itself with. Each server keeps
// its own rules (a stray "%", how a Range value reads), named here by a mode.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trimlark {

// A "%" not followed by two hexadecimal digits: kept as it is, or the whole text refused.
enum class StrayPercent { Keep, Refuse };

// "%" and two hexadecimal digits become that byte; "+" stays "+". With Keep the answer is
// never empty.
std::optional<std::string> percent_decode(std::string_view text, StrayPercent stray);

struct ByteSpan {
    std::uint64_t first = 0;
    std::uint64_t last = 0; // inclusive
};

enum class RangeRules {
    // The HTTP form: "bytes=" in any case, the first range of a list, the suffix form as the
    // last bytes, spaces around numbers allowed; a value that does not read means the whole
    // file.
    Http,
    // The media server's own: every "bytes=" deleted, the rest split at "-"; a first piece
    // that is not a number counts as 0, a second one as the end ("BYTES=5-9" is 0 to 9,
    // "bytes=-500" is 0 to 500). Never the whole file.
    MediaServer,
};

enum class RangeAnswer { Whole, Part, Unsatisfiable };
struct RangeRead {
    RangeAnswer answer = RangeAnswer::Whole;
    ByteSpan span; // with Part: within the file
};

// A Range value against a file of `size` bytes. Unsatisfiable for an empty file, a first byte
// at or past the end, or a last byte below the first; a last byte past the end is the end.
RangeRead read_range(std::string_view value, std::uint64_t size, RangeRules rules);

// Whether a key offered by a request is the expected one, in a time that depends on the
// lengths alone. An empty expected key matches nothing.
bool same_key(std::string_view offered, std::string_view expected);

} // namespace trimlark
