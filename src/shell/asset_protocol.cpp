/*
 * Turns request addresses into file paths. One function decodes an absolute path out of an asset
 * address; the other, independent of it, looks a page path up under a folder, trying further names
 * until the start page. Neither keeps state, and both report a refusal as nullopt.
 */
#include "shell/asset_protocol.hpp"

#include "base/request_parts.hpp"

#include <algorithm>

namespace trimlark::shell {

std::optional<std::string> asset_url_path(std::string_view uri) {
    constexpr std::string_view prefix = "asset://localhost/";
    if (uri.substr(0, prefix.size()) != prefix) return std::nullopt;
    std::string_view rest = uri.substr(prefix.size());
    // A raw "?" or "#" ends the path; encoded ones are part of the name.
    auto cut = rest.find_first_of("?#");
    if (cut != std::string_view::npos) rest = rest.substr(0, cut);
    auto path = percent_decode(rest, StrayPercent::Refuse);
    if (!path || path->empty() || path->front() != '/' || path->find('\0') != std::string::npos) return std::nullopt;
    return path;
}

std::optional<std::filesystem::path> page_folder_file(const std::filesystem::path& folder, std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return std::nullopt;
    auto inside = [&](std::string relative) -> std::optional<std::filesystem::path> {
        // Joining an absolute path would replace the folder, so leading slashes go first.
        relative.erase(0, relative.find_first_not_of('/'));
        std::error_code ec;
        // Links and ".." resolved first: the real file must still lie under the folder.
        auto real = std::filesystem::weakly_canonical(folder / relative, ec);
        if (ec) return std::nullopt;
        // Compares whole components, so "/srv/page2" does not pass as inside "/srv/page".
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
