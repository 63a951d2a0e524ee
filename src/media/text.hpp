// Text helpers of the media commands: white space, names, letter case. Numbers and Base64
// are in base/.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trimlark::media {

// Removes Unicode white space at both ends of UTF-8 text.
std::string_view trim_white(std::string_view s);

// The extension of a path's final component: after its last "."; none when the name has
// no ".", its only "." is the first character, or there is no final name (".." or empty).
std::optional<std::string> extension_of(std::string_view path);
// The final component less its last "." and what follows; none without a final name.
std::optional<std::string> stem_of(std::string_view path);

std::string ascii_lower(std::string_view s);

} // namespace trimlark::media
