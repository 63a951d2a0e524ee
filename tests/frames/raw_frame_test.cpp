// Raw frames for an encoder of raw video, against ffmpeg's own raw output of the same frames.
#include "frames/frame_source.hpp"
#include "frames/raw_frame.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>

using namespace trimlark::testing;
namespace frames = trimlark::frames;

namespace {

bool make_media(const std::string& ffmpeg_args, const std::string& out) {
    return sh("ffmpeg -v error -nostdin -y " + ffmpeg_args + " " + shq(out)) == 0;
}

std::string bytes_of(const frames::RawFrame& f) {
    std::string out;
    f.write([&](std::string_view piece) {
        out += piece;
        return true;
    });
    return out;
}

// ffmpeg's own raw yuv420p frames of a file, one string each.
std::vector<std::string> ffmpeg_frames(const std::string& file, const std::string& filters, std::size_t frame_size) {
    std::string all = sh_output("ffmpeg -v error -nostdin -i " + shq(file) + (filters.empty() ? "" : " -vf " + filters) +
                                " -pix_fmt yuv420p -f rawvideo -");
    std::vector<std::string> out;
    for (std::size_t at = 0; at + frame_size <= all.size(); at += frame_size) out.push_back(all.substr(at, frame_size));
    return out;
}

// Each frame of a clip asked for in turn is the decoded frame itself, reached by decoding on.
TEST(RawFrames, AreTheDecodedFramesInTurn) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* make;      // ffmpeg arguments for the clip
        int width, height;     // as shown
    };
    const Case cases[] = {
        {"plain.mp4", "-f lavfi -i testsrc=size=64x48:rate=30 -frames:v 24 -c:v libx264 -pix_fmt yuv420p -g 12", 64, 48},
        // Full range and 4:2:2: converted to yuv420p as ffmpeg converts for the encoder.
        {"full.mp4", "-f lavfi -i testsrc=size=64x48:rate=30 -frames:v 24 -c:v libx264 -pix_fmt yuvj422p -g 12", 64, 48},
        // Turned by its display matrix: the frame as shown.
        {"turned.mp4", "-i plain.mp4 -c copy -metadata:s:v rotate=90", 48, 64},
    };
    for (const auto& c : cases) {
        std::string clip = dir / c.name;
        ASSERT_TRUE(make_media(std::regex_replace(c.make, std::regex("plain\\.mp4"), shq(dir / "plain.mp4")), clip)) << c.name;
        auto expected = ffmpeg_frames(clip, "", std::size_t(c.width) * c.height * 3 / 2);
        ASSERT_EQ(expected.size(), 24u) << c.name;
        frames::FrameSource source;
        for (int i = 0; i < 24; ++i) {
            std::string ms = std::to_string((i * 1000 + 29) / 30); // within the frame, rounded up
            frames::Request request(clip, "0." + std::string(3 - std::min<std::size_t>(3, ms.size()), '0') + ms, frames::Format::Raw);
            auto r = source.picture(request);
            ASSERT_EQ(r.outcome, frames::Outcome::Picture) << c.name << " " << i << " " << r.reason;
            ASSERT_TRUE(r.raw) << c.name << " " << i;
            EXPECT_TRUE(r.raw->is_yuv420p());
            EXPECT_EQ(r.raw->width(), c.width) << c.name;
            EXPECT_EQ(r.raw->height(), c.height) << c.name;
            EXPECT_TRUE(bytes_of(*r.raw) == expected[i]) << c.name << " frame " << i;
        }
        // One seek to the start, then on: the export's frames come in this order.
        EXPECT_EQ(source.stats().seeks, 1u) << c.name;
    }
}

// A picture asked for with its raw frame carries both, the same frame.
TEST(RawFrames, ComeWithAPictureWhenAsked) {
    TempDir dir;
    std::string clip = dir / "clip.mp4";
    ASSERT_TRUE(make_media("-f lavfi -i testsrc=size=64x48:rate=30 -frames:v 10 -c:v libx264 -pix_fmt yuv420p", clip));
    auto expected = ffmpeg_frames(clip, "", 64 * 48 * 3 / 2);
    frames::FrameSource source;
    frames::Request request(clip, "0.167");
    request.with_raw = true;
    auto r = source.picture(request);
    ASSERT_EQ(r.outcome, frames::Outcome::Picture);
    EXPECT_EQ(r.bytes.substr(0, 2), "\xff\xd8");
    ASSERT_TRUE(r.raw);
    EXPECT_TRUE(bytes_of(*r.raw) == expected[5]);
    EXPECT_FALSE(source.picture(frames::Request(clip, "0.2")).raw) << "only when asked";
}

// PNGs become the frames ffmpeg's `-vf scale=W:H -pix_fmt yuv420p` makes of them.
TEST(RawFrames, PngsAreConvertedAsFfmpegConvertsThem) {
    TempDir dir;
    struct Case {
        const char* make;
        int width, height;   // asked for (0: the PNG's own)
        int out_w, out_h;
    };
    const Case cases[] = {
        {"-f lavfi -i testsrc=size=64x48 -frames:v 1 -pix_fmt rgba", 0, 0, 64, 48},
        {"-f lavfi -i testsrc=size=64x48 -frames:v 1 -pix_fmt rgb24", 64, 48, 64, 48},
        {"-f lavfi -i testsrc=size=80x60 -frames:v 1 -pix_fmt rgba", 64, 48, 64, 48},
        {"-f lavfi -i testsrc=size=65x47 -frames:v 1 -pix_fmt rgb24", 0, 0, 65, 47},
    };
    for (const auto& c : cases) {
        std::string png = dir / "frame.png";
        ASSERT_TRUE(make_media(c.make, png)) << c.make;
        std::string why;
        auto f = frames::png_to_yuv420p(read_text(png), c.width, c.height, why);
        ASSERT_TRUE(f) << c.make << ": " << why;
        EXPECT_EQ(f->width(), c.out_w);
        EXPECT_EQ(f->height(), c.out_h);
        std::size_t size = std::size_t(c.out_w) * c.out_h + 2 * std::size_t((c.out_w + 1) / 2) * ((c.out_h + 1) / 2);
        auto expected = ffmpeg_frames(png, "scale=" + std::to_string(c.out_w) + ":" + std::to_string(c.out_h), size);
        ASSERT_EQ(expected.size(), 1u) << c.make;
        EXPECT_TRUE(bytes_of(*f) == expected[0]) << c.make;
    }
    std::string why;
    for (std::string bad : {std::string(), std::string("hi"), std::string("\x89PNG\r\n\x1a\n", 8)}) {
        EXPECT_FALSE(frames::png_to_yuv420p(bad, 64, 48, why));
        EXPECT_EQ(why, "Invalid data found when processing input");
    }
}

} // namespace
