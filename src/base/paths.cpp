/*
 * Joins and splits path texts, treating both slash kinds as separators.
 */
#include "base/paths.hpp"

namespace trimlark {

bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

static bool is_sep(char c) { return c == '/' || c == '\\'; }

std::string join_path(std::string_view left, std::string_view right) {
    std::string out(left);
    // An empty left side gets no slash, which would make the result absolute.
    if (!out.empty() && !is_sep(out.back())) out += '/';
    out += right;
    return out;
}

// "a/b//" gives "b"; "//" gives an empty name.
std::string file_name_of(std::string_view path) {
    while (!path.empty() && is_sep(path.back())) path.remove_suffix(1);
    auto pos = path.find_last_of("/\\");
    return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

} // namespace trimlark
