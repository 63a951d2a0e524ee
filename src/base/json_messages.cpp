/*
 * Words the refusals for JSON values of the wrong type or value, guards against arguments nested
 * too deeply, and writes escaped JSON strings. invalid_type and invalid_value both name the found
 * value through describe_unexpected, which quotes strings in its own debug style rather than
 * JSON's.
 */
#include "base/json_messages.hpp"

#include "base/numbers.hpp"

#include <vector>

namespace trimlark {

namespace {
// True when `value`, counted as level `level`, holds containers nested deeper than the limit.
bool nests_too_deep(const nlohmann::json& value, std::size_t level) {
    // An explicit stack on the heap replaces recursion, so hostile depth cannot exhaust the call
    // stack. Its order does not matter, as the answer is just yes or no.
    std::vector<std::pair<const nlohmann::json*, std::size_t>> stack{{&value, level}};
    while (!stack.empty()) {
        auto [v, depth] = stack.back();
        stack.pop_back();
        if (!v->is_structured()) continue;
        // Level 512 passes and 513 is refused; scalars add no level.
        if (depth > kMaxArgumentDepth) return true;
        for (const auto& child : *v)
            if (child.is_structured()) stack.emplace_back(&child, depth + 1);
    }
    return false;
}
} // namespace

void append_json_string(std::string& out, const std::string& s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    // Unsigned, so UTF-8 bytes from 0x80 up do not compare as negative and fall into the
    // control-character branch.
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

std::optional<std::string> too_deep_key(const nlohmann::json& args) {
    if (!args.is_object()) return nests_too_deep(args, 1) ? std::optional<std::string>("") : std::nullopt;
    // Values start at level 2 because `args` is level 1, so one value may hold 511 nested
    // containers.
    for (auto it = args.begin(); it != args.end(); ++it)
        if (nests_too_deep(it.value(), 2)) return it.key();
    return std::nullopt;
}

static std::string debug_quoted(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                static const char* hex = "0123456789abcdef";
                out += "\\u{";
                if (c >= 16) out += hex[c >> 4];
                out += hex[c & 15];
                out += "}";
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string describe_unexpected(const nlohmann::json& v) {
    switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    // Kept apart from the signed case, since reading 18446744073709551615 as signed would print
    // -1.
    case nlohmann::json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case nlohmann::json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    // The helper adds ".0" to whole values, so 2.0 does not read like an integer.
    case nlohmann::json::value_t::number_float: return "floating point `" + shortest_double_text(v.get<double>()) + "`";
    case nlohmann::json::value_t::string: return "string " + debug_quoted(v.get_ref<const std::string&>());
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "unit value";
    }
}

std::string invalid_type(const nlohmann::json& found, const std::string& expected) {
    return "invalid type: " + describe_unexpected(found) + ", expected " + expected;
}

std::string invalid_value(const nlohmann::json& found, const std::string& expected) {
    return "invalid value: " + describe_unexpected(found) + ", expected " + expected;
}

} // namespace trimlark
