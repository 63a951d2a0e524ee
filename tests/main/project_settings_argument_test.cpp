/*
 * Feeds JSON values to decode_project_settings_argument and checks both outcomes of the variant it
 * returns: a ProjectSettings, or a string saying why the value was refused. A table of JSON texts
 * drives one parameterized body, which compares refusals word for word but looks only at the kind
 * of result for accepted input. A separate test therefore checks that accepted values land in the
 * right fields.
 */
#include "store/project_settings.hpp"

#include <gtest/gtest.h>

using namespace trimlark;

namespace {

struct ArgCase {
    const char* value;
    const char* message; // empty: accepted
};

class SettingsArgument : public ::testing::TestWithParam<ArgCase> {};

// The ASSERTs guard the std::get calls, which throw on the wrong alternative. The one streamed
// after ASSERT_TRUE runs only when that check fails, so it reads the refusal text.
TEST_P(SettingsArgument, DecodesOrRefusesWithTheReaderMessage) {
    auto decoded = decode_project_settings_argument(nlohmann::json::parse(GetParam().value));
    if (std::string(GetParam().message).empty()) {
        ASSERT_TRUE(std::holds_alternative<ProjectSettings>(decoded)) << std::get<std::string>(decoded);
    } else {
        ASSERT_TRUE(std::holds_alternative<std::string>(decoded));
        EXPECT_EQ(std::get<std::string>(decoded), GetParam().message);
    }
}

// Settings may come as an object or as an array in field order. Whole-valued 1920.0 is still
// refused as a u32, and 4294967296 is one past the u32 maximum. With both width and sampleRate
// absent, only width is reported. Tests are named by position, so a case inserted midway renumbers
// those after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsArgument,
    ::testing::Values(
        ArgCase{R"({"name":"A","width":1920,"height":1080,"fps":24,"backgroundColor":"#000000","sampleRate":48000})", ""},
        ArgCase{R"({"name":"","width":0,"height":0,"fps":-1.5e3,"backgroundColor":"","sampleRate":0,"extra":[{"x":1}]})", ""},
        ArgCase{R"(["A",1,2,23.976,"#fff",44100])", ""},
        ArgCase{R"({"name":"A","width":1920.5,"height":1080,"fps":24,"backgroundColor":"#0","sampleRate":1})",
                "invalid type: floating point `1920.5`, expected u32"},
        ArgCase{R"({"name":"A","width":1920.0,"height":1080,"fps":24,"backgroundColor":"#0","sampleRate":1})",
                "invalid type: floating point `1920.0`, expected u32"},
        ArgCase{R"({"name":"A","width":-1,"height":1080,"fps":24,"backgroundColor":"#0","sampleRate":1})",
                "invalid value: integer `-1`, expected u32"},
        ArgCase{R"({"name":"A","width":4294967296,"height":1080,"fps":24,"backgroundColor":"#0","sampleRate":1})",
                "invalid value: integer `4294967296`, expected u32"},
        ArgCase{R"({"name":"A","width":"1920","height":1080,"fps":24,"backgroundColor":"#0","sampleRate":1})",
                "invalid type: string \"1920\", expected u32"},
        ArgCase{R"({"name":"A","width":1,"height":1,"fps":"24","backgroundColor":"#0","sampleRate":1})",
                "invalid type: string \"24\", expected f32"},
        ArgCase{R"({"name":7,"width":1,"height":1,"fps":24,"backgroundColor":"#0","sampleRate":1})",
                "invalid type: integer `7`, expected a string"},
        ArgCase{R"({"name":"A","height":1,"fps":24,"backgroundColor":"#0"})", "missing field `width`"},
        ArgCase{R"(["A",1,2])", "invalid length 3, expected struct ProjectSettings with 6 elements"},
        ArgCase{R"(["A",1,2,24,"#0",1,7])", "invalid length 7, expected fewer elements in array"},
        ArgCase{R"("A")", "invalid type: string \"A\", expected struct ProjectSettings"},
        ArgCase{R"(null)", "invalid type: null, expected struct ProjectSettings"}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(SettingsArgument, KeepsTheFieldValues) {
    // The keys are out of the array form's order, so fields must be matched by name.
    auto decoded = decode_project_settings_argument(nlohmann::json::parse(
        R"({"sampleRate":44100,"name":"Ünïcode \"q\"","width":1280,"height":720,"fps":23.976,"backgroundColor":"#123456"})"));
    auto s = std::get<ProjectSettings>(decoded);
    EXPECT_EQ(s.name, "Ünïcode \"q\"");
    EXPECT_EQ(s.width, 1280u);
    EXPECT_EQ(s.height, 720u);
    // The float literal matters: 23.976 as a double differs from its nearest float, and this
    // comparison is exact.
    EXPECT_EQ(s.fps, 23.976f);
    EXPECT_EQ(s.backgroundColor, "#123456");
    EXPECT_EQ(s.sampleRate, 44100u);
}

} // namespace
