// The frame source against ffmpeg's command line, on small media made here with ffmpeg. What
// they check holds in whatever order threads and time fall: the pictures' bytes, and bounds
// every order keeps; which decoder a call takes and when it seeks or skips are the policies'
// own tests, over tables of calls.
#include "frames/decoder_pool.hpp"
#include "frames/frame_source.hpp"
#include "support/files.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libavutil/parseutils.h>
}

#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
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

// Microseconds of a time in seconds, as the frame source reads its three-decimal text.
std::int64_t micros(double seconds) { return std::llround(seconds * 1000) * 1000; }

// What ffmpeg's command line writes for a request, as the commands ran it before they took
// the frame on screen: the first frame at or after the time. With `decode_all`, ffmpeg decodes
// from the file's start instead of seeking, which can land after a frame shown before a keyframe.
std::string cli_picture(const std::string& work, const Request& r, bool decode_all = false) {
    std::string cmd = decode_all ? "ffmpeg -nostdin -v error -i " + shq(r.path) + " -ss " + r.time_text + " -frames:v 1"
                                 : "ffmpeg -nostdin -v error -ss " + r.time_text + " -i " + shq(r.path) + " -frames:v 1";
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

// A video stream's frames as ffprobe lists them, and the frame on screen at a time by them.
struct Timeline {
    AVRational time_base{0, 1};
    std::int64_t start_us = 0;   // the file's start time, which times count from
    std::vector<std::int64_t> pts;   // the frames' best effort times, in order
    std::vector<std::size_t> output;   // where each of them comes out of the decoder
    std::int64_t end = 0;        // where the last frame ends (or the stream's duration, if later)
};

std::string probe(const std::string& what, const std::string& file) {
    return sh_output("ffprobe -v error -select_streams v:0 " + what + " -of default=nw=1 " + shq(file) + " 2>/dev/null");
}

std::int64_t integer(const std::string& text) {
    std::int64_t v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

Timeline timeline_of(const std::string& file) {
    Timeline t;
    std::vector<std::int64_t> durations;
    std::int64_t start_pts = AV_NOPTS_VALUE, duration_ts = AV_NOPTS_VALUE;
    std::istringstream in(probe("-show_entries stream=time_base,start_pts,duration_ts:format=start_time "
                                "-show_entries frame=best_effort_timestamp,pkt_duration", file));
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        const bool known = value != "N/A";
        if (key == "best_effort_timestamp") {
            t.pts.push_back(integer(value));
            durations.push_back(0);
        } else if (key == "pkt_duration" && known && !durations.empty()) {
            durations.back() = integer(value);
        } else if (key == "time_base") {
            std::sscanf(value.c_str(), "%d/%d", &t.time_base.num, &t.time_base.den);
        } else if (key == "start_pts" && known) {
            start_pts = integer(value);
        } else if (key == "duration_ts" && known) {
            duration_ts = integer(value);
        } else if (key == "start_time" && known) {
            av_parse_time(&t.start_us, value.c_str(), 1);
        }
    }
    std::vector<std::size_t> order(t.pts.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return t.pts[a] < t.pts[b]; });
    std::vector<std::int64_t> sorted;
    for (std::size_t i : order) sorted.push_back(t.pts[i]);
    if (!order.empty()) {
        std::int64_t last = durations[order.back()];
        if (last <= 0 && sorted.size() > 1) last = sorted.back() - sorted[sorted.size() - 2];
        t.end = sorted.back() + last;
        if (start_pts != AV_NOPTS_VALUE && duration_ts != AV_NOPTS_VALUE) t.end = std::max(t.end, start_pts + duration_ts);
    }
    t.pts = std::move(sorted);
    t.output = std::move(order);
    return t;
}

