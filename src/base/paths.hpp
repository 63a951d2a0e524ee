// Path texts: joining, the last component and the NUL check. Strings only, no file system.
#pragma once
#include <string>
#include <string_view>

namespace trimlark {

// Paths with a NUL byte are refused: the system calls would act on a shorter, other path.
bool has_nul(std::string_view path);

// Joins with "/" unless the left side already ends in a separator. A plain string join:
// an absolute right side does not replace the left.
std::string join_path(std::string_view left, std::string_view right);

// The last component, either separator; a trailing separator is ignored. Empty when none.
std::string file_name_of(std::string_view path);

} // namespace trimlark
