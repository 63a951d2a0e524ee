// The frame source against ffmpeg's command line, on small media made here with ffmpeg.
// A program of its own: it needs nothing of the host but the frame source.
#include "frames/frame_source.hpp"
#include "support/files.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
}

#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <future>
#include <map>
#include <thread>

using namespace trimlark::testing;
namespace frames = trimlark::frames;
using frames::Format;
using frames::FrameSource;
using frames::Outcome;
using frames::Request;
using frames::Stats;

namespace {

bool make_media(const std::string& ffmpeg_args, const std::string& out) {
    return sh("ffmpeg -v error -nostdin -y " + ffmpeg_args + " " + shq(out)) == 0;
}

// A picture decoded back into its planes, for comparing what two encoders made.
struct Decoded {
    int width = 0, height = 0, format = -1;
    std::string pixels;
};

Decoded decode_picture(const std::string& bytes, AVCodecID id) {
    Decoded out;
    if (bytes.empty()) return out;
    const AVCodec* codec = avcodec_find_decoder(id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (avcodec_open2(ctx, codec, nullptr) >= 0 && av_new_packet(packet, static_cast<int>(bytes.size())) >= 0) {
        std::memcpy(packet->data, bytes.data(), bytes.size());
        if (avcodec_send_packet(ctx, packet) >= 0 && avcodec_send_packet(ctx, nullptr) >= 0 &&
            avcodec_receive_frame(ctx, frame) >= 0) {
            auto fmt = static_cast<AVPixelFormat>(frame->format);
            int size = av_image_get_buffer_size(fmt, frame->width, frame->height, 1);
            out.pixels.resize(static_cast<size_t>(size));
            av_image_copy_to_buffer(reinterpret_cast<uint8_t*>(out.pixels.data()), size, frame->data, frame->linesize, fmt,
                                    frame->width, frame->height, 1);
            out.width = frame->width;
            out.height = frame->height;
            out.format = frame->format;
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    return out;
}

double psnr(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        double d = static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
        sum += d * d;
    }
    if (sum == 0) return INFINITY;
    return 10 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(a.size())));
}

// Seconds with three decimals, as the frame commands write them.
std::string time_text(double seconds) {
    char buf[32];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::fixed, 3).ptr);
}

// What the commands' ffmpeg command lines write for the same request.
std::string cli_picture(const std::string& work, const Request& r) {
    std::string cmd = "ffmpeg -nostdin -v error -ss " + r.time_text + " -i " + shq(r.path) + " -frames:v 1";
    if (r.scale_width) cmd += " -vf scale=" + std::to_string(*r.scale_width) + ":-1";
    if (r.format == Format::Jpeg) {
        cmd += " -f image2 -vcodec mjpeg";
        if (r.jpeg_quality) cmd += " -q:v " + std::to_string(*r.jpeg_quality);
        return sh_output(cmd + " pipe:1 2>/dev/null");
    }
    // As generate_thumbnail runs it: a PNG file.
    static std::atomic<int> n{0};
    std::string out = work + "/cli-" + std::to_string(n++) + ".png";
    sh(cmd + " -update 1 -y " + shq(out) + " 2>/dev/null");
    std::string bytes = read_text(out);
    ::unlink(out.c_str());
    return bytes;
}

// Both pictures are the same frame, converted the same way: same pixels, and since the same
// encoder is set up the same way, the same bytes.
void expect_same_picture(const std::string& cli, const frames::Result& native, Format format, const std::string& what) {
    if (cli.empty()) {
        EXPECT_EQ(native.outcome, Outcome::NoPicture) << what << " (" << native.reason << ")";
        return;
    }
    ASSERT_EQ(native.outcome, Outcome::Picture) << what << ": " << native.reason;
    AVCodecID id = format == Format::Png ? AV_CODEC_ID_PNG : AV_CODEC_ID_MJPEG;
    Decoded a = decode_picture(cli, id), b = decode_picture(native.bytes, id);
    ASSERT_GT(a.width, 0) << what;
    EXPECT_EQ(std::make_tuple(a.width, a.height, a.format), std::make_tuple(b.width, b.height, b.format)) << what;
    EXPECT_TRUE(a.pixels == b.pixels) << what << ": PSNR " << psnr(a.pixels, b.pixels) << " dB";
    EXPECT_TRUE(cli == native.bytes) << what << ": " << cli.size() << " bytes from ffmpeg, " << native.bytes.size();
}