// The frame on screen at a time text: the last one whose time is at or before it (plus the
// file's start time) plus half a millisecond, the first one for a time before that; -1 once the
// time plus the half millisecond reaches the end.
int frame_on_screen(const Timeline& t, const std::string& time_text) {
    std::int64_t us = 0;
    if (av_parse_time(&us, time_text.c_str(), 1) < 0 || t.pts.empty()) return -1;
    const std::int64_t bound = us + t.start_us + 500;
    if (av_compare_ts(bound, AV_TIME_BASE_Q, t.end, t.time_base) >= 0) return -1;
    int k = 0;
    for (std::size_t i = 0; i < t.pts.size(); ++i)
        if (av_compare_ts(t.pts[i], t.time_base, bound, AV_TIME_BASE_Q) <= 0) k = static_cast<int>(i);
    return k;
}

// A time text at which ffmpeg's -ss, which takes the first frame at or after it, takes frame k:
// a microsecond before the frame's own time.
std::string exact_time_text(const Timeline& t, int k) {
    if (k == 0) return "0";
    const std::int64_t us =
        av_rescale_rnd(t.pts[static_cast<std::size_t>(k)], std::int64_t{t.time_base.num} * AV_TIME_BASE, t.time_base.den,
                       AV_ROUND_UP) - 1 - t.start_us;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%lld.%06lld", static_cast<long long>(us / AV_TIME_BASE),
                  static_cast<long long>(us % AV_TIME_BASE));
    return buf;
}

// The picture the frame source must give for a request: the frame on screen at its time, as
// ffmpeg's command line converts and encodes it (nothing past the end).
class Expected {
public:
    explicit Expected(std::string work) : work_(std::move(work)) {}
    const Timeline& timeline(const std::string& file) {
        std::lock_guard lock(mutex_);
        auto it = timelines_.find(file);
        if (it == timelines_.end()) it = timelines_.emplace(file, timeline_of(file)).first;
        return it->second;
    }
    int frame(const Request& r) { return frame_on_screen(timeline(r.path), r.time_text); }
    std::string picture(const Request& r) { return pictures({r}).front(); }
    // Many at once, each frame once, a few ffmpeg runs at a time.
    std::vector<std::string> pictures(const std::vector<Request>& requests) {
        std::vector<std::string> keys(requests.size());
        std::vector<Request> missing;
        std::vector<std::string> missing_keys;
        for (std::size_t i = 0; i < requests.size(); ++i) {
            const Request& r = requests[i];
            const int k = frame(r);
            if (k < 0) continue;
            keys[i] = r.path + "|" + std::to_string(k) + "|" + std::to_string(int(r.format)) + "|" +
                      std::to_string(r.scale_width.value_or(0)) + "|" + std::to_string(r.jpeg_quality.value_or(0));
            std::lock_guard lock(mutex_);
            if (pictures_.count(keys[i]) ||
                std::find(missing_keys.begin(), missing_keys.end(), keys[i]) != missing_keys.end())
                continue;
            missing.push_back(r);
            missing.back().time_text = exact_time_text(timelines_.at(r.path), k);
            missing_keys.push_back(keys[i]);
        }
        std::atomic<std::size_t> next{0};
        std::vector<std::thread> runners;
        for (int n = 0; n < 4; ++n)
            runners.emplace_back([&] {
                for (std::size_t i; (i = next++) < missing.size();) {
                    std::string bytes = cli_picture(work_, missing[i], true);
                    std::lock_guard lock(mutex_);
                    pictures_[missing_keys[i]] = std::move(bytes);
                }
            });
        for (auto& r : runners) r.join();
        std::vector<std::string> out(requests.size());
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < requests.size(); ++i)
            if (!keys[i].empty()) out[i] = pictures_.at(keys[i]);
        return out;
    }

    // Every frame of the file as ffmpeg's command line writes it decoding from the file's
    // start, in the order of their times: all in one run, so JPEGs at a fixed quality, which
    // the frames before do not change (at the default quality they would: the rate control
    // carries over). Empty when a frame is missing.
    std::vector<std::string> every_frame(const std::string& file, int quality) {
        const Timeline& t = timeline(file);
        static std::atomic<int> n{0};
        const std::string dir = work_ + "/every-" + std::to_string(n++);
        fs::create_directories(dir);
        sh("ffmpeg -nostdin -v error -i " + shq(file) + " -fps_mode passthrough -f image2 -vcodec mjpeg -q:v " +
           std::to_string(quality) + " " + shq(dir + "/%06d.jpg") + " 2>/dev/null");
        std::vector<std::string> out;
        for (std::size_t k = 0; k < t.pts.size(); ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "/%06zu.jpg", t.output[k] + 1);
            if (!fs::exists(dir + name)) return {};
            out.push_back(read_text(dir + name));
        }
        char after[32];
        std::snprintf(after, sizeof after, "/%06zu.jpg", t.pts.size() + 1);
        if (fs::exists(dir + after)) return {};   // more frames than ffprobe lists
        fs::remove_all(dir);
        return out;
    }

