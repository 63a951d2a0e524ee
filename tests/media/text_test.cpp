#include "media/exporter.hpp"
#include "media/text.hpp"
#include "media/waveform.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace trimlark::media;

namespace {

struct B64Case {
    const char* input;
    bool ok;
    const char* expected; // the bytes (as hex) or the error text
};

std::string hex(const std::string& b) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : b) out += {d[c >> 4], d[c & 15]};
    return out;
}

TEST(Base64, StrictDecodingWithTheDecoderTexts) {
    const B64Case cases[] = {
        {"", true, ""},
        {"AAAA", true, "000000"},
        {"/w==", true, "ff"},
        {"//8=", true, "ffff"},
        {"aGVsbG8gd29ybGQ=", true, "68656c6c6f20776f726c64"},
        {"AAAAAAAAAAAA", true, "000000000000000000"},
        {"AAAA\n", false, "Invalid byte 10, offset 4."},
        {"A", false, "Encoded text cannot have a 6-bit remainder."},
        {"AAAAA", false, "Encoded text cannot have a 6-bit remainder."},
        {"AB==", false, "Invalid last symbol 66, offset 1."},
        {"AAB=", false, "Invalid last symbol 66, offset 2."},
        {"AAA", false, "Invalid padding"},
        {"AA", false, "Invalid padding"},
        {"AA=", false, "Invalid padding"},
        {"AA AA", false, "Encoded text cannot have a 6-bit remainder."},
        {"AA AAAAA", false, "Invalid byte 32, offset 2."},
        {"AAAA AAAAAAA", false, "Invalid byte 32, offset 4."},
        {"AA-_", false, "Invalid byte 45, offset 2."},
        {"A===", false, "Invalid byte 61, offset 1."},
        {"AA==AAAA", false, "Invalid byte 61, offset 2."},
        {"AAAA====", false, "Invalid byte 61, offset 4."},
        {"AA==AAAAAAAA", false, "Invalid byte 61, offset 2."},
    };
    for (const auto& c : cases) {
        auto r = base64_decode(c.input);
        EXPECT_EQ(r.ok, c.ok) << c.input;
        EXPECT_EQ(c.ok ? hex(r.bytes) : r.error, c.expected) << c.input;
    }
}

TEST(Base64, RoundTripsEveryLength) {
    std::string bytes;
    for (int n = 0; n < 300; ++n) {
        auto text = base64_encode(bytes);
        EXPECT_EQ(text.size() % 4, 0u);
        auto back = base64_decode(text);
        ASSERT_TRUE(back.ok) << n << " " << back.error;
        EXPECT_EQ(back.bytes, bytes);
        bytes += static_cast<char>((n * 37 + 11) & 0xFF);
    }
}

TEST(FloatReader, ReadsWhatFfprobePrintsAndNothingElse) {
    struct Case {
        const char* text;
        double value; // NaN: expect NaN
        const char* error;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"12.480000", 12.48, nullptr}, {"+12.5", 12.5, nullptr},   {"-3", -3, nullptr},
        {"1e3", 1000, nullptr},        {"1E+2", 100, nullptr},     {".5", 0.5, nullptr},
        {"5.", 5, nullptr},            {"inf", inf, nullptr},      {"-Infinity", -inf, nullptr},
        {"NaN", nan, nullptr},         {"1e400", inf, nullptr},    {"1e-400", 0, nullptr},
        {"", 0, "cannot parse float from empty string"},           {"N/A", 0, "invalid float literal"},
        {" 1", 0, "invalid float literal"},                        {"1,5", 0, "invalid float literal"},
        {"nan(1)", 0, "invalid float literal"},                    {"0x10", 0, "invalid float literal"},
        {"1e", 0, "invalid float literal"},                        {".", 0, "invalid float literal"},
        {"+", 0, "invalid float literal"},                         {"--1", 0, "invalid float literal"},
    };
    for (const auto& c : cases) {
        auto r = read_float(c.text);
        if (c.error) {
            EXPECT_FALSE(r.value) << c.text;
            EXPECT_STREQ(r.error, c.error) << c.text;
        } else if (std::isnan(c.value)) {
            ASSERT_TRUE(r.value) << c.text;
            EXPECT_TRUE(std::isnan(*r.value)) << c.text;
        } else {
            ASSERT_TRUE(r.value) << c.text;
            EXPECT_EQ(*r.value, c.value) << c.text;
        }
    }
}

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

TEST(NumberTexts, FrameTimeThumbnailTimeAndDuration) {
    EXPECT_EQ(fixed_text(1500.0 / 1000, 3), "1.500");
    EXPECT_EQ(fixed_text(33.3 / 1000, 3), "0.033");
    EXPECT_EQ(fixed_text(0.0 / 1000, 3), "0.000");
    EXPECT_EQ(fixed_text(1234.5 / 1000, 3), "1.234"); // the quotient lies just below 1.2345
    EXPECT_EQ(fixed_text(999.9 / 1000, 3), "1.000");
    EXPECT_EQ(fixed_text(16.7 / 1000, 3), "0.017");
    EXPECT_EQ(fixed_text(12.5, 6), "12.500000");
    EXPECT_EQ(fixed_text(0.1, 6), "0.100000");
    EXPECT_EQ(shortest_fixed_text(2), "2");
    EXPECT_EQ(shortest_fixed_text(2.5), "2.5");
    EXPECT_EQ(shortest_fixed_text(0.1), "0.1");
    EXPECT_EQ(shortest_fixed_text(12.345), "12.345");
    EXPECT_EQ(shortest_fixed_text(0.0000001), "0.0000001");
    EXPECT_EQ(shortest_fixed_text(23.976), "23.976");
    EXPECT_EQ(shortest_float_json(0.1f), "0.1");
    EXPECT_EQ(shortest_float_json(0.75f), "0.75");
    EXPECT_EQ(shortest_float_json(1.0f), "1.0");
    EXPECT_EQ(shortest_float_json(1e-5f), "1e-5");
    EXPECT_EQ(shortest_float_json(std::numeric_limits<float>::infinity()), "null");
}

TEST(WhiteSpace, TrimsUnicodeWhiteSpaceAtBothEnds) {
    EXPECT_EQ(trim_white(" \t1920,1080\r\n"), "1920,1080");
    EXPECT_EQ(trim_white("\xC2\xA0x\xE3\x80\x80"), "x"); // no-break space, ideographic space
    EXPECT_EQ(trim_white("   "), "");
    EXPECT_EQ(trim_white("a b"), "a b");
}

std::string signal(const std::vector<float>& v) {
    std::string s(v.size() * 4, '\0');
    if (!v.empty()) std::memcpy(s.data(), v.data(), s.size()); // an empty vector's data() may be null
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
