/*
 * Formats a system error as its message followed by its number, with raw numbers wrapped as
 * system-category codes first.
 */
#include "base/os_error.hpp"

namespace trimlark {

std::string os_error_text(const std::error_code& ec) {
    return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

std::string os_error_text(int error_number) { return os_error_text(std::error_code(error_number, std::system_category())); }

} // namespace trimlark