private:
    std::string work_;
    std::mutex mutex_;
    std::map<std::string, Timeline> timelines_;
    std::map<std::string, std::string> pictures_;
};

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
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        expected_ = new Expected(dir_->path());
    }
    static void TearDownTestSuite() {
        delete expected_;
        expected_ = nullptr;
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
            // Frame times that are no whole milliseconds, B-frames.
            {"rate24.mp4", "-f lavfi -i testsrc=size=160x120:rate=24:duration=1 -c:v libx264 -bf 2 -g 12 -pix_fmt yuv420p"},
            {"rate30.mp4", "-f lavfi -i testsrc=size=160x120:rate=30:duration=1 -c:v libx264 -bf 2 -g 15 -pix_fmt yuv420p"},
            {"rate60.mkv", "-f lavfi -i testsrc=size=160x120:rate=60:duration=1 -c:v libx264 -bf 3 -g 30 -pix_fmt yuv420p"},
            // The picture starts 0.48 s after the sound, and with it the file.
            {"late.mp4", "-f lavfi -i sine=duration=2.5 -f lavfi -i testsrc=size=160x120:rate=25:duration=2 -map 0:a "
                         "-map 1:v -vf setpts=PTS+0.5/TB -c:v libx264 -bf 2 -g 12 -pix_fmt yuv420p -c:a aac"},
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
    // preview would) and compares each answer with the frame on screen at that time.
    void compare_sequence(const char* name, const std::vector<std::string>& times, Format format = Format::Jpeg,
                          std::optional<std::uint32_t> width = {}, std::optional<int> quality = {}) {
        FrameSource source;
        std::vector<Request> requests;
        for (const auto& t : times) {
            requests.emplace_back(path(name), t, format);
            requests.back().scale_width = width;
            requests.back().jpeg_quality = quality;
        }
        const auto want = expected_->pictures(requests);
        for (size_t i = 0; i < requests.size(); ++i)
            expect_same_picture(want[i], source.picture(requests[i]), format, std::string(name) + " at " + times[i]);
    }

    // The pictures due for these requests.
    static std::vector<std::string> expected_pictures(const std::vector<Request>& requests) {
        return expected_->pictures(requests);
    }

    static TempDir* dir_;
    static Expected* expected_;
};
TempDir* FrameSourceMedia::dir_ = nullptr;
Expected* FrameSourceMedia::expected_ = nullptr;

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

// Seconds (a microsecond text) of a stream time, counted from the file's start.
std::string relative_text(const Timeline& t, std::int64_t pts, std::int64_t offset_us = 0) {
    const std::int64_t us = av_rescale_q(pts, t.time_base, AV_TIME_BASE_Q) - t.start_us + offset_us;
    if (us < 0) return "0";
    char buf[48];
    std::snprintf(buf, sizeof buf, "%lld.%06lld", static_cast<long long>(us / AV_TIME_BASE),
                  static_cast<long long>(us % AV_TIME_BASE));
    return buf;
}

