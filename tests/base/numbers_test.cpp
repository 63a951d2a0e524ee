/*
 * Runs tables of inputs through the number reader and the number writers and compares the outcome
 * with exact results. Reading gives either a value or an error text, and each row of the first
 * test says which. Writing is compared as text, so trailing zeros, signs and the choice of an
 * exponent all count. The writers differ in just these points and cannot stand in for one another:
 * 2 is "2" in the shortest fixed form, while 1 is "1.0" as a JSON float.
 */
#include "base/numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace trimlark;

namespace {

TEST(FloatReader, ReadsWhatFfprobePrintsAndNothingElse) {
    struct Case {
        const char* text;
        double value; // NaN: expect NaN
        const char* error;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // 0.01e311 is 1e309, above the largest double (about 1.8e308), so it reads as infinity.
    // 100000e-329 is 1e-324, less than half the smallest double above zero (about 4.9e-324), so it
    // reads as 0. Neither counts as an error.
    const Case cases[] = {
        {"12.480000", 12.48, nullptr}, {"+12.5", 12.5, nullptr},   {"-3", -3, nullptr},
        {"1e3", 1000, nullptr},        {"1E+2", 100, nullptr},     {".5", 0.5, nullptr},
        {"5.", 5, nullptr},            {"inf", inf, nullptr},      {"-Infinity", -inf, nullptr},
        {"NaN", nan, nullptr},         {"1e400", inf, nullptr},    {"1e-400", 0, nullptr},
        // Past the range: where the first digit stands decides, not the exponent's sign.
        {"0.01e311", inf, nullptr},    {"-1e99999999999999", -inf, nullptr}, {"100000e-329", 0, nullptr},
        {"123000000000000000000000e-350", 0, nullptr},            {"0.0000e999", 0, nullptr},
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
            // NaN compares unequal even to itself, hence a branch of its own. ASSERT ends the test
            // here, because the next line dereferences the value.
            ASSERT_TRUE(r.value) << c.text;
            EXPECT_TRUE(std::isnan(*r.value)) << c.text;
        } else {
            ASSERT_TRUE(r.value) << c.text;
            EXPECT_EQ(*r.value, c.value) << c.text;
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
    // The fewest digits that still name the same double, and no exponent however small the number:
    // 0.0000001 is written out.
    EXPECT_EQ(shortest_fixed_text(2), "2");
    EXPECT_EQ(shortest_fixed_text(2.5), "2.5");
    EXPECT_EQ(shortest_fixed_text(0.1), "0.1");
    EXPECT_EQ(shortest_fixed_text(12.345), "12.345");
    EXPECT_EQ(shortest_fixed_text(0.0000001), "0.0000001");
    EXPECT_EQ(shortest_fixed_text(23.976), "23.976");
    // The digits are the shortest for a float: widened to double, 0.1f would need
    // 0.10000000149011612.
    EXPECT_EQ(shortest_float_json(0.1f), "0.1");
    EXPECT_EQ(shortest_float_json(0.75f), "0.75");
    EXPECT_EQ(shortest_float_json(1.0f), "1.0");
    EXPECT_EQ(shortest_float_json(1e-5f), "1e-5");
    EXPECT_EQ(shortest_float_json(std::numeric_limits<float>::infinity()), "null");
}

// The frame rate in projectConfig.json.
TEST(NumberTexts, FpsIsTheShortestFloatText) {
    // Rows on both sides of each switch to an exponent: 9999999e6 is written out and 1e13 is not,
    // 0.000001 is and 1.5e-7 is not. The float nearest 1e12 is 999999995904, but the text pads the
    // shortest digits with zeros.
    const std::pair<float, const char*> cases[] = {
        {24.0f, "24.0"},         {23.976f, "23.976"},         {29.97f, "29.97"},   {59.94f, "59.94"},
        {0.5f, "0.5"},           {0.000001f, "0.000001"},     {1.5e-7f, "1.5e-7"}, {1e13f, "1e13"},
        {1e12f, "1000000000000.0"}, {9999999e6f, "9999999000000.0"}, {0.0f, "0.0"}, {-0.0f, "-0.0"},
        {-25.0f, "-25.0"},       {3.4028235e38f, "3.4028235e38"}, {1e-45f, "1e-45"}, {123456.7f, "123456.7"},
        {std::numeric_limits<float>::infinity(), "null"}, {std::nanf(""), "null"},
    };
    for (auto [v, text] : cases) EXPECT_EQ(fps_text(v), text) << v;
}

} // namespace