// Media of the tests, each made when a test first needs it (every test runs in a process of
// its own under ctest).
class FrameSourceMedia : public ::testing::Test {
protected:
    static void SetUpTestSuite() { dir_ = new TempDir(); }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string path(const char* name) { return *dir_ / name; }

    static bool make(const std::string& name) {
        const std::string src = "-f lavfi -i testsrc=size=320x240:rate=25:duration=3 ";
        static const std::map<std::string, std::string> recipes = {
            // B-frames, keyframes every 12 frames.
            {"bframes.mp4", src + "-c:v libx264 -bf 3 -g 12 -pix_fmt yuv420p"},
            // Matroska seeks by decoding time: ffmpeg seeks 3/23 s earlier when there are B-frames.
            {"bframes.mkv", src + "-c:v libx264 -bf 3 -g 12 -pix_fmt yuv420p"},
            // Variable frame rate: 25 fps for 1.2 s, then frames 0.1 s apart.
            {"vfr.mp4", src + "-vf setpts='if(lt(N\\,30)\\,N*0.04\\,1.2+(N-30)*0.1)/TB' -fps_mode vfr -c:v libx264 -bf 2 -g 20"},
            // Timestamps starting at 5 s.
            {"start.mkv", src + "-c:v libx264 -bf 2 -g 25 -output_ts_offset 5"},
            // An odd size in AVI with MPEG-4 part 2.
            {"odd.avi", "-f lavfi -i testsrc=size=161x121:rate=25:duration=3 -c:v mpeg4 -g 10"},
            // Full-range source: no range conversion on the way to the JPEG.
            {"full.mp4", src + "-c:v libx264 -pix_fmt yuvj420p -g 25"},
            // 4:4:4 10-bit.
            {"deep.mkv", src + "-c:v libx264 -pix_fmt yuv444p10le -g 25"},
            {"upright.mp4", src + "-c:v libx264 -bf 2 -g 25"},
            // Planar 4:2:0 flagged full range, otherwise like bframes.mp4 (size, time base, rate),
            // whose range is unspecified.
            {"fullrange.mp4", src + "-c:v mpeg4 -color_range pc -movflags +write_colr"},
            {"sound.m4a", "-f lavfi -i sine=duration=1 -c:a aac"},
        };
        if (name == "rotated.mp4")
            // Turned a quarter by the display matrix; the command line turns the picture upright.
            return make("upright.mp4") && sh("ffmpeg -v error -nostdin -y -i " + shq(path("upright.mp4")) +
                                             " -c copy -metadata:s:v rotate=90 " + shq(path("rotated.mp4"))) == 0;
        if (name == "text.mp4") return write_text(path("text.mp4"), "not a video at all"), true;
        return make_media(recipes.at(name), path(name.c_str()));
    }
    // Makes what is missing of these, side by side.
    static bool need(std::initializer_list<const char*> names) {
        std::vector<std::future<bool>> made;
        for (const char* name : names)
            if (!fs::exists(path(name))) made.push_back(std::async(std::launch::async, [name] { return make(name); }));
        bool ok = true;
        for (auto& m : made) ok = m.get() && ok;
        return ok;
    }

    // Asks the frame source for each time in order (so it decodes on, reuses and seeks as a
    // preview would) and compares each answer with the command line's.
    void compare_sequence(const char* name, const std::vector<std::string>& times, Format format = Format::Jpeg,
                          std::optional<std::uint32_t> width = {}, std::optional<int> quality = {}) {
        FrameSource source;
        std::vector<std::future<std::string>> cli;
        std::vector<Request> requests;
        for (const auto& t : times) {
            requests.emplace_back(path(name), t, format);
            requests.back().scale_width = width;
            requests.back().jpeg_quality = quality;
            cli.push_back(std::async(std::launch::async, [r = requests.back()] { return cli_picture(dir_->path(), r); }));
        }
        for (size_t i = 0; i < requests.size(); ++i)
            expect_same_picture(cli[i].get(), source.picture(requests[i]), format, std::string(name) + " at " + times[i]);
    }

