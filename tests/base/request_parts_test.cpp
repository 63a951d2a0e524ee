/*
 * Checks how pieces of a request are read: percent escapes in a text, the byte range a client asks
 * for, and whether a given key is the right one. Ranges are read under two sets of rules by way of
 * one shared helper, and many header texts stand in both tables, so comparing the rows shows where
 * the rules part. In the HTTP table a header that cannot be read asks for the whole content; in
 * the media server's table a bound that cannot be read falls back to the first or last byte.
 */
#include "base/request_parts.hpp"

#include <gtest/gtest.h>

using namespace trimlark;

namespace {

TEST(PercentDecode, EscapesAndStrayPercents) {
    // A plus sign stays a plus, not a blank as in form data. In "%%41" the first percent has no
    // two hex digits after it, so it is kept alone and reading goes on at the very next character,
    // where %41 gives A.
    struct Case {
        const char* text;
        const char* kept;    // StrayPercent::Keep
        const char* refused; // StrayPercent::Refuse; null: refused
    } cases[] = {
        {"%2Fhome%2Fu%2Fclip%20%C3%A9t%C3%A9.webm", "/home/u/clip \xC3\xA9t\xC3\xA9.webm", "/home/u/clip \xC3\xA9t\xC3\xA9.webm"},
        {"a%2fb%2Fc", "a/b/c", "a/b/c"},
        {"a+b", "a+b", "a+b"},
        {"%25", "%", "%"},
        {"%2525", "%25", "%25"}, // decoded once
        {"", "", ""},
        {"a%zz", "a%zz", nullptr},
        {"a%4", "a%4", nullptr},
        {"a%", "a%", nullptr},
        {"%%41", "%A", nullptr},
        {"%41%", "A%", nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percent_decode(c.text, StrayPercent::Keep), std::optional<std::string>(c.kept)) << c.text;
        auto refused = percent_decode(c.text, StrayPercent::Refuse);
        // The null test has to come first: building a std::string from a null pointer is
        // undefined.
        if (c.refused) EXPECT_EQ(refused, std::optional<std::string>(c.refused)) << c.text;
        else EXPECT_FALSE(refused.has_value()) << c.text;
    }
    // A NUL is a byte like any other here; the callers refuse it for paths.
    EXPECT_EQ(percent_decode("a%00b", StrayPercent::Refuse), std::optional<std::string>(std::string("a\0b", 3)));
}

// Both ends are inclusive, so 5 to 5 is one byte and the last byte of 1000 is 999. Rows with
// another answer fill them with zeros that are not compared.
struct RangeCase {
    const char* value;
    std::uint64_t size;
    RangeAnswer answer;
    std::uint64_t first, last; // with Part
};

void check(RangeRules rules, const std::vector<RangeCase>& cases) {
    for (const auto& c : cases) {
        RangeRead r = read_range(c.value, c.size, rules);
        EXPECT_EQ(r.answer, c.answer) << '"' << c.value << "\" of " << c.size;
        // The spans are compared only when both sides are Part; a differing answer has already
        // been reported above.
        if (r.answer == RangeAnswer::Part && c.answer == RangeAnswer::Part) {
            EXPECT_EQ(r.span.first, c.first) << c.value;
            EXPECT_EQ(r.span.last, c.last) << c.value;
        }
    }
}

TEST(ReadRange, TheHttpForm) {
    using enum RangeAnswer;
    // Without a first number the range counts from the end: -500 of 1000 starts at 1000 - 500 =
    // 500, and -5000 is cut to the start. Of several ranges the first is taken. Blanks may stand
    // around the numbers but not before the equals sign. 18446744073709551616 is 2^64, one more
    // than 64 bits hold, so the header is unreadable rather than wrapped to 0.
    check(RangeRules::Http, {
                                {"bytes=0-", 1000, Part, 0, 999},
                                {"bytes=5-5", 1000, Part, 5, 5},
                                {"bytes=0-999999", 1000, Part, 0, 999},
                                {"BYTES=5-9", 1000, Part, 5, 9},
                                {"bytes=0-10,20-30", 1000, Part, 0, 10},
                                {"bytes=-500", 1000, Part, 500, 999},
                                {"bytes=-5000", 1000, Part, 0, 999},
                                {" bytes = 10-19 ", 1000, Whole, 0, 0},
                                {"bytes=10 - 19", 1000, Part, 10, 19},
                                {"\tbytes=10-19 ", 1000, Part, 10, 19},
                                {"bytes=+3-4", 1000, Whole, 0, 0},
                                {"bytes=10-5", 1000, Unsatisfiable, 0, 0},
                                {"bytes=1000-", 1000, Unsatisfiable, 0, 0},
                                {"bytes=0-0", 0, Unsatisfiable, 0, 0},
                                {"bytes=0-", 0, Unsatisfiable, 0, 0},
                                {"bytes=-0", 1000, Unsatisfiable, 0, 0},
                                {"bytes=-5", 0, Unsatisfiable, 0, 0},
                                {"bytes=18446744073709551616-", 1000, Whole, 0, 0},
                                {"bytes=x-5", 1000, Whole, 0, 0},
                                {"items=0-5", 1000, Whole, 0, 0},
                                {"bytes=5", 1000, Whole, 0, 0},
                                {"", 1000, Whole, 0, 0},
                            });
}

TEST(ReadRange, TheMediaServersOwnWay) {
    using enum RangeAnswer;
    // The start falls back to 0 and the end to size - 1, each on its own. So -500 is an empty
    // start and the end 500, which makes 501 bytes, and "10,20" is no number, which leaves the end
    // at 999. The prefix counts only in lower case: "BYTES=5" is no number either, so that start
    // is 0. 2^64 - 1 still fits and lies past the end, while 2^64 does not fit and becomes 0.
    check(RangeRules::MediaServer, {
                                       {"bytes=0-", 1000, Part, 0, 999},
                                       {"bytes=5-5", 1000, Part, 5, 5},
                                       {"bytes=100-", 1000, Part, 100, 999},
                                       {"bytes=0-999999", 1000, Part, 0, 999},
                                       {"BYTES=5-9", 1000, Part, 0, 9},
                                       {"bytes=0-10,20-30", 1000, Part, 0, 999},
                                       {"bytes=-500", 1000, Part, 0, 500},
                                       {"bytes=+3-+4", 1000, Part, 3, 4},
                                       {"bytes=bytes=3-4", 1000, Part, 3, 4},
                                       {"bytes=3-4-9", 1000, Part, 3, 4},
                                       {"bytes=x-y", 1000, Part, 0, 999},
                                       {"bytes=5", 1000, Part, 5, 999},
                                       {"", 1000, Part, 0, 999},
                                       {"bytes=10-5", 1000, Unsatisfiable, 0, 0},
                                       {"bytes=1000-", 1000, Unsatisfiable, 0, 0},
                                       {"bytes=18446744073709551615-", 1000, Unsatisfiable, 0, 0},
                                       {"bytes=18446744073709551616-3", 1000, Part, 0, 3},
                                       {"bytes=0-0", 0, Unsatisfiable, 0, 0},
                                       {"", 0, Unsatisfiable, 0, 0},
                                   });
}

TEST(SameKey, OnlyTheWholeKey) {
    const std::string key = "0123456789abcdef0123456789abcdef";
    EXPECT_TRUE(same_key(key, key));
    // One key cut short by a character, one that differs only in the case of its last character
    // and one only in its first: a comparison that ignored the length, the case or either end
    // would accept one of them.
    for (std::string_view other : {std::string_view(""), std::string_view(key).substr(0, 31), std::string_view("0123456789abcdef0123456789abcdeF"),
                                   std::string_view("1123456789abcdef0123456789abcdef")})
        EXPECT_FALSE(same_key(other, key)) << other;
    // The key is a full prefix here, so comparing only as many characters as the key has would
    // accept it.
    EXPECT_FALSE(same_key(key + "0", key));
    EXPECT_FALSE(same_key("", ""));
}

} // namespace
