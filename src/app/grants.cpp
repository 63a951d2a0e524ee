/*
 * Builds the list of shell commands the page may call and answers whether a given call is covered.
 * A static table of services is expanded once into full command names, and default_grants turns
 * each name into one or more grants that point at those strings. Grants::allows then scans the
 * list for a grant that fits the command, window and origin.
 */
#include "app/grants.hpp"

namespace trimlark::app {

namespace {

struct ServiceCommands {
    const char* service;
    std::vector<const char*> commands;
};

// The default permission sets the record grants, service by service.
const std::vector<ServiceCommands>& granted_services() {
    // A name added here is granted to the page without further code, because default_grants walks
    // the whole table. The table is built on first use and kept for the rest of the run.
    static const std::vector<ServiceCommands> list = {
        {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
                 "supports_multiple_windows", "shell_version", "version"}},
        {"dialog", {"message", "open", "save"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"fs", {"exists", "fstat", "lstat", "open", "read", "read_dir", "read_file", "read_text_file",
                "read_text_file_lines", "read_text_file_lines_next", "seek", "stat", "unwatch", "watch", "write",
                "write_file"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                  "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
                  "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                  "set_text", "text"}},
        {"opener", {"open_url", "reveal_item_in_dir"}},
        {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                  "resolve_directory"}},
        {"resources", {"close"}},
        {"shell", {"execute", "open", "spawn"}},
        {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
                  "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
                  "set_visible"}},
        {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
        {"window", {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
                    "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
                    "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
                    "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
                    "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme",
                    "title"}},
    };
    return list;
}

// Names held as static strings so CommandGrant can view them.
const std::vector<std::string>& full_names() {
    // The vector is filled once and never changed afterwards. Growing it later could move the
    // strings and leave the views held by existing grants dangling.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (auto& s : granted_services())
            for (auto* c : s.commands) out.push_back(std::string("plugin:") + s.service + "|" + c);
        return out;
    }();
    return names;
}

} // namespace

// The set merges repeated grants into one name. Window and origin are ignored, so a name listed
// here can still be refused by allows.
std::set<std::string> Grants::allowed_commands() const {
    std::set<std::string> out;
    for (auto& g : grants) out.emplace(g.command);
    return out;
}

bool Grants::allows(std::string_view command, std::string_view window_label, ExecutionContext origin) const {
    // No denied entries exist in the record, so only the grants are filtered.
    for (auto& g : grants) {
        if (g.command != command) continue;
        // The pattern is either "*" alone or an exact label; a value such as "main*" would match
        // only a window with that literal label.
        bool window_matches = g.window == "*" || g.window == window_label;
        // One single grant has to match on all points. A mismatch moves on to the next grant,
        // since the same command may be listed again with other settings. The scope number plays
        // no part in this answer.
        if (window_matches && g.context == origin) return true;
    }
    return false;
}

Grants default_grants() {
    Grants g;
    for (auto& name : full_names()) {
        // The fields left out take their defaults: window "main", local origin and scope 0. The
        // grant views the static string, not a copy.
        g.grants.push_back({name});
        // Commands that the record grants more than once, as recorded.
        if (name == "plugin:dialog|message") {
            g.grants.push_back({name});
            g.grants.push_back({name});
        }
        // rfind with position 0 is a prefix test, so every command of the webview service gets a
        // second grant.
        if (name == "plugin:fs|exists" || name == "plugin:fs|read" || name == "plugin:fs|stat" ||
            name.rfind("plugin:webview|", 0) == 0)
            g.grants.push_back({name});
        // These two commands end up with two grants each, one without a command scope and one with
        // scope 1.
        if (name == "plugin:fs|open" || name == "plugin:fs|write") g.grants.push_back({name, "main", ExecutionContext::Local, 1});
        // back() is the grant added at the top of this same pass, so write_file keeps a single
        // grant, now with scope 1. Another push_back for this name in between would put the scope
        // on the wrong entry.
        if (name == "plugin:fs|write_file") g.grants.back().scope = 1;
    }
    // The key 1 is the scope number given to the open, write and write_file grants above, so the
    // two must change together.
    g.command_scopes[1] = {{"path", "*/**"}, {"path", "*/**"}};
    g.global_scopes["fs"] = {{"path", "$APPDATA"}, {"path", "$APPDATA/**"}, {"path", "*/**"}};
    g.global_scopes["opener"] = {{"url", "mailto:*"}, {"url", "tel:*"}, {"url", "http://*"}, {"url", "https://*"}};
    return g;
}

std::string not_allowed_text(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}

} // namespace trimlark::app