// The frame a call gives is the one on screen at its time by the stream's own timestamps:
// on a frame's time and within the half millisecond the time text rounds off; frame i at
// i / fps of a source at that rate (an export's frames), 2i of one at twice the rate; the
// last frame up to the video's end and nothing after; the first frame before it starts.
// Asked in order (a clip playing), backwards and shuffled (seeks and the kept frames). The
// expected pictures: each frame as the command line writes it decoding the file from its start.
TEST_F(FrameSourceMedia, TheFrameOnScreenAtTheTime) {
    const std::vector<const char*> names = {"rate24.mp4", "rate30.mp4", "rate60.mkv", "bframes.mp4", "bframes.mkv",
                                            "vfr.mp4",    "start.mkv",  "late.mp4",   "odd.avi"};
    ASSERT_TRUE(need({"rate24.mp4", "rate30.mp4", "rate60.mkv", "bframes.mp4", "bframes.mkv", "vfr.mp4", "start.mkv",
                      "late.mp4", "odd.avi"}));
    for (const char* name : names) {
        const Timeline& t = expected_->timeline(path(name));
        ASSERT_FALSE(t.pts.empty()) << name;
        // Times by kind, each kind counted on its own.
        // Every frame and every rate of the short clips; of the others, every fifth frame and 30 fps.
        const bool short_clip = std::string(name).rfind("rate", 0) == 0;
        std::vector<std::pair<std::string, std::string>> times;
        for (std::size_t i = 0; i < t.pts.size(); i += short_clip ? 1 : 5)
            for (int offset : {-600, -400, 0, 400})
                times.emplace_back("on a frame and around it", relative_text(t, t.pts[i], offset));
        const double seconds = av_q2d(t.time_base) * static_cast<double>(t.end) - static_cast<double>(t.start_us) / 1e6;
        for (int fps : {24, 25, 30, 60}) {
            if (!short_clip && fps != 30) continue;
            for (int i = 0; i / static_cast<double>(fps) < seconds + 0.1; ++i)
                times.emplace_back("i/" + std::to_string(fps), time_text(i / static_cast<double>(fps)));
        }
        for (int offset : {-600, -400, 0, 1000000, 60000000})
            times.emplace_back("at the end", relative_text(t, t.end, offset));
        for (const char* early : {"0", "0.200", "0.4795"}) times.emplace_back("at the start", early);

        // The frame source picks the frame before it encodes it: any quality shows the pick.
        constexpr int kQuality = 2;
        const std::vector<std::string> every = expected_->every_frame(path(name), kQuality);
        ASSERT_EQ(every.size(), t.pts.size()) << name << ": the command line's frames";
        std::vector<Request> requests;
        std::vector<std::string> want;
        for (const auto& kind_time : times) {
            requests.emplace_back(path(name), kind_time.second);
            requests.back().jpeg_quality = kQuality;
            const int k = expected_->frame(requests.back());
            want.push_back(k < 0 ? std::string() : every[static_cast<std::size_t>(k)]);
        }
        std::vector<std::size_t> order(requests.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return std::stod(requests[a].time_text) < std::stod(requests[b].time_text);
        });
        const auto forward = order;
        auto backward = order;
        std::reverse(backward.begin(), backward.end());
        auto shuffled = order;
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
        for (const auto& [how, sequence] : {std::pair{"in order", &forward}, {"backwards", &backward}, {"shuffled", &shuffled}}) {
            FrameSource source;
            std::map<std::string, std::pair<int, int>> wrong;   // kind: wrong, of
            std::string first_wrong;
            for (std::size_t i : *sequence) {
                const frames::Result got = source.picture(requests[i]);
                const bool right = want[i].empty() ? got.outcome == Outcome::NoPicture
                                                   : got.outcome == Outcome::Picture && got.bytes == want[i];
                auto& count = wrong[times[i].first];
                ++count.second;
                if (right) continue;
                ++count.first;
                if (first_wrong.empty())
                    first_wrong = requests[i].time_text + " (frame " + std::to_string(expected_->frame(requests[i])) + ")";
            }
            std::string summary;
            for (const auto& [kind, count] : wrong)
                if (count.first) summary += " " + kind + ": " + std::to_string(count.first) + " of " + std::to_string(count.second) + ";";
            EXPECT_TRUE(summary.empty()) << name << " " << how << ", wrong:" << summary << " first at " << first_wrong;
        }
    }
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

