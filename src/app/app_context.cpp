/*
 * Builds the application record at startup from literals, default window settings and the asset
 * table passed in. The version string is parsed into numbers, and the icon size and window address
 * are checked, so a bad literal throws before a record is returned.
 */
#include "app/app_context.hpp"

#include <charconv>
#include <stdexcept>

namespace trimlark::app {

std::string SemVer::text() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

SemVer parse_semver(const std::string& text) {
    SemVer v;
    std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (p == end || *p != '.') throw std::invalid_argument("version \"" + text + "\" is not major.minor.patch");
            ++p;
        }
        auto r = std::from_chars(p, end, *parts[i]);
        // For unsigned targets from_chars takes no sign or leading space, and a number too large
        // for 64 bits is reported as an error. Leading zeros pass, so "01.2.3" reads as 1.2.3.
        if (r.ec != std::errc() || r.ptr == p) throw std::invalid_argument("version \"" + text + "\" is not major.minor.patch");
        p = r.ptr;
    }
    // Anything after the third number is refused, such as "1.2.3-beta".
    if (p != end) throw std::invalid_argument("version \"" + text + "\" is not major.minor.patch");
    return v;
}

AppContext generate_app_context(EmbeddedAssetTable assets) {
    AppContext c;
    c.product_name = "Trimlark";
    c.version = "0.2.0";
    c.identifier = "com.trimlark";
    c.windows.push_back(WindowSettings{});
    c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                      "icons/icon.ico"};
    c.package.version = parse_semver(c.version);
    c.default_window_icon.rgba = builtin_window_icon();
    if (c.default_window_icon.rgba.size() != 32 * 32 * 4) throw std::runtime_error("window icon is not 32x32 RGBA");
    // main_window() returns windows.front(), so the window must have been added before this check.
    if (c.main_window().url.empty() || c.main_window().url.find("://") != std::string::npos)
        throw std::runtime_error("window url must name an embedded page");
    c.assets = std::move(assets);
    c.permissions = default_grants();
    return c;
}

} // namespace trimlark::app
