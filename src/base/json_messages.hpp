// Texts of the JSON reader's refusals ("invalid type: integer `5`, expected a string").
// The page and the stored files rely on their first words.
#pragma once
#include <nlohmann/json.hpp>
#include <cstddef>
#include <optional>
#include <string>

namespace trimlark {

// How a parsed value is named in a refusal: "integer `5`", "floating point `1.5`",
// "string \"x\"", "null", "boolean `true`", "sequence", "map".
std::string describe_unexpected(const nlohmann::json& value);

// Copying and writing JSON recurse once a level: arguments from outside nested deeper than this
// (far past any project) are refused as they arrive, before anything copies or writes them.
inline constexpr std::size_t kMaxArgumentDepth = 512;
inline constexpr const char* kTooDeepText = "nested deeper than 512 levels";

// The first key of `args` whose value, with `args` itself as the first level, nests deeper than
// kMaxArgumentDepth ("" when `args` is no object and too deep itself). Walks without recursion.
std::optional<std::string> too_deep_key(const nlohmann::json& args);

// Appends `s` as a JSON string, escaped as the JSON writer escapes valid UTF-8 (the bytes kept,
// not escaped to ASCII), for writers that build their text by hand.
void append_json_string(std::string& out, const std::string& s);

std::string invalid_type(const nlohmann::json& found, const std::string& expected);
std::string invalid_value(const nlohmann::json& found, const std::string& expected);

} // namespace trimlark
