#include "base/json_messages.hpp"
#include "project_settings.hpp"

#include <cmath>
#include <limits>

namespace trimlark {
namespace {

struct FieldError {
    std::string message;
};

std::string read_string(const nlohmann::json& v) {
    if (!v.is_string()) throw FieldError{invalid_type(v, "a string")};
    return v.get<std::string>();
}

std::uint32_t read_u32(const nlohmann::json& v) {
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n > std::numeric_limits<std::uint32_t>::max()) throw FieldError{invalid_value(v, "u32")};
        return static_cast<std::uint32_t>(n);
    }
    if (v.is_number_integer()) throw FieldError{invalid_value(v, "u32")};
    throw FieldError{invalid_type(v, "u32")};
}

float read_f32(const nlohmann::json& v) {
    if (!v.is_number()) throw FieldError{invalid_type(v, "f32")};
    float f = static_cast<float>(v.get<double>());
    // Beyond the float range the value would be stored as null and the project could not
    // be opened again: refuse it here instead.
    if (!std::isfinite(f)) throw FieldError{invalid_value(v, "f32")};
    return f;
}

constexpr const char* kFields[] = {"name", "width", "height", "fps", "backgroundColor", "sampleRate"};

void read_field(ProjectSettings& s, int index, const nlohmann::json& v) {
    switch (index) {
    case 0: s.name = read_string(v); break;
    case 1: s.width = read_u32(v); break;
    case 2: s.height = read_u32(v); break;
    case 3: s.fps = read_f32(v); break;
    case 4: s.backgroundColor = read_string(v); break;
    case 5: s.sampleRate = read_u32(v); break;
    }
}

} // namespace

ProjectSettingsOrMessage decode_project_settings_argument(const nlohmann::json& value) {
    try {
        ProjectSettings s;
        if (value.is_object()) {
            // Entries are visited in the parsed object's key order, as the reader does.
            for (auto it = value.begin(); it != value.end(); ++it)
                for (int i = 0; i < 6; ++i)
                    if (it.key() == kFields[i]) read_field(s, i, it.value());
            for (int i = 0; i < 6; ++i)
                if (!value.contains(kFields[i])) return std::string("missing field `") + kFields[i] + "`";
            return s;
        }
        if (value.is_array()) {
            auto n = value.size();
            // The six fields are read first; a longer array is refused after them.
            for (std::size_t i = 0; i < n && i < 6; ++i) read_field(s, static_cast<int>(i), value[i]);
            if (n > 6) return "invalid length " + std::to_string(n) + ", expected fewer elements in array";
            if (n < 6) return "invalid length " + std::to_string(n) + ", expected struct ProjectSettings with 6 elements";
            return s;
        }
        return invalid_type(value, "struct ProjectSettings");
    } catch (const FieldError& e) {
        return e.message;
    }
}

} // namespace trimlark
