/*
 * Checks base64_decode against fixed inputs, with the exact bytes or error text expected for each,
 * and then checks that it reverses base64_encode for lengths 0 to 299.
 */
#include "base/base64.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace trimlark;

namespace {

struct B64Case {
    const char* input;
    bool ok;
    const char* expected; // the bytes (as hex) or the error text
};

// The loop variable is unsigned because a negative char would index outside the digit table. The
// high half comes first: 0xff gives "ff".
std::string hex(const std::string& b) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : b) out += {d[c >> 4], d[c & 15]};
    return out;
}

TEST(Base64, StrictDecodingWithTheDecoderTexts) {
    // In "AB==" only 8 of the 12 bits are used, so the low four bits of B must be zero; B has the
    // value 1 and is refused as symbol 66, its character code. The order of the checks matters as
    // well: "AA AA" has five characters and fails on its length, while "AA AAAAA" has eight and
    // fails on the space.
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
    // The string grows by one byte at the end of each pass, so pass n tests n bytes and all three
    // remainders modulo 3 occur. As 37 is odd, 256 passes in a row append every byte value once.
    for (int n = 0; n < 300; ++n) {
        auto text = base64_encode(bytes);
        EXPECT_EQ(text.size() % 4, 0u);
        auto back = base64_decode(text);
        ASSERT_TRUE(back.ok) << n << " " << back.error;
        EXPECT_EQ(back.bytes, bytes);
        bytes += static_cast<char>((n * 37 + 11) & 0xFF);
    }
}

} // namespace
