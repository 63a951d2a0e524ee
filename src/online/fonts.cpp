// The user's font files in the settings folder's "fonts".
#include "online/commands.hpp"

#include "base/paths.hpp"
#include "base/texts.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

#include <cctype>
#include <vector>

namespace trimlark::online {

namespace {

// The text after the last dot; a name without one, or whose only dot leads, has none.
bool is_font_name(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name == "..") return false;
    std::string ext(name.substr(dot + 1));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == "ttf" || ext == "otf";
}

} // namespace

Reply list_fonts(const std::string& fonts_path) {
    if (has_nul(fonts_path)) return Reply::fail(kNulPathText);
    OrderedJson found = OrderedJson::array();
    if (!platform::exists(fonts_path)) return Reply::value(found);
    std::vector<std::string> names;
    if (auto err = platform::list_folder(fonts_path, names)) return Reply::fail(*err);
    // The name alone decides: a folder called "x.ttf" is listed, and nothing is entered.
    for (const auto& name : names)
        if (is_font_name(name)) found.push_back(join_path(fonts_path, name));
    return Reply::value(found);
}

Reply open_font_folder(const std::string& path) {
    if (has_nul(path)) return Reply::fail(kNulPathText);
    std::string folder = join_path(path, "fonts");
    if (!platform::exists(folder)) {
        if (auto err = platform::make_folders(folder)) return Reply::fail(*err);
    }
    // The desktop's file manager, started and left running.
    if (auto err = platform::open_on_desktop(folder)) return Reply::fail(*err);
    return Reply::null();
}

} // namespace trimlark::online
