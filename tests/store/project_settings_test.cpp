/*
 * Pins the exact text project settings are written as and the message given when input is refused.
 * Settings go through an indented file encoder or a compact result encoder, and the text decoder
 * answers with a variant that holds either the settings or a message. The last test sends already
 * parsed JSON through a command instead, so its messages carry no line and column.
 */
#include "store/project_settings.hpp"
#include "store_support.hpp"

#include <cmath>
#include <limits>

using namespace trimlark;
using namespace trimlark::store_testing;

namespace {

ProjectSettings sample(std::string name = "P", float fps = 24) { return ProjectSettings{std::move(name), 1920, 1080, fps, "#000000", 48000}; }

TEST(ProjectSettingsText, FileFormIsEightLinesWithoutFinalBreak) {
    // A whole frame rate still gets a decimal part, so 24 is written as 24.0 in both forms, while
    // the integer fields stay bare.
    EXPECT_EQ(encode_project_settings_file(sample()),
              "{\n  \"name\": \"P\",\n  \"width\": 1920,\n  \"height\": 1080,\n  \"fps\": 24.0,\n"
              "  \"backgroundColor\": \"#000000\",\n  \"sampleRate\": 48000\n}");
    EXPECT_EQ(encode_project_settings_result(sample()),
              R"({"name":"P","width":1920,"height":1080,"fps":24.0,"backgroundColor":"#000000","sampleRate":48000})");
}

TEST(ProjectSettingsText, NamesAreEscapedAndReadBackUnchanged) {
    std::string name = "a\"b\\c\nd\xC3\xA9/\t\x01\x1f";
    auto text = encode_project_settings_file(sample(name));
    // The expected text is split because a raw string does not interpret \xC3\xA9.
    EXPECT_NE(text.find(R"("name": "a\"b\\c\nd)" "\xC3\xA9" R"(/\t\u0001\u001f")"), std::string::npos) << text;
    auto back = decode_project_settings_text(text);
    // The message is read only when the assertion fails, so std::get does not throw on the wrong
    // alternative.
    ASSERT_TRUE(std::holds_alternative<ProjectSettings>(back)) << std::get<std::string>(back);
    EXPECT_EQ(std::get<ProjectSettings>(back).name, name);
}

TEST(ProjectSettingsText, RoundTripsFpsExactly) {
    // EXPECT_EQ compares exactly, so the writer must give enough digits for values such as 23.976,
    // which has no exact binary form.
    for (float fps : {24.0f, 23.976f, 29.97f, 1.5e-7f, 144.0f}) {
        auto back = decode_project_settings_text(encode_project_settings_file(sample("x", fps)));
        ASSERT_TRUE(std::holds_alternative<ProjectSettings>(back));
        EXPECT_EQ(std::get<ProjectSettings>(back).fps, fps);
    }
}

struct DecodeCase {
    std::string text;
    std::string expected; // "OK <compact>" or the message (full, or a prefix ending in "…")
};

class DecodeText : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeText, AcceptsOrRefusesWithTheReaderText) {
    auto r = decode_project_settings_text(GetParam().text);
    std::string got = std::holds_alternative<ProjectSettings>(r) ? "OK " + encode_project_settings_result(std::get<ProjectSettings>(r))
                                                                 : std::get<std::string>(r);
    std::string want = GetParam().expected;
    // The ellipsis is three bytes in UTF-8. Once it is cut off, only the start of the message is
    // compared: "number out of range…" leaves 19 characters, and a position after them is ignored.
    if (want.size() > 3 && want.substr(want.size() - 3) == "\xE2\x80\xA6") {
        want.resize(want.size() - 3);
        EXPECT_EQ(got.substr(0, want.size()), want) << got;
    } else {
        EXPECT_EQ(got, want);
    }
}

// This text is 95 characters long, which is why the case with an x appended expects column 96.
const std::string kGood = R"({"name":"P","width":1920,"height":1080,"fps":30,"backgroundColor":"#000000","sampleRate":48000})";
const std::string kGoodOut = R"(OK {"name":"P","width":1920,"height":1080,"fps":30.0,"backgroundColor":"#000000","sampleRate":48000})";

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeText,
    ::testing::Values(
        DecodeCase{kGood, kGoodOut},
        DecodeCase{" \t\r\n" + kGood + "\n ", kGoodOut},
        // Keys in any order, an unknown key holding nested values is skipped.
        DecodeCase{R"({"sampleRate":48000,"extra":[{"a":[1,{"b":null}]},"x",-1.5e3],"backgroundColor":"#000000","fps":30,"height":1080,"width":1920,"name":"P"})", kGoodOut},
        DecodeCase{R"(["P",1920,1080,30,"#000000",48000])", kGoodOut},
        DecodeCase{R"({"name":"P","width":1920,"height":1080,"fps":2.3976e1,"backgroundColor":"#000000","sampleRate":0})",
                   R"(OK {"name":"P","width":1920,"height":1080,"fps":23.976,"backgroundColor":"#000000","sampleRate":0})"},
        DecodeCase{R"({"name":"","width":4294967295,"height":0,"fps":-1,"backgroundColor":"","sampleRate":1})",
                   R"(OK {"name":"","width":4294967295,"height":0,"fps":-1.0,"backgroundColor":"","sampleRate":1})"},
        DecodeCase{"", "EOF while parsing a value at line 1 column 0"},
        DecodeCase{"\xEF\xBB\xBF" + kGood, "expected value at line 1 column 1"},
        DecodeCase{"{\n  \"name\": \"P\",\n  \"width\": 1920.0,\n", "invalid type: floating point `1920.0`, expected u32 at line 3 column 17"},
        DecodeCase{R"({"name":"P","width":1.92e3})", "invalid type: floating point `1920.0`, expected u32 at line 1 column 26"},
        DecodeCase{R"({"name":"P","width":-5})", "invalid value: integer `-5`, expected u32 at line 1 column 22"},
        DecodeCase{R"({"name":"P","width":4294967296})", "invalid value: integer `4294967296`, expected u32…"},
        DecodeCase{R"({"name":"P","width":"1920"})", "invalid type: string \"1920\", expected u32…"},
        DecodeCase{R"({"name":"P","width":null})", "invalid type: null, expected u32…"},
        DecodeCase{R"({"name":"P","width":[1]})", "invalid type: sequence, expected u32…"},
        DecodeCase{R"({"name":true})", "invalid type: boolean `true`, expected a string…"},
        DecodeCase{R"({"name":{}})", "invalid type: map, expected a string…"},
        DecodeCase{R"({"name":"P","fps":"24"})", "invalid type: string \"24\", expected f32…"},
        DecodeCase{R"({"name":"P","fps":null})", "invalid type: null, expected f32…"},
        DecodeCase{R"({"name":"P","fps":1e400})", "number out of range…"},
        DecodeCase{R"({"name":"P","fps":30,"fps":30})", "duplicate field `fps` at line 1 column 26"},
        DecodeCase{R"({"name":"P","height":1080,"fps":30,"backgroundColor":"#000000"})", "missing field `width` at line 1 column 63"},
        DecodeCase{R"(["P",1920,1080])", "invalid length 3, expected struct ProjectSettings with 6 elements…"},
        DecodeCase{R"(["P",1920,1080,30,"#000000",48000,7])", "trailing characters…"},
        DecodeCase{R"(["P",1920,1080,30,"#000000",48000,])", "trailing comma…"},
        DecodeCase{kGood + "x", "trailing characters at line 1 column 96"},
        DecodeCase{"5", "invalid type: integer `5`, expected struct ProjectSettings…"},
        DecodeCase{"\"P\"", "invalid type: string \"P\", expected struct ProjectSettings…"},
        DecodeCase{"null", "invalid type: null, expected struct ProjectSettings…"},
        DecodeCase{R"({"name" "P"})", "expected `:`…"},
        DecodeCase{R"({"name":"P",})", "trailing comma…"},
        DecodeCase{R"({"name":"P" "width":1})", "expected `,` or `}`…"},
        DecodeCase{R"({name:"P"})", "key must be a string…"},
        DecodeCase{R"({"name":"P)", "EOF while parsing a string…"},
        DecodeCase{R"({"name":"P","x":[1,2)", "EOF while parsing a list…"},
        DecodeCase{R"({"name":"P","x":01})", "invalid number…"},
        DecodeCase{R"({"name":"P","x":tru})", "expected ident…"},
        DecodeCase{R"({"name":"\q"})", "invalid escape…"},
        DecodeCase{"{\"name\":\"a\tb\"}", "control character (\\u0000-\\u001F) found while parsing a string…"}));

TEST(ProjectSettingsText, UnknownValuesNestAtAnyDepth) {
    // Skipping must not take a call frame per level, since recursion 200000 deep would be likely
    // to exhaust the stack. The wanted keys follow the nested value, so they also show that the
    // skip ended at the right bracket.
    std::string deep(200000, '[');
    deep += std::string(200000, ']');
    std::string text = R"({"deep":)" + deep + R"(,"name":"P","width":1,"height":2,"fps":3,"backgroundColor":"#000000","sampleRate":4})";
    auto r = decode_project_settings_text(text);
    ASSERT_TRUE(std::holds_alternative<ProjectSettings>(r)) << std::get<std::string>(r);
    EXPECT_EQ(std::get<ProjectSettings>(r).sampleRate, 4u);
}

TEST(ProjectSettingsText, EscapesAndSurrogatePairsAreDecoded) {
    // The surrogate pair gives (0xD83D - 0xD800) * 0x400 + (0xDE00 - 0xDC00) + 0x10000 = 0x1F600,
    // which is F0 9F 98 80 in UTF-8. Decoding each half alone would not give valid UTF-8.
    auto r = decode_project_settings_text(
        R"({"name":"\u00e9\ud83d\ude00\/\"","width":1,"height":2,"fps":3,"backgroundColor":"#000000","sampleRate":4})");
    ASSERT_TRUE(std::holds_alternative<ProjectSettings>(r)) << std::get<std::string>(r);
    EXPECT_EQ(std::get<ProjectSettings>(r).name, "\xC3\xA9\xF0\x9F\x98\x80/\"");
}

// The argument decoder, reached through a command so that the dispatcher's wrapping shows.
TEST(ProjectSettingsArgument, RefusesWhatCannotBeStored) {
    // 1e39 fits a double but exceeds the largest float, about 3.4e38, so it is refused rather than
    // stored as infinity. Array elements are decoded from the front: with 5 as the name, a
    // seven-element array fails on that type and not on its length.
    const std::pair<Json, std::string> cases[] = {
        {config("P", 1e39), "invalid value: floating point `1e+39`, expected f32"},
        {config("P", "24"), "invalid type: string \"24\", expected f32"},
        {[] { auto c = config("P"); c["width"] = 1920.5; return c; }(), "invalid type: floating point `1920.5`, expected u32"},
        {[] { auto c = config("P"); c.erase("width"); c.erase("sampleRate"); return c; }(), "missing field `width`"},
        {Json::array({"P", 1920u, 1080u, 24u, "#000000"}), "invalid length 5, expected struct ProjectSettings with 6 elements"},
        {Json::array({"P", 1920u, 1080u, 24u, "#000000", 48000u, 1u}), "invalid length 7, expected fewer elements in array"},
        {Json::array({5u, 1920u, 1080u, 24u, "#000000", 48000u, 1u}), "invalid type: integer `5`, expected a string"},
        {Json(5u), "invalid type: integer `5`, expected struct ProjectSettings"},
    };
    // The folder does not exist, so an argument error instead of a file error shows that the
    // config is checked first.
    for (const auto& [value, reason] : cases)
        EXPECT_EQ(run("save_project_config", Json{{"path", "/nonexistent-trimlark/P"}, {"config", value}}),
                  "ERR invalid args `config` for command `save_project_config`: " + reason);
}

} // namespace
