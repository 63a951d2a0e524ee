// Small path and error-text helpers every host folder uses.
#pragma once
#include <string>
#include <string_view>
#include <system_error>

namespace trimlark {

// "No such file or directory (os error 2)": the system's message and its number.
std::string os_error_text(const std::error_code& ec);
std::string os_error_text(int errno_value);

// Paths with a NUL byte are refused: the C calls below would act on a shorter, other path.
bool has_nul(std::string_view path);

// Joins with "/" unless the left side already ends in a separator. A plain string join:
// an absolute right side does not replace the left.
std::string join_path(std::string_view left, std::string_view right);

// The last component, either separator; a trailing separator is ignored. Empty when none.
std::string file_name_of(std::string_view path);

// Invalid UTF-8 sequences become U+FFFD (file names on Linux are bytes).
std::string lossy_utf8(std::string_view bytes);

// A path as the console and some messages show it: in double quotation marks, with "\\",
// "\"", \0, \t, \n, \r escaped, other unprintable characters and combining marks as
// \u{hex}, and bytes that are not UTF-8 as \xNN.
std::string quoted_path(std::string_view path);

} // namespace trimlark
