// UTF-8 checks and repair: Linux file names and program output are bytes, the page's texts
// are UTF-8.
#pragma once
#include <string>
#include <string_view>

namespace trimlark {

// True when `bytes` is valid UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Invalid UTF-8 sequences become U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// A path as the console and some messages show it: in double quotation marks, with "\\",
// "\"", \0, \t, \n, \r escaped, other unprintable characters and combining marks as
// \u{hex}, and bytes that are not UTF-8 as \xNN.
std::string quoted_path(std::string_view path);

} // namespace trimlark
