// Texts of the JSON reader's refusals ("invalid type: integer `5`, expected a string").
// The page and the stored files rely on their first words.
#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace trimlark {

// How a parsed value is named in a refusal: "integer `5`", "floating point `1.5`",
// "string \"x\"", "null", "boolean `true`", "sequence", "map".
std::string describe_unexpected(const nlohmann::json& value);

// Shortest text of a double that reads back the same; whole values get ".0".
std::string shortest_double_text(double v);

std::string invalid_type(const nlohmann::json& found, const std::string& expected);
std::string invalid_value(const nlohmann::json& found, const std::string& expected);

} // namespace trimlark
