// The application record: every build-time setting of the executable, assembled at start.
#pragma once
#include "app/embedded_assets.hpp"
#include "app/grants.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace trimlark::app {

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string text() const;
};

// "0.2.0" -> {0,2,0}; throws std::invalid_argument on anything else.
SemVer parse_semver(const std::string& text);

enum class Theme { Light, Dark };

// The one window's settings, with the record's values as defaults.
struct WindowSettings {
    std::string label = "main";
    bool create = true;
    std::string url = "index.html"; // the embedded start page
    std::optional<std::string> user_agent;
    bool drag_drop_enabled = true;
    bool center = false;
    std::optional<double> x, y;
    double width = 1280, height = 720;
    std::optional<double> min_width = 800, min_height = 600;
    std::optional<double> max_width, max_height;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    std::string title = "Trimlark";
    bool fullscreen = false;
    bool focus = true;
    bool focusable = true;
    bool transparent = false;
    bool maximized = true;
    bool visible = true;
    bool decorations = true;
    bool always_on_bottom = false;
    bool always_on_top = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    std::optional<Theme> theme; // none: follows the system
    bool shadow = true;
    bool incognito = false;     // browser storage survives restarts
    bool zoom_hotkeys_enabled = false;
    bool browser_extensions_enabled = false;
    bool use_https_scheme = false;
    std::optional<bool> devtools; // none: debug builds only
    bool allow_link_preview = true;
    std::optional<std::string> data_directory; // none: the shell's default storage folder
    bool javascript_disabled = false;
};

struct SecuritySettings {
    std::optional<std::string> content_security_policy; // none
    bool asset_protocol_enabled = true;
    std::string asset_protocol_scope = "*/**";
    bool isolation_frame = false;
};

struct BuildSettings {
    std::string dev_url = "http://localhost:1420/"; // development builds only
    std::string frontend_dist = "../dist";
    bool use_dev_url = false; // this build serves the embedded page
};

struct PackageInfo {
    std::string product_name = "Trimlark";
    SemVer version;
    std::string host_package_name = "Trimlark";
    std::string authors = "you"; // the project template's placeholder
    std::string description = "An application"; // the project template's placeholder
};

struct WindowIcon {
    std::span<const unsigned char> rgba; // rows top to bottom
    int width = 32, height = 32;
};

struct AppContext {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowSettings> windows;
    SecuritySettings security;
    BuildSettings build;
    std::vector<std::string> bundle_icons;
    PackageInfo package;
    WindowIcon default_window_icon;
    EmbeddedAssetTable assets;
    Grants permissions;

    const WindowSettings& main_window() const { return windows.front(); }
};

// Assembles the record from the build's literals and the embedded page; throws on a bad literal.
AppContext generate_app_context(EmbeddedAssetTable assets);

} // namespace trimlark::app