    // The command line's answers for these requests, a few ffmpeg runs at a time.
    static std::vector<std::string> cli_pictures(const std::vector<Request>& requests) {
        std::vector<std::string> out(requests.size());
        std::atomic<std::size_t> next{0};
        std::vector<std::thread> runners;
        for (int n = 0; n < 4; ++n)
            runners.emplace_back([&] {
                for (std::size_t i; (i = next++) < requests.size();) out[i] = cli_picture(dir_->path(), requests[i]);
            });
        for (auto& r : runners) r.join();
        return out;
    }

    static TempDir* dir_;
};
TempDir* FrameSourceMedia::dir_ = nullptr;

// Forward steps of one frame and less, repeats, steps back within and across keyframe
// intervals, a keyframe's own time, times between frames, the last frame and past the end.
const std::vector<std::string> kTimes = {"0.000", "0.040", "0.050", "0.050", "0.480", "0.520", "1.234", "1.200",
                                         "0.900", "2.000", "1.960", "2.960", "2.999", "3.500", "0.000"};

TEST_F(FrameSourceMedia, SameJpegAsTheCommandLine) {
    ASSERT_TRUE(need({"bframes.mp4", "bframes.mkv", "vfr.mp4", "odd.avi", "full.mp4", "deep.mkv", "rotated.mp4"}));
    for (const char* name : {"bframes.mp4", "bframes.mkv", "vfr.mp4", "odd.avi", "full.mp4", "deep.mkv", "rotated.mp4"})
        compare_sequence(name, kTimes);
    // Variable frame rate: times inside the long frames and on their edges.
    compare_sequence("vfr.mp4", {"1.190", "1.200", "1.210", "1.290", "1.300", "1.350", "2.000", "4.000", "4.100", "1.240"});
}

TEST_F(FrameSourceMedia, TheStartTimeIsAddedAsTheCommandLineDoes) {
    ASSERT_TRUE(need({"start.mkv"}));
    // The file starts at 5 s: times count from there, so 3 s lies past its end.
    compare_sequence("start.mkv", {"0.000", "0.040", "1.500", "2.960", "3.000", "5.000", "6.000", "0.500"});
}

TEST_F(FrameSourceMedia, PreviewAndThumbnailPicturesAsTheCommandLine) {
    ASSERT_TRUE(need({"bframes.mp4", "bframes.mkv", "rotated.mp4", "odd.avi", "deep.mkv"}));
    compare_sequence("bframes.mp4", {"0.000", "1.234", "1.274", "2.999", "9.000"}, Format::Jpeg, 160, 5);
    compare_sequence("rotated.mp4", {"0.500", "2.000"}, Format::Jpeg, 100, 5);
    compare_sequence("odd.avi", {"0.500", "2.000"}, Format::Jpeg, 321, 5);
    for (const char* name : {"bframes.mkv", "rotated.mp4", "odd.avi", "deep.mkv"})
        compare_sequence(name, {"0", "1.5", "0.0000001", "2.96"}, Format::Png);
}

TEST_F(FrameSourceMedia, WhatIsNotAPictureOfAVideo) {
    ASSERT_TRUE(need({"sound.m4a", "text.mp4", "bframes.mp4"}));
    FrameSource source;
    // A sound file: ffmpeg writes nothing.
    EXPECT_EQ(cli_picture(dir_->path(), {path("sound.m4a"), "0.000"}), "");
    EXPECT_EQ(source.picture({path("sound.m4a"), "0.000"}).outcome, Outcome::NoPicture);
    // Left to ffmpeg: what the libraries cannot open, paths ffmpeg reads as something else
    // than a file, and times it would not read.
    const std::vector<std::pair<std::string, std::string>> left_to_ffmpeg = {{path("text.mp4"), "0.000"},
                                                                             {path("missing.mp4"), "0.000"},
                                                                             {dir_->path(), "0.000"},
                                                                             {"concat:" + path("bframes.mp4"), "0.000"},
                                                                             {path("bframes.mp4"), "soon"}};
    for (const auto& [file, time] : left_to_ffmpeg)
        EXPECT_EQ(source.picture({file, time}).outcome, Outcome::Unsupported) << file << " " << time;
    EXPECT_EQ(source.stats().open, 0u);
}

