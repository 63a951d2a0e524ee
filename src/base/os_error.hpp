// The system's error text as every command answers it.
#pragma once
#include <string>
#include <system_error>

namespace trimlark {

// "No such file or directory (os error 2)": the system's message and its number.
std::string os_error_text(const std::error_code& ec);
std::string os_error_text(int error_number);

} // namespace trimlark