// A path with a drive letter is a file, not a protocol named by the letter: here a file of
// that name in the current folder.
TEST_F(FrameSourceMedia, ADriveLetterIsNoProtocol) {
    ASSERT_TRUE(need({"bframes.mp4"}));
    TempDir work;
    fs::copy_file(path("bframes.mp4"), work / "C:\\clip.mp4");
    const fs::path before = fs::current_path();
    fs::current_path(work.path());
    FrameSource source;
    const auto drive = source.picture({"C:\\clip.mp4", "1.000"});
    fs::current_path(before);
    EXPECT_EQ(drive.outcome, Outcome::Picture) << drive.reason;
    EXPECT_TRUE(drive.bytes == source.picture({path("bframes.mp4"), "1.000"}).bytes);
    // Two letters or more before the colon name a protocol, left to ffmpeg.
    EXPECT_EQ(source.picture({"cc:" + path("bframes.mp4"), "1.000"}).outcome, Outcome::Unsupported);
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
// other seek on every frame. Once the other place was last shown more than a second ago, the
// file's decoder seeks there instead of opening the file again. The pool runs on the test's clock.
TEST_F(FrameSourceMedia, TwoPlacesInOneFileAtOnce) {
    ASSERT_TRUE(need({"bframes.mp4"}));
    for (const bool at_once : {true, false}) {
        frames::PoolClock::time_point now{};
        frames::DecoderPool pool(frames::Limits{}, [&] { return now; });
        auto ask = [&](double seconds) {
            frames::FramePtr frame;
            frames::StreamInfo info;
            const auto r = pool.position(path("bframes.mp4"), {}, micros(seconds), frame, info);
            EXPECT_EQ(r.outcome, Outcome::Picture) << seconds << ": " << r.reason;
            now += at_once ? std::chrono::milliseconds(40) : std::chrono::milliseconds(1500);
        };
        for (int i = 0; i < 10; ++i) {
            ask(0.2 + i * 0.04);
            ask(2.2 + i * 0.04);
        }
        EXPECT_EQ(pool.stats().opened, at_once ? 2u : 1u);
        EXPECT_EQ(pool.stats().seeks, at_once ? 2u : 20u);
    }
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
    expect_same_picture(Expected(work.path()).picture({clip, "1.000"}), second, Format::Jpeg, "the new file");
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

// Calls a few frames behind where the decoder stands are answered from the frames it keeps:
// the newest kept frame at or before the time, when a kept frame after it shows that it is
// the one on screen; a time before the oldest kept frame seeks. Each step: the time, and the
// seeks it makes.
TEST_F(FrameSourceMedia, CallsAFewFramesBehindAreAnsweredFromTheKeptFrames) {
    ASSERT_TRUE(need({"bframes.mp4", "bframes.mkv", "vfr.mp4"}));
    struct Step {
        const char* time;
        std::size_t seeks;
    };
    // Keyframes every 0.48 s, frames 0.04 s apart, six kept.
    const std::vector<Step> constant = {
        {"1.100", 1},   // from the keyframe at 0.96: 0.96 to 1.12 kept (1.12 shows 1.08 is the answer)
        {"1.060", 0}, {"1.000", 0}, {"0.970", 0},
        {"0.960", 0},   // the first frame since the seek
        {"1.300", 0},   // decodes on: 1.12 to 1.32 kept, 1.08 dropped
        {"1.120", 0},   // the oldest kept
        {"1.100", 1},   // the dropped 1.08
        {"1.080", 0},   // kept again since that seek
        {"0.500", 1},
    };
    // 25 fps up to 1.2 s, then 0.08 and 0.12 s apart (1.28, 1.4, 1.48, 1.6, ...); keyframes at
    // 0.8 and 2.2.
    const std::vector<Step> variable = {
        {"2.000", 1},   // from the keyframe at 0.8: 1.6 to 2.08 kept
        {"1.700", 0},
        {"1.600", 0},
        {"1.590", 1},   // before the oldest kept: 1.16 to 1.6 kept
        {"1.190", 0}, {"1.250", 0},
        {"1.100", 1},
    };
    const std::vector<std::pair<const char*, const std::vector<Step>*>> cases = {
        {"bframes.mp4", &constant}, {"bframes.mkv", &constant}, {"vfr.mp4", &variable}};
    for (const auto& [name, steps] : cases) {
        std::vector<Request> requests;
        for (const Step& step : *steps) requests.emplace_back(path(name), step.time);
        const auto cli = expected_pictures(requests);
        FrameSource source(frames::Limits{.max_decoders = 8, .max_per_file = 1});
        for (std::size_t i = 0; i < steps->size(); ++i) {
            const std::string what = std::string(name) + " at " + (*steps)[i].time;
            const std::size_t seeks = source.stats().seeks;
            expect_same_picture(cli[i], source.picture(requests[i]), Format::Jpeg, what);
            EXPECT_EQ(source.stats().seeks - seeks, (*steps)[i].seeks) << what;
        }
        EXPECT_EQ(source.stats().opened, 1u) << name;
    }
}

// A clip playing asks for every third frame or so: the frames between that no other frame
// refers to go undecoded, and every answer stays the frame on screen. A call whose answer is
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
        const auto cli = expected_pictures(requests);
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
        // about five frames ahead of each answer unskipped, and must see the frame after each
        // answer: some of the B-frames go.
        EXPECT_EQ(playing.seeks, 1u) << name;
        EXPECT_LE(playing.decoded, 46u) << name;
        EXPECT_GE(back.seeks, 1u) << name;
        EXPECT_EQ(again.seeks, 0u) << name;
    }
}

