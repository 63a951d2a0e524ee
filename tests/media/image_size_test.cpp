// The PNG header reader on bytes in memory, as the export's first frame arrives.
#include "media/image_size.hpp"

#include <gtest/gtest.h>

#include <string>

using trimlark::media::read_png_size;

namespace {

// A PNG's first 24 bytes: signature, IHDR's length and type, width and height.
std::string header(std::uint32_t w, std::uint32_t h) {
    std::string b("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (auto v : {w, h})
        for (int shift = 24; shift >= 0; shift -= 8) b += static_cast<char>((v >> shift) & 0xFF);
    return b;
}

TEST(PngSize, ReadsTheHeaderOrSaysItIsNoPng) {
    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
        std::uint32_t width, height;
    };
    std::string no_ihdr = header(64, 48);
    no_ihdr.replace(12, 4, "IDAT");
    std::string bad_signature = header(64, 48);
    bad_signature[1] = 'J';
    const Case cases[] = {
        {"a header", header(64, 48), true, 64, 48},
        {"a header and the rest of the picture", header(1920, 1080) + std::string(5000, '\xff'), true, 1920, 1080},
        {"sizes past 16 bits, high bytes set", header(0x01020304, 0xfffffffe), true, 0x01020304, 0xfffffffe},
        {"cut short", header(64, 48).substr(0, 23), false, 0, 0},
        {"no bytes", "", false, 0, 0},
        {"another signature", bad_signature, false, 0, 0},
        {"no IHDR first", no_ihdr, false, 0, 0},
        {"text", "hello, this is not a picture", false, 0, 0},
    };
    for (const auto& c : cases) {
        auto size = read_png_size(c.bytes);
        EXPECT_EQ(size.ok, c.ok) << c.what;
        EXPECT_EQ(size.width, c.width) << c.what;
        EXPECT_EQ(size.height, c.height) << c.what;
        EXPECT_EQ(size.error.empty(), c.ok) << c.what;
    }
}

} // namespace