TEST_F(FrameSourceMedia, DecodesOnWithinTheKeyframeIntervalAndSeeksOtherwise) {
    ASSERT_TRUE(need({"bframes.mp4"}));
    FrameSource source(frames::Limits{.max_decoders = 8, .max_per_file = 1});
    auto seeks_after = [&](const char* t) {
        EXPECT_EQ(source.picture({path("bframes.mp4"), t}).outcome, Outcome::Picture) << t;
        return source.stats().seeks;
    };
    EXPECT_EQ(seeks_after("0.000"), 1u);
    // Keyframes every 12 frames (0.48 s): these lie in the first interval.
    EXPECT_EQ(seeks_after("0.040"), 1u);
    EXPECT_EQ(seeks_after("0.080"), 1u);
    EXPECT_EQ(seeks_after("0.080"), 1u);
    EXPECT_EQ(seeks_after("0.300"), 1u);
    std::size_t decoded = source.stats().decoded;
    EXPECT_EQ(seeks_after("0.300"), 1u);
    EXPECT_EQ(source.stats().decoded, decoded) << "the same frame again is not decoded again";
    // Three intervals ahead, then back.
    EXPECT_EQ(seeks_after("1.700"), 2u);
    EXPECT_EQ(seeks_after("0.200"), 3u);
    EXPECT_EQ(source.stats().opened, 1u);
}

// Two clips of one file shown at once: each gets a decoder of its own instead of making the
// other seek on every frame.
TEST_F(FrameSourceMedia, TwoPlacesInOneFileAtOnce) {
    ASSERT_TRUE(need({"bframes.mp4"}));
    FrameSource source;
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(source.picture({path("bframes.mp4"), time_text(0.2 + i * 0.04)}).outcome, Outcome::Picture);
        EXPECT_EQ(source.picture({path("bframes.mp4"), time_text(2.2 + i * 0.04)}).outcome, Outcome::Picture);
    }
    EXPECT_EQ(source.stats().opened, 2u);
    EXPECT_EQ(source.stats().seeks, 2u);
}

TEST_F(FrameSourceMedia, AChangedFileIsOpenedAfresh) {
    ASSERT_TRUE(need({"bframes.mp4"}));
    TempDir work;
    std::string clip = work / "clip.mp4";
    ASSERT_TRUE(make_media("-f lavfi -i testsrc=size=160x120:rate=25:duration=2 -c:v libx264", clip));
    FrameSource source;
    auto first = source.picture({clip, "1.000"});
    ASSERT_EQ(first.outcome, Outcome::Picture);
    // Written anew with other content (size and time differ).
    ASSERT_TRUE(make_media("-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -c:v libx264 -g 10", clip));
    auto second = source.picture({clip, "1.000"});
    expect_same_picture(cli_picture(work.path(), {clip, "1.000"}), second, Format::Jpeg, "the new file");
    EXPECT_NE(first.bytes, second.bytes);
    EXPECT_EQ(source.stats().opened, 2u);
    EXPECT_EQ(source.stats().open, 1u);
    // Gone: nothing stays open for it.
    fs::remove(clip);
    EXPECT_EQ(source.picture({clip, "1.000"}).outcome, Outcome::Unsupported);
    EXPECT_EQ(source.stats().open, 0u);
    EXPECT_EQ(source.picture({path("bframes.mp4"), "1.000"}).outcome, Outcome::Picture);
    source.close_idle();
    EXPECT_EQ(source.stats().open, 0u);
}

