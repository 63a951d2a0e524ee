// The project configuration record and its two text forms.
#pragma once
#include <nlohmann/json.hpp>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <variant>

namespace trimlark {

struct ProjectSettings {
    std::string name;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float fps = 0;
    std::string backgroundColor;
    std::uint32_t sampleRate = 0;
};

// One field of the record: its key, and the member it fills (its kind picks the rules it is
// read and written by).
struct ProjectSettingsField {
    const char* key;
    std::variant<std::string ProjectSettings::*, std::uint32_t ProjectSettings::*, float ProjectSettings::*> member;
};

// The fields in the order they are written, and in which the array form gives them.
inline constexpr ProjectSettingsField kProjectSettingsFields[] = {
    {"name", &ProjectSettings::name},
    {"width", &ProjectSettings::width},
    {"height", &ProjectSettings::height},
    {"fps", &ProjectSettings::fps},
    {"backgroundColor", &ProjectSettings::backgroundColor},
    {"sampleRate", &ProjectSettings::sampleRate},
};
inline constexpr std::size_t kProjectSettingsFieldCount = std::size(kProjectSettingsFields);

// Either the record or the reader's message.
using ProjectSettingsOrMessage = std::variant<ProjectSettings, std::string>;

// The configuration as it arrives under the argument key `config` (already parsed).
ProjectSettingsOrMessage decode_project_settings_argument(const nlohmann::json& value);

// The text of a projectConfig.json; messages end with " at line L column C".
ProjectSettingsOrMessage decode_project_settings_text(const std::string& text);

// File form: two-space indent, eight lines, no final line break.
std::string encode_project_settings_file(const ProjectSettings& s);
// Compact form: the result of load_project_config.
std::string encode_project_settings_result(const ProjectSettings& s);

} // namespace trimlark