// A read-ahead: many threads at once, each taking the next frame's time as it is free. Every
// answer is the frame a single caller in order gets, whichever decoder served it and however
// it got there.
TEST_F(FrameSourceMedia, AReadAheadOfConsecutiveFramesGetsEveryFrameRight) {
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
            // However the calls reach it, the file has at most its two decoders. How few seeks
            // and frames that takes depends on the order: the pool's own tests check the order
            // it serves them in.
            EXPECT_LE(source.stats().opened, 2u) << name << " round " << round;
        }
    }
}

// Two decoders of a file that can both decode on to a time: the call takes the one nearer to
// it, not the one that has to decode the frames the other has already passed. The pool's clock
// stands still: each decoder was in use just now.
TEST_F(FrameSourceMedia, OfTwoDecodersOfAFileTheNearerGoesOn) {
    ASSERT_TRUE(need({"bframes.mp4"}));
    const frames::PoolClock::time_point now{};
    frames::DecoderPool pool(frames::Limits{.max_decoders = 8, .max_per_file = 2}, [&] { return now; });
    auto ask = [&](double seconds) {
        frames::FramePtr frame;
        frames::StreamInfo info;
        const auto r = pool.position(path("bframes.mp4"), {}, micros(seconds), frame, info);
        EXPECT_EQ(r.outcome, Outcome::Picture) << seconds << ": " << r.reason;
        return pool.stats();
    };
    ask(0.6);   // the first decoder, from the keyframe at 0.48
    ask(0.4);   // behind it: a second one, from the keyframe at 0
    const auto before = ask(0.1);   // neither gets there: the first seeks back to 0
    EXPECT_EQ(before.opened, 2u);
    // The first stands at 0.12, the second at 0.44 (past 0.40, to see that 0.40 is the answer).
    const auto after = ask(0.44);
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
    const auto cli = expected_pictures(requests);
    FrameSource source;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const std::string what = std::string(order[i]) + " after " + (i ? order[i - 1] : "nothing");
        expect_same_picture(cli[i], source.picture(requests[i]), Format::Jpeg, what);
    }
}

} // namespace