TEST_F(FrameSourceMedia, AtMostTheLimitStaysOpenLeastRecentlyUsedFirstOut) {
    ASSERT_TRUE(need({"bframes.mp4", "bframes.mkv", "full.mp4"}));
    FrameSource source(frames::Limits{.max_decoders = 2, .max_per_file = 1});
    auto ask = [&](const char* name) { return source.picture({path(name), "0.500"}).outcome; };
    EXPECT_EQ(ask("bframes.mp4"), Outcome::Picture);
    EXPECT_EQ(ask("bframes.mkv"), Outcome::Picture);
    EXPECT_EQ(ask("bframes.mp4"), Outcome::Picture);   // now the most recently used
    EXPECT_EQ(ask("full.mp4"), Outcome::Picture);      // closes bframes.mkv
    EXPECT_EQ(source.stats().open, 2u);
    EXPECT_EQ(source.stats().opened, 3u);
    EXPECT_EQ(ask("bframes.mp4"), Outcome::Picture);
    EXPECT_EQ(source.stats().opened, 3u);
    EXPECT_EQ(ask("bframes.mkv"), Outcome::Picture);
    EXPECT_EQ(source.stats().opened, 4u);
}

// Many threads asking for frames of the same and different files at once: every answer is the
// one a single caller gets, and no more decoders open than the limit allows.
TEST_F(FrameSourceMedia, ConcurrentCallsGetTheirOwnFrames) {
    ASSERT_TRUE(need({"bframes.mp4", "bframes.mkv", "vfr.mp4", "odd.avi"}));
    const std::vector<const char*> names = {"bframes.mp4", "bframes.mkv", "vfr.mp4", "odd.avi"};
    const std::vector<std::string> times = {"0.000", "0.040", "0.080", "0.500", "0.520", "1.000", "1.234",
                                            "2.000", "2.040", "2.960", "3.500"};
    std::map<std::pair<std::string, std::string>, frames::Result> expected;
    {
        FrameSource single;
        for (const char* name : names)
            for (const auto& t : times) expected[{name, t}] = single.picture({path(name), t});
    }
    FrameSource shared(frames::Limits{.max_decoders = 3, .max_per_file = 2});
    std::atomic<int> wrong{0}, max_open{0};
    std::vector<std::thread> threads;
    for (int n = 0; n < 16; ++n)
        threads.emplace_back([&, n] {
            std::mt19937 rng(static_cast<unsigned>(n));
            for (int i = 0; i < 40; ++i) {
                const char* name = names[rng() % (n % 2 ? 1 : names.size())];   // half of them on one file
                const std::string& t = times[rng() % times.size()];
                auto r = shared.picture({path(name), t});
                const auto& want = expected.at({name, t});
                if (r.outcome != want.outcome || r.bytes != want.bytes) ++wrong;
                int open = static_cast<int>(shared.stats().open);
                for (int m = max_open; open > m && !max_open.compare_exchange_weak(m, open);) {
                }
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_LE(max_open, 3);
}

// Calls a few frames behind where the decoder stands are answered from the frames it keeps,
// with the command line's picture; the oldest kept frame only when the one before it is
// known not to reach the time (or ffmpeg would seek no earlier), and a time further back
// seeks. Each step: the time, and whether the call seeks.
TEST_F(FrameSourceMedia, CallsAFewFramesBehindAreAnsweredFromTheKeptFrames) {
    ASSERT_TRUE(need({"bframes.mp4", "bframes.mkv", "vfr.mp4"}));
    struct Step {
        const char* time;
        bool seeks;
    };
    // Keyframes every 0.48 s, frames 0.04 s apart, six kept.
    const std::vector<Step> constant = {
        {"1.100", true},   // from the keyframe at 0.96: 0.96 to 1.12 kept
        {"1.060", false}, {"1.000", false}, {"0.970", false},
        {"0.960", true},    // the first frame since the seek, for an earlier seek point
        {"0.960", false},   // the same seek again: its first frame is the answer
        {"1.300", false},   // decodes on: 1.12 to 1.32 kept, 1.08 dropped
        {"1.100", false},   // the oldest kept, after the dropped one
        {"1.080", true},    // the dropped one's time
        {"0.500", true},
    };
    // 25 fps up to 1.16 s, then 0.08 and 0.12 s apart; keyframes at 0.8 and 2.2.
    const std::vector<Step> variable = {
        {"2.000", true},   // 1.48 to 2.0 kept, 1.4 dropped
        {"1.450", false}, {"1.700", false},
        {"1.400", true},   // 1.08 to 1.4 kept, 1.04 dropped
        {"1.190", false}, {"1.250", false}, {"1.100", false}, {"1.050", false},
        {"1.040", true},
    };
    const std::vector<std::pair<const char*, const std::vector<Step>*>> cases = {
        {"bframes.mp4", &constant}, {"bframes.mkv", &constant}, {"vfr.mp4", &variable}};
    for (const auto& [name, steps] : cases) {
        std::vector<Request> requests;
        for (const Step& step : *steps) requests.emplace_back(path(name), step.time);
        const auto cli = cli_pictures(requests);
        FrameSource source(frames::Limits{.max_decoders = 8, .max_per_file = 1});
        for (std::size_t i = 0; i < steps->size(); ++i) {
            const std::string what = std::string(name) + " at " + (*steps)[i].time;
            const std::size_t seeks = source.stats().seeks;
            expect_same_picture(cli[i], source.picture(requests[i]), Format::Jpeg, what);
            EXPECT_EQ(source.stats().seeks - seeks, (*steps)[i].seeks ? 1u : 0u) << what;
        }
        EXPECT_EQ(source.stats().opened, 1u) << name;
    }
}

// A clip playing asks for every third frame or so: the frames between that no other frame
// refers to go undecoded, and every answer stays the command line's. A call whose answer is
// one of them seeks for it, and from then on the decoder decodes every frame, so that calls
// out of order (an export reading ahead) do not seek again and again.
TEST_F(FrameSourceMedia, APlayingClipsCallsSkipTheFramesBetweenThatNothingRefersTo) {
    ASSERT_TRUE(need({"bframes.mp4", "bframes.mkv", "vfr.mp4"}));
    auto times = [](double from, double to) {
        std::vector<std::string> out;
        for (double t = from; t < to + 1e-9; t += 0.24) out.push_back(time_text(t));
        return out;
    };
    // Six frames apart (25 fps), as a playing clip's pictures come on a busy machine.
    const auto first = times(0, 1.92), second = times(2.16, 2.88);
    // The frames between the last two calls of the first stretch.
    const std::vector<std::string> behind = {"1.720", "1.760", "1.800", "1.840", "1.880"};
    for (const char* name : {"bframes.mp4", "bframes.mkv", "vfr.mp4"}) {
        std::vector<Request> requests;
        for (const auto* part : {&first, &behind, &second})
            for (const auto& t : *part) requests.emplace_back(path(name), t);
        const auto cli = cli_pictures(requests);
        FrameSource source(frames::Limits{.max_decoders = 8, .max_per_file = 1});
        std::size_t i = 0;
        auto play = [&](std::size_t count) {
            const Stats before = source.stats();
            for (std::size_t end = i + count; i < end; ++i)
                expect_same_picture(cli[i], source.picture(requests[i]), Format::Jpeg,
                                    std::string(name) + " at " + requests[i].time_text);
            const Stats after = source.stats();
            return Stats{after.open, after.opened, after.seeks - before.seeks, after.decoded - before.decoded};
        };
        const Stats playing = play(first.size());
        const Stats back = play(behind.size());
        const Stats again = play(second.size());
        EXPECT_EQ(source.stats().opened, 1u) << name;
        if (std::string(name) == "vfr.mp4") continue;   // the answers are what counts there
        // 49 frames up to 1.92 s. Skipping starts with the fourth call, and the decoder has read
        // about five frames ahead of each answer unskipped: some of the B-frames go.
        EXPECT_EQ(playing.seeks, 1u) << name;
        EXPECT_LE(playing.decoded, 45u) << name;
        EXPECT_GE(back.seeks, 1u) << name;
        EXPECT_EQ(again.seeks, 0u) << name;
    }
}

// A read-ahead: many threads at once, each taking the next frame's time as it is free. The
// decoder serves them in the order of their times and goes on from frame to frame instead
// of seeking back for the calls that came in late, or opening the file again for them.
TEST_F(FrameSourceMedia, AReadAheadOfConsecutiveFramesKeepsOneDecoderGoing) {
    ASSERT_TRUE(need({"bframes.mp4", "bframes.mkv"}));
    constexpr std::size_t kFrames = 75;   // the whole clip, 1/25 s apart
    for (const char* name : {"bframes.mp4", "bframes.mkv"}) {
        std::vector<Request> requests;
        for (std::size_t i = 0; i < kFrames; ++i) requests.emplace_back(path(name), time_text(static_cast<double>(i) / 25));
        // A single caller in order decodes on from frame to frame, as the command line gives
        // them (the tests above); any frame taken from the wrong place differs from it.
        std::vector<frames::Result> expected;
        {
            FrameSource single;
            for (const Request& r : requests) expected.push_back(single.picture(r));
            ASSERT_EQ(single.stats().seeks, 1u) << name;
        }
        for (int round = 0; round < 3; ++round) {
            FrameSource source;
            std::vector<frames::Result> got(kFrames);
            std::atomic<std::size_t> next{0};
            std::vector<std::thread> threads;
            for (int n = 0; n < 8; ++n)
                threads.emplace_back([&] {
                    for (std::size_t i; (i = next++) < kFrames;) got[i] = source.picture(requests[i]);
                });
            for (auto& t : threads) t.join();
            for (std::size_t i = 0; i < kFrames; ++i) {
                ASSERT_EQ(got[i].outcome, Outcome::Picture) << name << " at " << requests[i].time_text << ": " << got[i].reason;
                EXPECT_TRUE(got[i].bytes == expected[i].bytes) << name << " at " << requests[i].time_text;
            }
            // One seek to start; a call that reached the decoder late may need one more, or a
            // decoder of its own. Calls that leapfrog each other seek on every keyframe interval.
            const auto stats = source.stats();
            EXPECT_LE(stats.seeks, 4u) << name << " round " << round;
            EXPECT_LE(stats.opened, 2u) << name << " round " << round;
            EXPECT_LE(stats.decoded, kFrames + 24) << name << " round " << round;
        }
    }
}

// Two decoders of a file that can both decode on to a time: the call takes the one nearer to
// it, not the one that has to decode the frames the other has already passed.
TEST_F(FrameSourceMedia, OfTwoDecodersOfAFileTheNearerGoesOn) {
    ASSERT_TRUE(need({"bframes.mp4"}));
    FrameSource source(frames::Limits{.max_decoders = 8, .max_per_file = 2});
    auto ask = [&](const char* t) {
        EXPECT_EQ(source.picture({path("bframes.mp4"), t}).outcome, Outcome::Picture) << t;
        return source.stats();
    };
    ask("0.600");   // the first decoder, from the keyframe at 0.48
    ask("0.400");   // behind it: a second one, from the keyframe at 0
    const auto before = ask("0.100");   // neither gets there: the first seeks back to 0
    EXPECT_EQ(before.opened, 2u);
    // The first stands at 0.12, the second at 0.40.
    const auto after = ask("0.440");
    EXPECT_EQ(after.seeks, before.seeks);
    EXPECT_EQ(after.decoded - before.decoded, 1u);
}

// A thread encodes pictures of many files one after another: what one file's frames set up
// (here a full range) must not carry over to the next file's picture.
TEST_F(FrameSourceMedia, APictureDoesNotDependOnTheFileEncodedBefore) {
    ASSERT_TRUE(need({"fullrange.mp4", "bframes.mp4"}));
    const std::vector<const char*> order = {"bframes.mp4", "fullrange.mp4", "bframes.mp4", "fullrange.mp4"};
    std::vector<Request> requests;
    for (const char* name : order) requests.emplace_back(path(name), "1.000");
    const auto cli = cli_pictures(requests);
    FrameSource source;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const std::string what = std::string(order[i]) + " after " + (i ? order[i - 1] : "nothing");
        expect_same_picture(cli[i], source.picture(requests[i]), Format::Jpeg, what);
    }
}

} // namespace
