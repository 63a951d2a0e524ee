#include "media/exporter.hpp"
#include "media/text.hpp"
#include "media/waveform.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

using namespace trimlark::media;

namespace {

TEST(Names, ExtensionAndStemOfTheFinalComponent) {
    struct Case {
        const char* path;
        const char* ext;  // nullptr: none
        const char* stem; // nullptr: none
    };
    const Case cases[] = {
        {"/p/videos/clip.MP4", "MP4", "clip"},
        {"C:\\p\\videos\\photo.Jpeg", "Jpeg", "photo"},
        {"/p/noextension", nullptr, "noextension"},
        {"/p/.png", nullptr, ".png"},
        {"/p/clip.", "", "clip"},
        {"/p/my.holiday.mov", "mov", "my.holiday"},
        {"/p/..png", "png", "."},
        {"/p/..", nullptr, nullptr},
        {"", nullptr, nullptr},
        {"/p/dir.d/file", nullptr, "file"},
    };
    for (const auto& c : cases) {
        auto e = extension_of(c.path);
        auto s = stem_of(c.path);
        EXPECT_EQ(e.has_value(), c.ext != nullptr) << c.path;
        if (e && c.ext) {
            EXPECT_EQ(*e, c.ext) << c.path;
        }
        EXPECT_EQ(s.has_value(), c.stem != nullptr) << c.path;
        if (s && c.stem) {
            EXPECT_EQ(*s, c.stem) << c.path;
        }
    }
}

TEST(WhiteSpace, TrimsUnicodeWhiteSpaceAtBothEnds) {
    EXPECT_EQ(trim_white(" \t1920,1080\r\n"), "1920,1080");
    EXPECT_EQ(trim_white("\xC2\xA0x\xE3\x80\x80"), "x"); // no-break space, ideographic space
    EXPECT_EQ(trim_white("   "), "");
    EXPECT_EQ(trim_white("a b"), "a b");
}

std::string signal(const std::vector<float>& v) {
    std::string s(v.size() * 4, '\0');
    std::memcpy(s.data(), v.data(), s.size());
    return s;
}

TEST(Waveform, BucketsAndPeakCounts) {
    auto count = [](const std::string& json) { return json == "[]" ? 0 : std::count(json.begin(), json.end(), ',') + 1; };
    std::vector<float> ten = {0.0f, -0.1f, -0.2f, -0.3f, -0.4f, -0.5f, -0.6f, -0.7f, -0.8f, -0.9f};
    EXPECT_EQ(waveform_peaks_json(signal(ten), 200), "[0.0,0.1,0.2,0.3,0.4,0.5,0.6,0.7,0.8,0.9]");

    struct Case {
        size_t n;
        std::uint64_t samples;
        long expected;
    };
    for (const auto& c : {Case{1000, 200, 200}, Case{1001, 200, 201}, Case{399, 200, 399}, Case{1000, 300, 334},
                          Case{0, 200, 0}, Case{400, 200, 200}, Case{5, 1, 1}})
        EXPECT_EQ(count(waveform_peaks_json(signal(std::vector<float>(c.n, 0.25f)), c.samples)), c.expected)
            << c.n << "/" << c.samples;

    // 1,001 samples: the last value is the last sample alone.
    std::vector<float> v(1001, 0.25f);
    v.back() = -0.5f;
    auto json = waveform_peaks_json(signal(v), 200);
    EXPECT_EQ(json.substr(json.rfind(',')), ",0.5]");

    // NaN leaves the peak; a bucket of only NaN is 0.
    float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(waveform_peaks_json(signal({0.5f, -0.75f, nan, nan, nan, nan}), 2), "[0.75,0.0]");
    // Bytes that are not a whole sample are dropped.
    EXPECT_EQ(waveform_peaks_json(signal({0.5f, 0.25f}) + "\x01", 200), "[0.5,0.25]");
}

TEST(Progress, LinesThatCarryAPercentage) {
    struct Case {
        const char* line;
        std::optional<std::uint32_t> value;
    };
    const Case cases[] = {
        {"PERCENT:42", 42u},         {"  PERCENT:42\t", 42u},     {"Render PERCENT:10 PERCENT:55", 55u},
        {"PERCENT:+7", 7u},          {"PERCENT:150", 150u},       {"PERCENT:4294967295", 4294967295u},
        {"PERCENT: 5", std::nullopt}, {"PERCENT:5%", std::nullopt}, {"PERCENT:-1", std::nullopt},
        {"PERCENT:", std::nullopt},  {"PERCENT:4294967296", std::nullopt}, {"percent:5", std::nullopt},
        {"PERCENT:5 x", std::nullopt}, {"progress 50", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(progress_of_line(c.line), c.value) << c.line;
}

} // namespace
