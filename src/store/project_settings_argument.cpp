/*
 * Turns a parsed JSON value into a ProjectSettings, or into the message that tells why it was
 * refused. An object is matched by key and an array by position, both against
 * kProjectSettingsFields, and read_field sends each value to the reader for its member's type.
 * Those readers throw FieldError at the first bad value, and the decoder catches it and returns
 * its text in place of the record.
 */
#include "base/json_messages.hpp"
#include "project_settings.hpp"

#include <cmath>
#include <limits>
#include <type_traits>

namespace trimlark {
namespace {

struct FieldError {
    std::string message;
};

std::string read_string(const nlohmann::json& v) {
    if (!v.is_string()) throw FieldError{invalid_type(v, "a string")};
    return v.get<std::string>();
}

// Whole numbers parsed without a minus sign are held as unsigned, so 4294967295 passes and
// 4294967296 is refused. A negative integer gets the value message; 48000.0, a floating number,
// gets the type message.
std::uint32_t read_u32(const nlohmann::json& v) {
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n > std::numeric_limits<std::uint32_t>::max()) throw FieldError{invalid_value(v, "u32")};
        return static_cast<std::uint32_t>(n);
    }
    if (v.is_number_integer()) throw FieldError{invalid_value(v, "u32")};
    throw FieldError{invalid_type(v, "u32")};
}

// Integers are accepted as well: 30 gives 30.0f.
float read_f32(const nlohmann::json& v) {
    if (!v.is_number()) throw FieldError{invalid_type(v, "f32")};
    float f = static_cast<float>(v.get<double>());
    // Beyond the float range the value would be stored as null and the project could not
    // be opened again: refuse it here instead.
    if (!std::isfinite(f)) throw FieldError{invalid_value(v, "f32")};
    return f;
}

void read_field(ProjectSettings& s, const ProjectSettingsField& field, const nlohmann::json& v) {
    std::visit(
        [&](auto member) {
            using Value = std::remove_reference_t<decltype(s.*member)>;
            if constexpr (std::is_same_v<Value, std::string>) s.*member = read_string(v);
            else if constexpr (std::is_same_v<Value, std::uint32_t>) s.*member = read_u32(v);
            else s.*member = read_f32(v);
        },
        field.member);
}

} // namespace

ProjectSettingsOrMessage decode_project_settings_argument(const nlohmann::json& value) {
    try {
        ProjectSettings s;
        if (value.is_object()) {
            // Entries are visited in the parsed object's key order, as the reader does.
            for (auto it = value.begin(); it != value.end(); ++it)
                for (const auto& field : kProjectSettingsFields)
                    if (it.key() == field.key) read_field(s, field, it.value());
            // Runs after the values are read, so a bad value is reported ahead of a missing field.
            // Keys that match no field are ignored.
            for (const auto& field : kProjectSettingsFields)
                if (!value.contains(field.key)) return std::string("missing field `") + field.key + "`";
            return s;
        }
        if (value.is_array()) {
            auto n = value.size();
            constexpr auto count = kProjectSettingsFieldCount;
            // The fields are read first; a longer array is refused after them.
            for (std::size_t i = 0; i < n && i < count; ++i) read_field(s, kProjectSettingsFields[i], value[i]);
            // With seven good values the first six are read, then the length 7 is refused; four
            // good values end in the message below.
            if (n > count) return "invalid length " + std::to_string(n) + ", expected fewer elements in array";
            if (n < count)
                return "invalid length " + std::to_string(n) + ", expected struct ProjectSettings with " +
                       std::to_string(count) + " elements";
            return s;
        }
        return invalid_type(value, "struct ProjectSettings");
    } catch (const FieldError& e) {
        return e.message;
    }
}

} // namespace trimlark
