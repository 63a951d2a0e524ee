// Media and export benchmarks: each figure is printed beside the same work done by the bare
// tool (ffmpeg/ffprobe spawned straight into a pipe) in the same run.
//
//   media_bench [frame|sequence|seek|waveform|burst|noop|intake|assembly|all] [--work DIR]
//   media_bench open-decoder FILE SECONDS...
//
// open-decoder prints, for each time, "SECONDS MS": the milliseconds of an open libav decoder's
// seek and decode to the frame at that time (the baseline of the window's seek benchmark).
//
// Media are made with ffmpeg in the work folder (default: a fresh folder under /tmp).
#include "base/base64.hpp"
#include "base/numbers.hpp"
#include "media/export_stream.hpp"
#include "support/invoke.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <fstream>
#include <iterator>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace trimlark;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}
double minimum(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// The bare tool: posix_spawnp, standard output read into memory, standard error discarded.
double bare_run(const std::vector<std::string>& argv, size_t* out_bytes = nullptr) {
    auto start = Clock::now();
    int p[2];
    if (::pipe(p) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, p[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&fa, p[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    int rc = ::posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(p[1]);
    if (rc != 0) {
        ::close(p[0]);
        return -1;
    }
    std::string out;
    char buf[1 << 16];
    ssize_t n;
    while ((n = ::read(p[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    ::close(p[0]);
    int status;
    ::waitpid(pid, &status, 0);
    if (out_bytes) *out_bytes = out.size();
    return ms_since(start);
}

bool make(const std::string& args, const std::string& out) {
    if (fs::exists(out)) return true;
    std::string cmd = "ffmpeg -v error -nostdin -y " + args + " '" + out + "'";
    std::printf("  making %s ...\n", out.c_str());
    std::fflush(stdout);
    return std::system(cmd.c_str()) == 0;
}

Json args_of(std::initializer_list<std::pair<const std::string, Json>> kv) {
    Json j = Json::object();
    for (auto& [k, v] : kv) j[k] = v;
    return Json::parse(j.dump());
}

double invoke_ms(const std::string& name, const Json& args, bool* ok = nullptr) {
    auto start = Clock::now();
    auto a = testing::invoke(name, args);
    double t = ms_since(start);
    if (ok) *ok = a.reply.ok;
    if (!a.reply.ok) std::printf("  ! %s: %s\n", name.c_str(), a.reply.body.substr(0, 200).c_str());
    return t;
}

std::string frame_time_text(double ms) { return fixed_text(ms / 1000, 3); }

void bench_frame(const std::string& work) {
    std::printf("\n[get_video_frame] 50 random times in a 20 s 1080p clip, host round trip vs bare ffmpeg\n");
    std::string clip = work + "/clip1080.mp4";
    if (!make("-f lavfi -i testsrc=size=1920x1080:rate=30:duration=20 -c:v libx264 -g 60 -pix_fmt yuv420p", clip)) return;
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> when(0, 19900);
    std::vector<double> host, bare, diff;
    for (int i = 0; i < 50; ++i) {
        double ms = when(rng);
        double b = bare_run({"ffmpeg", "-ss", frame_time_text(ms), "-i", clip, "-frames:v", "1", "-f", "image2", "-vcodec",
                             "mjpeg", "pipe:1"});
        double h = invoke_ms("get_video_frame", args_of({{"path", clip}, {"timeMs", ms}}));
        bare.push_back(b);
        host.push_back(h);
        diff.push_back(h - b);
    }
    std::printf("  bare median %.1f ms, host median %.1f ms, ratio %.3f\n", median(bare), median(host),
                median(host) / median(bare));
    std::printf("  host overhead per frame: median %.2f ms, p90 %.2f ms (target: median <= 2 ms)\n", median(diff),
                percentile(diff, 0.9));
    std::printf("  fastest runs (least disturbed by load): bare %.1f ms, host %.1f ms, difference %.2f ms\n",
                minimum(bare), minimum(host), minimum(host) - minimum(bare));
}

// Playback and export ask for consecutive frames: 30 calls at 1/30 s steps, one after another,
// against one bare ffmpeg run that seeks once and encodes the same 30 frames to JPEG.
void bench_sequence(const std::string& work) {
    std::printf("\n[get_video_frame sequence] 30 consecutive frames (1/30 s steps) of a 20 s 1080p30 clip\n");
    std::string clip = work + "/clip1080.mp4";
    if (!make("-f lavfi -i testsrc=size=1920x1080:rate=30:duration=20 -c:v libx264 -g 60 -pix_fmt yuv420p", clip)) return;
    std::vector<double> host, bare;
    // A different start each round, so no round finds the frames of the one before.
    const double starts[] = {3.2, 11.5, 7.1, 15.3, 1.4};
    for (double start : starts) {
        size_t bytes = 0;
        bare.push_back(bare_run({"ffmpeg", "-ss", frame_time_text(start * 1000), "-i", clip, "-frames:v", "30", "-f",
                                 "image2", "-vcodec", "mjpeg", "pipe:1"},
                                &bytes));
        auto t0 = Clock::now();
        bool all_ok = true;
        for (int i = 0; i < 30; ++i) {
            bool ok = false;
            invoke_ms("get_video_frame", args_of({{"path", clip}, {"timeMs", start * 1000 + i * 1000.0 / 30}}), &ok);
            all_ok = all_ok && ok;
        }
        host.push_back(ms_since(t0));
        std::printf("  from %.1f s: bare %.0f ms (%zu KB of JPEG), host %.0f ms%s\n", start, bare.back(), bytes / 1000,
                    host.back(), all_ok ? "" : " (some calls failed)");
    }
    std::printf("  median: bare %.0f ms, host %.0f ms, ratio %.2f (target <= 3)\n", median(bare), median(host),
                median(host) / median(bare));
}

// The bare work of a seek: one decoder kept open (libav, threads as ffmpeg sets them), seeking
// back to the keyframe before a time and decoding up to the frame there; no picture encoded.
class OpenDecoder {
public:
    explicit OpenDecoder(const std::string& path) {
        if (avformat_open_input(&fmt_, path.c_str(), nullptr, nullptr) < 0 || avformat_find_stream_info(fmt_, nullptr) < 0)
            return;
        stream_ = av_find_best_stream(fmt_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (stream_ < 0) return;
        AVStream* st = fmt_->streams[stream_];
        const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
        dec_ = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(dec_, st->codecpar);
        dec_->pkt_timebase = st->time_base;
        dec_->thread_count = 0;
        if (avcodec_open2(dec_, codec, nullptr) < 0) avcodec_free_context(&dec_);
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
    }
    ~OpenDecoder() {
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&dec_);
        avformat_close_input(&fmt_);
    }
    bool ok() const { return dec_ != nullptr; }
    // Milliseconds to the frame at `seconds`, or -1.
    double frame_at(double seconds) {
        auto start = Clock::now();
        AVStream* st = fmt_->streams[stream_];
        auto target = static_cast<std::int64_t>(seconds * AV_TIME_BASE);
        if (avformat_seek_file(fmt_, -1, INT64_MIN, target, target, 0) < 0) return -1;
        avcodec_flush_buffers(dec_);
        std::int64_t want = av_rescale_q(target, AV_TIME_BASE_Q, st->time_base);
        bool sent_end = false;
        for (;;) {
            int rc = avcodec_receive_frame(dec_, frame_);
            if (rc == 0) {
                bool reached = frame_->best_effort_timestamp >= want;
                av_frame_unref(frame_);
                if (reached) return ms_since(start);
                continue;
            }
            if (rc != AVERROR(EAGAIN) || sent_end) return -1;
            if (av_read_frame(fmt_, packet_) < 0) {
                avcodec_send_packet(dec_, nullptr);
                sent_end = true;
                continue;
            }
            if (packet_->stream_index == stream_) avcodec_send_packet(dec_, packet_);
            av_packet_unref(packet_);
        }
    }

private:
    AVFormatContext* fmt_ = nullptr;
    AVCodecContext* dec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int stream_ = -1;
};

// The open decoder's figures for other benchmarks: opened and warmed on the first frame, then
// each time measured in the order given. 1 when the file cannot be opened or a frame fails.
int open_decoder_times(const std::string& path, const std::vector<double>& times) {
    OpenDecoder decoder(path);
    if (!decoder.ok() || decoder.frame_at(0) < 0) return std::fprintf(stderr, "cannot decode %s\n", path.c_str()), 1;
    for (double seconds : times) {
        double ms = decoder.frame_at(seconds);
        if (ms < 0) return std::fprintf(stderr, "no frame at %.3f s of %s\n", seconds, path.c_str()), 1;
        std::printf("%.3f %.2f\n", seconds, ms);
    }
    return 0;
}

// A seek in the monitor: get_video_frame at times far apart (the file's decoder already open),
// against the bare open decoder's seek and decode to the same frame, measured in turn.
void bench_seek(const std::string& work) {
    std::printf("\n[get_video_frame seek] far-apart times in a 10 s 1080p30 camera-like clip (keyframes every 2 s, B-frames)\n");
    std::string clip = work + "/camera1080.mp4";
    if (!make("-f lavfi -i mandelbrot=size=1920x1080:rate=30,noise=alls=2:allf=t -t 10 -c:v libx264 -preset veryfast "
              "-crf 18 -g 60 -bf 2 -pix_fmt yuv420p",
              clip))
        return;
    OpenDecoder bare_decoder(clip);
    if (!bare_decoder.ok()) return (void)std::printf("  ! the bare decoder cannot open the clip\n");
    invoke_ms("get_video_frame", args_of({{"path", clip}, {"timeMs", 0}}));
    bare_decoder.frame_at(0);
    std::vector<double> host, bare;
    for (int i = 0; i < 16; ++i) {
        double seconds = 0.5 + std::fmod(i * 3.7, 9.0);
        bare.push_back(bare_decoder.frame_at(seconds));
        bool ok = false;
        host.push_back(invoke_ms("get_video_frame", args_of({{"path", clip}, {"timeMs", seconds * 1000}}), &ok));
        if (!ok || bare.back() < 0) return (void)std::printf("  ! the frame at %.3f s failed\n", seconds);
    }
    std::printf("  median: open decoder %.0f ms, host %.0f ms (JPEG and its text included), ratio %.2f\n", median(bare),
                median(host), median(host) / median(bare));
}

// The host's own share of a frame (lookup, spawn, Base64, JSON, dispatch), without ffmpeg's
// decoding: a stand-in ffmpeg that writes a 70 KB JPEG, run bare and through the host in turn.
void bench_frame_noop(const std::string& work) {
    std::printf("\n[get_video_frame, host share] a stand-in ffmpeg writing a 70 KB JPEG, 50 calls each way\n");
    std::string jpeg = work + "/frame70k.jpg";
    if (!make("-f lavfi -i testsrc=size=1920x1080 -frames:v 1 -q:v 8", jpeg)) return;
    std::string fake = work + "/fake-ffmpeg";
    fs::create_directories(fake);
    std::ofstream(fake + "/ffmpeg") << "#!/bin/sh\nexec cat '" << jpeg << "'\n";
    fs::permissions(fake + "/ffmpeg", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (fake + ":" + old_path).c_str(), 1);
    std::vector<double> bare, host, diff;
    for (int i = 0; i < 50; ++i) {
        double b = bare_run({fake + "/ffmpeg", "-ss", "1.000", "-i", "x.mp4"});
        double h = invoke_ms("get_video_frame", args_of({{"path", "x.mp4"}, {"timeMs", 1000}}));
        bare.push_back(b);
        host.push_back(h);
        diff.push_back(h - b);
    }
    ::setenv("PATH", old_path.c_str(), 1);
    std::printf("  JPEG %.0f KB: bare median %.2f ms, host median %.2f ms, ratio %.3f\n",
                static_cast<double>(fs::file_size(jpeg)) / 1000, median(bare), median(host), median(host) / median(bare));
    std::printf("  host share per frame: median %.2f ms, p90 %.2f ms (target <= 2 ms)\n", median(diff), percentile(diff, 0.9));
}

void bench_waveform(const std::string& work) {
    std::printf("\n[get_waveform_data] 10 minutes of 48 kHz stereo AAC vs the bare ffmpeg decode\n");
    std::string audio = work + "/ten-minutes.m4a";
    if (!make("-f lavfi -i sine=frequency=440:sample_rate=48000:duration=600 -ac 2 -c:a aac", audio)) return;
    std::vector<double> host, bare;
    for (int i = 0; i < 5; ++i) {
        size_t bytes = 0;
        bare.push_back(bare_run({"ffmpeg", "-i", audio, "-ar", "8000", "-ac", "1", "-f", "f32le", "-"}, &bytes));
        host.push_back(invoke_ms("get_waveform_data", args_of({{"path", audio}, {"samples", 200}})));
        if (i == 0) std::printf("  signal: %.1f MB\n", static_cast<double>(bytes) / 1e6);
    }
    double ratio = median(host) / median(bare);
    std::printf("  bare median %.0f ms, host median %.0f ms, ratio %.4f, overhead %.2f %% (target <= 3 %%)\n",
                median(bare), median(host), ratio, (ratio - 1) * 100);
    std::printf("  fastest runs: bare %.0f ms, host %.0f ms, ratio %.4f\n", minimum(bare), minimum(host),
                minimum(host) / minimum(bare));
}

void bench_burst(const std::string& work) {
    std::printf("\n[get_duration burst] 200 concurrent calls vs the ideal 200 x t_ffprobe / workers\n");
    std::string clip = work + "/clip1080.mp4";
    if (!make("-f lavfi -i testsrc=size=1920x1080:rate=30:duration=20 -c:v libx264 -g 60 -pix_fmt yuv420p", clip)) return;
    std::vector<std::string> probe = {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                      "default=noprint_wrappers=1:nokey=1", clip};
    std::vector<double> single;
    for (int i = 0; i < 10; ++i) single.push_back(bare_run(probe));
    unsigned workers = std::max(4u, std::thread::hardware_concurrency());
    // The same 200 bare runs spread over `workers` at once, measured before and after the host's
    // burst (the machine's load drifts).
    auto bare_parallel_run = [&] {
        auto bare_start = Clock::now();
        std::atomic<int> next{0};
        std::vector<std::thread> pool;
        for (unsigned w = 0; w < workers; ++w)
            pool.emplace_back([&] {
                while (next.fetch_add(1) < 200) bare_run(probe);
            });
        for (auto& t : pool) t.join();
        return ms_since(bare_start);
    };
    double bare_before = bare_parallel_run();
    double ideal = 200 * median(single) / workers;

    // Idle latency of a frame, then the burst with a frame sent in its middle.
    std::vector<double> idle;
    for (int i = 0; i < 5; ++i) idle.push_back(invoke_ms("get_video_frame", args_of({{"path", clip}, {"timeMs", 5000}})));

    std::atomic<int> done{0};
    std::mutex m;
    std::condition_variable cv;
    auto start = Clock::now();
    static testing::RecordingSink sink;
    static ExportState state;
    static HostServices host{&sink, &state};
    for (int i = 0; i < 200; ++i) {
        CommandCall call{"get_duration", args_of({{"path", clip}}), [&](const Reply&) {
                             std::lock_guard l(m);
                             ++done;
                             cv.notify_all();
                         }};
        dispatch_command(std::move(call), host);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(ideal / 4)));
    double during = invoke_ms("get_video_frame", args_of({{"path", clip}, {"timeMs", 5000}}));
    {
        std::unique_lock l(m);
        cv.wait(l, [&] { return done == 200; });
    }
    double burst = ms_since(start);
    double bare_parallel = (bare_before + bare_parallel_run()) / 2;
    std::printf("  ffprobe alone %.0f ms; %u workers; ideal %.0f ms; bare in parallel %.0f ms\n", median(single), workers,
                ideal, bare_parallel);
    std::printf("  host burst %.0f ms: %.3f x ideal, %.3f x bare in parallel (target <= 1.1 x)\n", burst, burst / ideal,
                burst / bare_parallel);
    std::printf("  frame during the burst %.0f ms vs idle %.0f ms: %.2f x (target <= 1.5 x)\n", during, median(idle),
                during / median(idle));

}



// The host's own share of a burst, without ffprobe's decoding: a no-op program named ffprobe.
void bench_burst_noop(const std::string& work) {
    std::printf("\n[get_duration burst, host share] 200 concurrent calls of a no-op ffprobe vs the same bare\n");
    unsigned workers = std::max(4u, std::thread::hardware_concurrency());
    std::string clip = work + "/none.mp4";
    std::atomic<int> done{0};
    std::mutex m;
    std::condition_variable cv;
    static testing::RecordingSink sink;
    static ExportState state;
    static HostServices host{&sink, &state};
    std::string noop = work + "/noop";
    fs::create_directories(noop);
    std::error_code ec;
    fs::create_symlink("/bin/true", noop + "/ffprobe", ec);
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (noop + ":" + old_path).c_str(), 1);
    for (int round = 0; round < 2; ++round) {
        auto t0 = Clock::now();
        {
            std::atomic<int> next{0};
            std::vector<std::thread> pool;
            for (unsigned w = 0; w < workers; ++w)
                pool.emplace_back([&] {
                    while (next.fetch_add(1) < 200) bare_run({noop + "/ffprobe"});
                });
            for (auto& t : pool) t.join();
        }
        double bare_noop = ms_since(t0);
        done = 0;
        t0 = Clock::now();
        for (int i = 0; i < 200; ++i) {
            CommandCall call{"get_duration", args_of({{"path", clip}}), [&](const Reply&) {
                                 std::lock_guard l(m);
                                 ++done;
                                 cv.notify_all();
                             }};
            dispatch_command(std::move(call), host);
        }
        {
            std::unique_lock l(m);
            cv.wait(l, [&] { return done == 200; });
        }
        double host_noop = ms_since(t0);
        std::printf("  with a no-op program: bare %.0f ms, host %.0f ms, ratio %.3f, host share %.2f ms per call\n",
                    bare_noop, host_noop, host_noop / bare_noop, (host_noop - bare_noop) * workers / 200);
    }
    ::setenv("PATH", old_path.c_str(), 1);
}

void bench_intake(const std::string& work) {
    std::printf("\n[save_export_frame] a noisy 1080p PNG body, host time (dispatch, decode, hand-off to the encoder)\n");
    std::string project = work + "/intake-project";
    fs::remove_all(project);
    fs::create_directories(project);
    // A real picture: the host decodes it for the encoder, so random bytes would be refused.
    std::string png_file = work + "/intake-frame.png";
    if (!make("-f lavfi -i testsrc=size=1920x1080,noise=alls=40:allf=t -frames:v 1", png_file)) return;
    std::ifstream in(png_file, std::ios::binary);
    std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string body = "data:image/png;base64," + base64_encode(png);
    std::vector<double> host;
    // Frame 0 starts the encoder; the ones after are timed.
    for (int i = 0; i <= 30; ++i) {
        double ms = invoke_ms("save_export_frame", args_of({{"projectPath", project}, {"frameIndex", i}, {"pngBase64", body}}));
        if (i > 0) host.push_back(ms);
    }
    (void)trimlark::media::stop_export_streams();
    // The decode alone, for scale.
    auto start = Clock::now();
    for (int i = 0; i < 10; ++i) base64_decode(std::string_view(body).substr(22));
    double decode = ms_since(start) / 10;
    std::printf("  PNG %.1f MB; per frame: median %.2f ms, p90 %.2f ms; Base64 decode alone %.2f ms (%.2f GB/s)\n",
                static_cast<double>(png.size()) / 1e6, median(host), percentile(host, 0.9), decode,
                static_cast<double>(body.size()) / decode / 1e6);
    // Bare: the same bytes through cat into a pipe, for a floor.
    std::vector<double> cat;
    for (int i = 0; i < 10; ++i) cat.push_back(bare_run({"cat", png_file}));
    std::printf("  bare cat of the PNG into a pipe: %.2f ms; ratio host/cat %.2f\n", median(cat), median(host) / median(cat));
    fs::remove_all(project);
}

void bench_assembly(const std::string& work) {
    std::printf("\n[assemble_exported_video] 300 1080p frames + a 10 s mix vs the same two ffmpeg runs bare\n");
    std::string frames = work + "/frames1080";
    fs::create_directories(frames);
    if (!make("-f lavfi -i testsrc=size=1920x1080:rate=30 -frames:v 300", frames + "/%06d.png")) return;
    std::string mix = work + "/mix.wav";
    if (!make("-f lavfi -i sine=duration=10 -ac 2 -ar 44100 -c:a pcm_s16le", mix)) return;
    std::string project = work + "/assembly-project";
    std::string target = work + "/assembled.mp4";
    auto stage = [&] {
        fs::remove_all(project);
        fs::create_directories(project);
        fs::copy(frames, project + "/export_frames");
        fs::copy_file(mix, project + "/export_audio_mix.wav");
    };
    std::vector<double> bare, host;
    for (int round = 0; round < 2; ++round) {
        stage();
        double b = bare_run({"ffmpeg", "-y", "-framerate", "30", "-i", project + "/export_frames/%06d.png", "-c:v", "libx264",
                             "-preset", "fast", "-crf", "18", "-pix_fmt", "yuv420p", "-vf", "scale=1920:1080",
                             project + "/export_video_only.mp4"});
        b += bare_run({"ffmpeg", "-y", "-i", project + "/export_video_only.mp4", "-i", project + "/export_audio_mix.wav",
                       "-c:v", "copy", "-c:a", "aac", "-b:a", "192k", "-t", "10.000000", target});
        bare.push_back(b);
        stage();
        host.push_back(invoke_ms("assemble_exported_video",
                                 args_of({{"projectPath", project}, {"targetPath", target}, {"fps", 30}, {"duration", 10.0},
                                          {"width", 1920}, {"height", 1080}})));
    }
    double overhead = median(host) - median(bare);
    std::printf("  bare %.0f ms, host %.0f ms, ratio %.4f, overhead %.0f ms = %.2f %% (target <= 1 %% or 50 ms)\n",
                median(bare), median(host), median(host) / median(bare), overhead, overhead / median(bare) * 100);
    fs::remove_all(project);
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "open-decoder") {
        std::vector<double> times;
        for (int i = 3; i < argc; ++i) {
            char* end = nullptr;
            times.push_back(std::strtod(argv[i], &end));
            if (end == argv[i] || *end) return std::fprintf(stderr, "not a time: %s\n", argv[i]), 2;
        }
        int rc = open_decoder_times(argv[2], times);
        std::fflush(stdout);
        _exit(rc);
    }
    std::string which = "all";
    std::string work;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--work" && i + 1 < argc) work = argv[++i];
        else which = a;
    }
    if (work.empty()) work = "/tmp/trimlark-media-bench";
    fs::create_directories(work);
    std::printf("media benchmarks, work folder %s\n", work.c_str());
    if (which == "frame" || which == "all") bench_frame(work);
    if (which == "frame" || which == "noop" || which == "all") bench_frame_noop(work);
    if (which == "sequence" || which == "all") bench_sequence(work);
    if (which == "seek" || which == "all") bench_seek(work);
    if (which == "waveform" || which == "all") bench_waveform(work);
    if (which == "burst" || which == "all") bench_burst(work);
    if (which == "burst" || which == "noop" || which == "all") bench_burst_noop(work);
    if (which == "intake" || which == "all") bench_intake(work);
    if (which == "assembly" || which == "all") bench_assembly(work);
    std::fflush(stdout);
    _exit(0);
}
