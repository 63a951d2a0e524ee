// save_export_frame, save_export_audio, assemble_exported_video
#include "base/base64.hpp"
#include "base/numbers.hpp"
#include "base/texts.hpp"
#include "media/text.hpp"
#include "platform/host.hpp"
#include "media_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <thread>

using namespace trimlark;
using namespace trimlark::mediatest;
using trimlark::testing::invoke;

namespace {

// Frames go to the export's encoder, not to files; every payload form decodes.
TEST(Intake, FramesAreTakenNotStored) {
    TempDir dir;
    ASSERT_TRUE(make_media("-f lavfi -i testsrc=size=64x48 -frames:v 1", dir / "frame.png"));
    const std::string png = base64_encode(read_text(dir / "frame.png"));
    fs::create_directories(dir / "bin");
    write_script(dir / "bin/ffmpeg", "exec cat >/dev/null\n"); // takes every frame
    PathGuard path(dir / "bin");
    std::string project = dir / "new/project"; // does not exist yet: made with the frames folder
    for (auto [index, payload] : std::vector<std::pair<std::uint32_t, std::string>>{
             {0, "data:image/png;base64," + png}, {1, "data:image/png;base64," + png}, {41, png}, {999999, "abc," + png},
             {1000000, "a,b," + png}}) {
        auto a = invoke("save_export_frame", args({{"projectPath", project}, {"frameIndex", index}, {"pngBase64", payload}}));
        EXPECT_EQ(result(a), "OK null") << index;
    }
    // No picture in it: refused, and the export goes on.
    for (auto [index, payload] : std::vector<std::pair<std::uint32_t, std::string>>{{7, ""}, {8, "aGk="}, {9, "data:image/png;base64,AAAA"}})
        EXPECT_EQ(result(invoke("save_export_frame", args({{"projectPath", project}, {"frameIndex", index}, {"pngBase64", payload}}))),
                  "ERR Erro ao salvar frame " + std::to_string(index) + ": Invalid data found when processing input")
            << index;
    EXPECT_EQ(result(invoke("save_export_frame", args({{"projectPath", project}, {"frameIndex", 4294967295u}, {"pngBase64", png}}))), "OK null");
    EXPECT_TRUE(fs::is_directory(project + "/export_frames"));
    EXPECT_TRUE(fs::is_empty(project + "/export_frames"));
    EXPECT_EQ(result(invoke("cancel_export", Json::object())), "OK null");
}

// A frame is never dropped in silence: once the encoder has failed, the next frame is answered
// with the failure in the assembly's words, so the page stops there rather than rendering the
// rest; with no encoder at all (its frame 0 never came), a frame says so.
TEST(Intake, AFrameAfterTheEncoderFailedIsAnsweredWithItsFailure) {
    platform::ignore_broken_pipe(); // as the host does at start: the failed encoder's pipe breaks
    TempDir dir;
    ASSERT_TRUE(make_media("-f lavfi -i testsrc=size=64x48 -frames:v 1", dir / "frame.png"));
    const std::string png = base64_encode(read_text(dir / "frame.png"));
    fs::create_directories(dir / "bin");
    // Reads a little, then fails as ffmpeg does on a picture it cannot read.
    write_script(dir / "bin/ffmpeg", "head -c 3 >/dev/null\necho '[png @ 0x1] Invalid PNG signature' >&2\n"
                                     "echo 'Error while decoding stream #0:0: Invalid data found when processing input' >&2\nexit 1\n");
    PathGuard path(dir / "bin");
    std::string project = dir / "p";
    const std::string failure = "ERR FFmpeg (frames→video) erro: [png @ 0x1] Invalid PNG signature\n"
                                "Error while decoding stream #0:0: Invalid data found when processing input\n";
    auto frame = [&](std::uint32_t index) {
        return result(invoke("save_export_frame", args({{"projectPath", project}, {"frameIndex", index}, {"pngBase64", png}})));
    };
    EXPECT_EQ(frame(0), "OK null");
    std::string answer = "OK null";
    std::uint32_t index = 1;
    // The encoder fails at once; the frames go on until it is seen to have (10 s at most).
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         answer == "OK null" && std::chrono::steady_clock::now() < end; ++index) {
        answer = frame(index);
        if (answer == "OK null") std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(answer, failure) << "frame " << index - 1;
    EXPECT_EQ(frame(index), failure) << "and every frame after it";
    // The assembly, if it is asked all the same, says the same.
    EXPECT_EQ(result(invoke("assemble_exported_video", args({{"projectPath", project}, {"targetPath", dir / "out.mp4"}, {"fps", 30},
                                                             {"duration", 1.0}, {"width", 64}, {"height", 48}}))),
              failure);
    EXPECT_FALSE(fs::exists(dir / "out.mp4"));

    // Frames of a project whose export has no encoder.
    EXPECT_EQ(result(invoke("save_export_frame", args({{"projectPath", dir / "other"}, {"frameIndex", 5}, {"pngBase64", png}}))),
              "ERR Erro ao salvar frame 5: nenhuma exportação em andamento para este projeto (o frame 0 não chegou ou a "
              "exportação foi interrompida)");
    // An encoder that cannot start fails frame 0 itself.
    PathGuard none(dir / "empty", true);
    EXPECT_EQ(frame(0), "ERR FFmpeg (frames→video) falhou: program not found");
    EXPECT_EQ(frame(1), "ERR FFmpeg (frames→video) falhou: program not found");
    EXPECT_EQ(result(invoke("cancel_export", Json::object())), "OK null");
}

TEST(Intake, RefusalsWriteNothing) {
    TempDir dir;
    std::string project = dir / "p";
    struct Case {
        Json frame_index;
        const char* payload;
        const char* expected;
    };
    const Case cases[] = {
        {7, "data:image/png;base64,AAAA\n", "ERR Erro ao decodificar base64 do frame 7: Invalid byte 10, offset 4."},
        {7, "AA AA", "ERR Erro ao decodificar base64 do frame 7: Encoded text cannot have a 6-bit remainder."},
        {8, "AB==", "ERR Erro ao decodificar base64 do frame 8: Invalid last symbol 66, offset 1."},
        {9, "AAA", "ERR Erro ao decodificar base64 do frame 9: Invalid padding"},
        {10, "AA-_", "ERR Erro ao decodificar base64 do frame 10: Invalid byte 45, offset 2."},
        {-1, "AAAA", "ERR invalid args `frameIndex` for command `save_export_frame`: invalid value: integer `-1`, expected u32"},
        {4294967296, "AAAA", "ERR invalid args `frameIndex` for command `save_export_frame`: invalid value: integer `4294967296`, expected u32"},
        {1.5, "AAAA", "ERR invalid args `frameIndex` for command `save_export_frame`: invalid type: floating point `1.5`, expected u32"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(result(invoke("save_export_frame", args({{"projectPath", project}, {"frameIndex", c.frame_index}, {"pngBase64", c.payload}}))),
                  c.expected);
    std::error_code ec;
    EXPECT_TRUE(fs::is_empty(project + "/export_frames", ec) || !fs::exists(project + "/export_frames"));

    EXPECT_EQ(result(invoke("save_export_audio", args({{"projectPath", project}, {"wavBase64", "AAAA\n"}}))),
              "ERR Erro ao decodificar base64 do WAV: Invalid byte 10, offset 4.");
    EXPECT_FALSE(fs::exists(project + "/export_audio_mix.wav"));
    // The mix makes no folder.
    EXPECT_EQ(result(invoke("save_export_audio", args({{"projectPath", dir / "missing"}, {"wavBase64", "AAAA"}}))),
              "ERR Erro ao salvar WAV: No such file or directory (os error 2)");
    EXPECT_EQ(result(invoke("save_export_audio", args({{"projectPath", project}, {"wavBase64", "UklGRg=="}}))), "OK null");
    EXPECT_EQ(read_text(project + "/export_audio_mix.wav"), "RIFF");

    write_text(dir / "a-file", "");
    EXPECT_EQ(result(invoke("save_export_frame", args({{"projectPath", dir / "a-file"}, {"frameIndex", 1}, {"pngBase64", "AAAA"}}))),
              "ERR Erro ao criar pasta de frames: Not a directory (os error 20)");
}

TEST(Intake, FrameZeroClearsWhatAnAbortedExportLeft) {
    TempDir dir;
    std::string project = dir / "p";
    fs::create_directories(project + "/export_frames");
    for (const char* old : {"000000.png", "000007.png"}) write_text(project + "/export_frames/" + old, "old");
    invoke("save_export_audio", args({{"projectPath", project}, {"wavBase64", "AAAA"}}));
    write_text(project + "/export_video_only.mp4", "old");
    // A refused frame 0 clears nothing.
    invoke("save_export_frame", args({{"projectPath", project}, {"frameIndex", 0}, {"pngBase64", "AAA"}}));
    EXPECT_TRUE(fs::exists(project + "/export_audio_mix.wav"));
    EXPECT_TRUE(fs::exists(project + "/export_frames/000007.png"));
    // Nor does a frame 0 that is no picture.
    EXPECT_EQ(result(invoke("save_export_frame", args({{"projectPath", project}, {"frameIndex", 0}, {"pngBase64", "aGk="}}))),
              "ERR Erro ao salvar frame 0: Invalid data found when processing input");
    EXPECT_TRUE(fs::exists(project + "/export_audio_mix.wav"));
    // A new export starts over.
    ASSERT_TRUE(make_media("-f lavfi -i testsrc=size=64x48 -frames:v 1", dir / "frame.png"));
    EXPECT_EQ(result(invoke("save_export_frame", args({{"projectPath", project}, {"frameIndex", 0}, {"pngBase64", base64_encode(read_text(dir / "frame.png"))}}))), "OK null");
    EXPECT_TRUE(fs::is_empty(project + "/export_frames"));
    EXPECT_FALSE(fs::exists(project + "/export_audio_mix.wav"));
    EXPECT_NE(read_text(project + "/export_video_only.mp4"), "old");
}

// Frames and the sound mix sent through the commands, as the page does.
class Assembly : public ::testing::Test {
protected:
    // The frames in the order given (frame 0 first, as the page sends them), each a solid
    // colour of its own when `colours`, else a moving test picture.
    void make_frames(int count, int width, int height, bool colours = false) {
        std::string size = std::to_string(width) + "x" + std::to_string(height);
        ASSERT_TRUE(make_media(colours ? "-f lavfi -i color=c=black:size=" + size + ":rate=30,format=rgb24,geq=r='N*60':g=0:b=0 -frames:v " + std::to_string(count)
                                       : "-f lavfi -i testsrc=size=" + size + ":rate=30 -frames:v " + std::to_string(count),
                               dir / "src%03d.png"));
    }
    void send_frames(int count, int width, int height, std::vector<int> order = {}, bool colours = false) {
        make_frames(count, width, height, colours);
        send_made_frames(count, order);
    }
    void send_made_frames(int count, std::vector<int> order = {}) {
        if (order.empty())
            for (int i = 0; i < count; ++i) order.push_back(i);
        for (int i : order) {
            char name[32];
            std::snprintf(name, sizeof name, "src%03d.png", i + 1);
            std::string body = "data:image/png;base64," + base64_encode(read_text(dir / name));
            ASSERT_EQ(result(invoke("save_export_frame", args({{"projectPath", project}, {"frameIndex", i}, {"pngBase64", body}}))), "OK null");
        }
    }
    void send_mix(double seconds, bool make = true) {
        if (make)
            ASSERT_TRUE(make_media("-f lavfi -i sine=frequency=440:duration=" + std::to_string(seconds) +
                                       " -ac 2 -ar 44100 -c:a pcm_s16le",
                                   dir / "mix.wav"));
        ASSERT_EQ(result(invoke("save_export_audio", args({{"projectPath", project}, {"wavBase64", base64_encode(read_text(dir / "mix.wav"))}}))),
                  "OK null");
    }
    trimlark::testing::Answer assemble(Json fps, double duration, int width, int height) {
        return invoke("assemble_exported_video", args({{"projectPath", project}, {"targetPath", target}, {"fps", fps},
                                                      {"duration", duration}, {"width", width}, {"height", height}}),
                      host);
    }
    std::string probe(const std::string& what) { return ffprobe("-show_entries " + what + " -of csv=p=0", target); }
    std::vector<std::string> progress_events() {
        std::vector<std::string> out;
        for (auto& [name, payload] : sink.snapshot())
            if (name == "export-progress") out.push_back(payload);
        return out;
    }

    TempDir dir;
    std::string project = dir / "proj";
    std::string target = dir / "out/final export.mp4";
    trimlark::testing::RecordingSink sink;
    ExportState state;
    HostServices host{&sink, &state};
    void SetUp() override { fs::create_directories(dir / "out"); }
    // The page renders at the project's fps; so does the encoder its frames go to.
    void project_fps(double fps) {
        fs::create_directories(project);
        write_text(project + "/projectConfig.json", "{\"name\":\"p\",\"width\":64,\"height\":48,\"fps\":" + shortest_fixed_text(fps) +
                                                       ",\"backgroundColor\":\"#000000\",\"sampleRate\":48000}");
    }
};

TEST_F(Assembly, FramesAndMixBecomeAnH264AacMp4) {
    send_frames(30, 160, 120);
    send_mix(1.5);
    write_text(target, "an older file"); // overwritten
    auto a = assemble(30, 1.0, 320, 240);
    ASSERT_EQ(result(a), "OK null");
    EXPECT_EQ(probe("stream=codec_type,codec_name,width,height,pix_fmt"),
              "h264,video,320,240,yuv420p\naac,audio\n");
    EXPECT_EQ(ffprobe("-count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0", target), "30\n");
    auto duration = read_float(media::trim_white(probe("format=duration")));
    ASSERT_TRUE(duration.value);
    EXPECT_NEAR(*duration.value, 1.0, 1.0 / 30 + 0.03);
    EXPECT_FALSE(fs::exists(project + "/export_frames"));
    EXPECT_FALSE(fs::exists(project + "/export_video_only.mp4"));
    EXPECT_FALSE(fs::exists(project + "/export_audio_mix.wav"));
    EXPECT_EQ(progress_events(), (std::vector<std::string>{"100"}));
}

// The project's config is missing here, so the encoder ran at 30 fps: the assembly's 24 fps
// stretches the frames' times.
TEST_F(Assembly, WithoutAMixTheVideoIsCopiedAlone) {
    send_frames(12, 64, 48);
    ASSERT_EQ(result(assemble(24, 99.0, 64, 48)), "OK null"); // no "-t": the duration is not used
    EXPECT_EQ(probe("stream=codec_name"), "h264\n");
    auto duration = read_float(media::trim_white(probe("format=duration")));
    ASSERT_TRUE(duration.value);
    EXPECT_NEAR(*duration.value, 0.5, 0.05);
    EXPECT_EQ(progress_events(), (std::vector<std::string>{"100"}));
}

TEST_F(Assembly, AFractionalFrameRateExports) {
    project_fps(23.976);
    send_frames(24, 64, 48);
    ASSERT_EQ(result(assemble(23.976, 1.0, 64, 48)), "OK null");
    EXPECT_EQ(probe("stream=r_frame_rate"), "2997/125\n");
    EXPECT_EQ(ffprobe("-count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0", target), "24\n");
}

TEST_F(Assembly, RefusalsAndFailuresKeepTheIntermediates) {
    send_frames(4, 64, 48);
    send_mix(0.5);
    for (Json fps : {Json(0), Json(-24), Json("30"), Json(nullptr)}) {
        auto a = assemble(fps, 1.0, 64, 48);
        EXPECT_EQ(a.reply.body.rfind("invalid args `fps` for command `assemble_exported_video`: invalid ", 0), 0u) << a.reply.body;
    }
    // The second pass fails on a target folder that does not exist.
    target = dir / "nowhere/out.mp4";
    auto a = assemble(30, 1.0, 64, 48);
    EXPECT_EQ(a.reply.body.rfind("FFmpeg (mux final) erro: ", 0), 0u) << a.reply.body;
    EXPECT_TRUE(fs::exists(project + "/export_audio_mix.wav"));
    EXPECT_TRUE(fs::exists(project + "/export_video_only.mp4"));
    target = dir / "out/final export.mp4";

    // Frames of an odd width: the encoder refuses them, and a frame after that, or the
    // assembly when all were taken first, says so.
    platform::ignore_broken_pipe();
    make_frames(4, 65, 48);
    std::string failure;
    for (int i = 0; i < 4 && failure.empty(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "src%03d.png", i + 1);
        auto r = invoke("save_export_frame", args({{"projectPath", project}, {"frameIndex", i}, {"pngBase64", base64_encode(read_text(dir / name))}}));
        if (!r.reply.ok) failure = r.reply.body;
    }
    if (failure.empty()) failure = assemble(30, 1.0, 65, 48).reply.body;
    EXPECT_EQ(failure.rfind("FFmpeg (frames→video) erro: ", 0), 0u) << failure;
    EXPECT_NE(failure.find("width not divisible by 2"), std::string::npos) << failure;

    fs::create_directories(dir / "empty");
    make_frames(4, 64, 48);
    {
        PathGuard path(dir / "empty", true);
        std::string body = "data:image/png;base64," + base64_encode(read_text(dir / "src001.png"));
        EXPECT_EQ(result(invoke("save_export_frame", args({{"projectPath", project}, {"frameIndex", 0}, {"pngBase64", body}}))),
                  "ERR FFmpeg (frames→video) falhou: program not found");
        EXPECT_EQ(result(assemble(30, 1.0, 64, 48)), "ERR FFmpeg (frames→video) falhou: program not found");
    }
    EXPECT_TRUE(progress_events().empty());
}

TEST_F(Assembly, TheExactCommandLines) {
    make_frames(3, 64, 48);
    ASSERT_TRUE(make_media("-f lavfi -i sine=frequency=440:duration=0.5 -ac 2 -ar 44100 -c:a pcm_s16le", dir / "mix.wav"));
    fs::create_directories(dir / "bin");
    write_logging_wrapper(dir / "bin", "ffmpeg", dir / "ffmpeg.log");
    PathGuard path(dir / "bin");
    send_made_frames(3);
    send_mix(0.5, false);
    ASSERT_EQ(result(assemble(30, 0.1, 64, 48)), "OK null");
    // The video is written beside the target under a hidden name with its extension, and
    // renamed to it once whole.
    std::string log = read_text(dir / "ffmpeg.log");
    std::string written = dir / "out/.final export." + std::to_string(::getpid()) + "-";
    auto cut = log.rfind('|');
    ASSERT_NE(cut, std::string::npos);
    EXPECT_EQ(log.substr(0, cut + 1),
              "-y|-f|rawvideo|-pix_fmt|yuv420p|-s|64x48|-framerate|30|-i|pipe:0|-c:v|libx264|-preset|fast|-crf|18|-pix_fmt|yuv420p|" +
                  project + "/export_video_only.mp4\n" + "-y|-i|" + project + "/export_video_only.mp4|-i|" + project +
                  "/export_audio_mix.wav|-c:v|copy|-c:a|aac|-b:a|192k|-t|0.100000|");
    std::string last = log.substr(cut + 1);
    EXPECT_EQ(last.rfind(written, 0), 0u) << last;
    EXPECT_EQ(last.substr(last.size() - 5), ".mp4\n") << last;
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(folder_names(dir / "out"), std::vector<std::string>{"final export.mp4"});
}

// Every encode of the export's frames as ffmpeg is given it: the encoder the frames stream to
// (or, for frames stored as files, the encode at the assembly), then the final pass that muxes
// the sound, copies or encodes again. "P" stands for the project folder, "OUT" for the hidden
// name beside the target.
TEST_F(Assembly, EachPassKeepsItsCommandLine) {
    struct Case {
        const char* what;
        const char* fps_in_config; // nullptr: no projectConfig.json
        enum { Streamed, StoredAsFiles } frames;
        bool mix;
        double fps;
        int width, height;
        std::string log;
    };
    const std::string encode = "-c:v|libx264|-preset|fast|-crf|18|-pix_fmt|yuv420p";
    const std::string streamed = "-y|-f|rawvideo|-pix_fmt|yuv420p|-s|64x48|-framerate|";
    const std::string to_silent = "P/export_video_only.mp4\n";
    const std::string mux = "-y|-i|P/export_video_only.mp4|-i|P/export_audio_mix.wav|";
    const std::string aac = "-c:a|aac|-b:a|192k|-t|0.100000|OUT\n";
    const std::vector<Case> cases = {
        {"at the project's rate, muxed", "23.976", Case::Streamed, true, 23.976, 64, 48,
         streamed + "23.976|-i|pipe:0|" + encode + "|" + to_silent + mux + "-c:v|copy|" + aac},
        {"another rate and size, muxed", nullptr, Case::Streamed, true, 24, 32, 24,
         streamed + "30|-i|pipe:0|" + encode + "|" + to_silent +
             "-y|-itsscale|1.25|-i|P/export_video_only.mp4|-i|P/export_audio_mix.wav|" + encode + "|-vf|scale=32:24|" + aac},
        {"another size, no sound", "30", Case::Streamed, false, 30, 32, 24,
         streamed + "30|-i|pipe:0|" + encode + "|" + to_silent + "-y|-i|P/export_video_only.mp4|" + encode +
             "|-vf|scale=32:24|OUT\n"},
        {"the same size, no sound", "30", Case::Streamed, false, 30, 64, 48,
         streamed + "30|-i|pipe:0|" + encode + "|" + to_silent + "-y|-i|P/export_video_only.mp4|-c|copy|OUT\n"},
        {"frames stored as files", "24", Case::StoredAsFiles, true, 25, 32, 24,
         "-y|-framerate|25|-i|P/export_frames/%06d.png|" + encode + "|-vf|scale=32:24|" + to_silent + mux + "-c:v|copy|" + aac},
    };
    make_frames(3, 64, 48);
    ASSERT_TRUE(make_media("-f lavfi -i sine=frequency=440:duration=0.5 -ac 2 -ar 44100 -c:a pcm_s16le", dir / "mix.wav"));
    fs::create_directories(dir / "bin");
    platform::ignore_broken_pipe();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        project = dir / ("p" + std::to_string(++n));
        std::string log_file = dir / ("ffmpeg" + std::to_string(n) + ".log");
        fs::create_directories(project);
        if (c.fps_in_config)
            write_text(project + "/projectConfig.json", std::string("{\"name\":\"p\",\"width\":64,\"height\":48,\"fps\":") +
                                                            c.fps_in_config + ",\"backgroundColor\":\"#000000\",\"sampleRate\":48000}");
        write_logging_wrapper(dir / "bin", "ffmpeg", log_file);
        PathGuard path(dir / "bin");
        if (c.frames == Case::Streamed) {
            send_made_frames(3);
        } else {
            fs::create_directories(project + "/export_frames");
            for (int i = 0; i < 3; ++i) {
                char from[32], to[32];
                std::snprintf(from, sizeof from, "src%03d.png", i + 1);
                std::snprintf(to, sizeof to, "%06d.png", i);
                fs::copy_file(dir / from, project + "/export_frames/" + to);
            }
        }
        if (c.mix) send_mix(0.5, false);
        auto a = assemble(c.fps, 0.1, c.width, c.height);
        EXPECT_EQ(result(a), "OK null");
        std::string log = read_text(log_file);
        for (std::size_t at; (at = log.find(project)) != std::string::npos;) log.replace(at, project.size(), "P");
        std::string hidden = dir / "out/.final export.";
        if (auto at = log.find(hidden); at != std::string::npos) log.replace(at, log.find(".mp4\n", at) + 4 - at, "OUT");
        EXPECT_EQ(log, c.log);
    }
}

// The encoder runs at the rate the page renders at: the project's fps as the configuration
// gives it to the page, or 30.
TEST_F(Assembly, TheEncoderRunsAtTheProjectsRate) {
    auto with_fps = [](std::string fps) {
        return "{\"name\":\"p\",\"width\":64,\"height\":48,\"fps\":" + fps + ",\"backgroundColor\":\"#000000\",\"sampleRate\":48000}";
    };
    // The configuration's text (none: no file), and the rate the encoder is given.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {with_fps("29.97"), "29.97"},
        {with_fps("24"), "24"},
        {with_fps("2.5e1"), "25"},
        {with_fps("0.5"), "0.5"},
        {"[\"p\",64,48,24,\"#000000\",48000]", "24"},
        // The page gets the stored float's shortest text from load_project_config.
        {with_fps("23.9760000001"), "23.976"},
        {with_fps("0"), "30"},
        {with_fps("-24"), "30"},
        {with_fps("\"24\""), "30"},
        {with_fps("null"), "30"},
        {"{\"name\":\"p\",\"width\":64,\"height\":48,\"backgroundColor\":\"#000000\",\"sampleRate\":48000}", "30"},
        {"{\"name\":\"p\",\"fps\":24", "30"},
        {"", "30"},
        {std::nullopt, "30"},
    };
    make_frames(1, 64, 48);
    std::string frame = "data:image/png;base64," + base64_encode(read_text(dir / "src001.png"));
    fs::create_directories(dir / "bin");
    // Logs each run's arguments; the encoder takes its frames, the final pass makes nothing.
    write_script(dir / "bin/ffmpeg", "log=" + shq(dir / "ffmpeg.log") +
                                         "\nprintf '%s|' \"$@\" >>\"$log\"\necho >>\"$log\"\n"
                                         "case \"$*\" in *pipe:0*) exec cat >/dev/null;; esac\n");
    PathGuard path(dir / "bin");
    int n = 0;
    for (const auto& [config, rate] : cases) {
        SCOPED_TRACE(config.value_or("no file"));
        project = dir / ("p" + std::to_string(++n));
        fs::create_directories(project);
        if (config) write_text(project + "/projectConfig.json", *config);
        fs::remove(dir / "ffmpeg.log");
        ASSERT_EQ(result(invoke("save_export_frame", args({{"projectPath", project}, {"frameIndex", 0}, {"pngBase64", frame}}))), "OK null");
        (void)assemble(30, 0.1, 64, 48); // waits for the encoder's end
        std::string log = read_text(dir / "ffmpeg.log");
        EXPECT_EQ(log.substr(0, log.find('\n')),
                  "-y|-f|rawvideo|-pix_fmt|yuv420p|-s|64x48|-framerate|" + rate + "|-i|pipe:0|-c:v|libx264|-preset|fast|-crf|18|-pix_fmt|yuv420p|" +
                      project + "/export_video_only.mp4|");
    }
}

// Frames that reach the host out of order are encoded in frame order.
TEST_F(Assembly, FramesAreEncodedInFrameOrder) {
    send_frames(5, 64, 48, {0, 3, 1, 4, 2}, true);
    ASSERT_EQ(result(assemble(30, 1.0, 64, 48)), "OK null");
    // Each frame's red is its index times 60.
    std::string reds = sh_output("ffmpeg -v error -i " + shq(target) + " -vf scale=1:1 -f rawvideo -pix_fmt rgb24 - | od -An -tu1 -w3 -v");
    std::vector<int> red;
    std::istringstream in(reds);
    for (int r, g, b; in >> r >> g >> b;) red.push_back(r);
    ASSERT_EQ(red.size(), 5u) << reds;
    for (size_t i = 1; i < red.size(); ++i) EXPECT_GT(red[i], red[i - 1] + 20) << reds;
}

// An abort while the frames come stops the encoder and removes its partial video; the next
// export's frame 0 starts a new one.
TEST_F(Assembly, AnAbortDuringTheFramesStopsTheEncoder) {
    send_frames(3, 64, 48);
    EXPECT_EQ(result(invoke("cancel_export", Json::object(), host)), "OK null");
    for (int i = 0; i < 100 && fs::exists(project + "/export_video_only.mp4"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fs::exists(project + "/export_video_only.mp4"));
    send_frames(3, 64, 48);
    ASSERT_EQ(result(assemble(30, 0.1, 64, 48)), "OK null");
    EXPECT_EQ(ffprobe("-count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0", target), "3\n");
}

// A frame waiting on an encoder that takes nothing more (its pipe is full) is let go by an
// abort: the page's save is answered and the page is not left hanging.
TEST_F(Assembly, AnAbortLetsGoOfAFrameWaitingOnAStalledEncoder) {
    platform::ignore_broken_pipe(); // as the host does at start: the killed encoder's pipe breaks
    // Noise deflates badly: one frame is more than a pipe holds.
    ASSERT_TRUE(make_media("-f lavfi -i nullsrc=size=512x512,format=rgb24,noise=alls=100:allf=t -frames:v 2", dir / "src%03d.png"));
    ASSERT_GT(fs::file_size(dir / "src001.png"), 1u << 18);
    fs::create_directories(dir / "bin");
    write_script(dir / "bin/ffmpeg", "exec sleep 60\n"); // never reads its input
    PathGuard path(dir / "bin");
    auto body = [&](int n) {
        char name[32];
        std::snprintf(name, sizeof name, "src%03d.png", n);
        return "data:image/png;base64," + base64_encode(read_text(dir / name));
    };
    trimlark::testing::Answer first, second;
    std::thread saves([&] {
        first = invoke("save_export_frame", args({{"projectPath", project}, {"frameIndex", 0}, {"pngBase64", body(1)}}));
        second = invoke("save_export_frame", args({{"projectPath", project}, {"frameIndex", 1}, {"pngBase64", body(2)}}));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(result(invoke("cancel_export", Json::object(), host)), "OK null");
    saves.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_EQ(result(first), "OK null");
    // Let go by the abort, or, on a busy machine, sent only after it: answered either way.
    if (result(second) != "OK null")
        EXPECT_EQ(result(second), "ERR Erro ao salvar frame 1: nenhuma exportação em andamento para este projeto (o frame 0 não "
                                  "chegou ou a exportação foi interrompida)");
    EXPECT_FALSE(fs::exists(project + "/export_video_only.mp4"));
}

// An abort while the assembly runs stops its ffmpeg, leaves no partial video (an earlier export
// under the name stays as it was) and answers the cancellation; an assembly started afterwards
// runs normally.
TEST_F(Assembly, AnAbortStopsTheAssemblyUnderWay) {
    send_frames(2, 64, 48);
    send_mix(0.2);
    fs::create_directories(dir / "bin");
    // A second pass that writes part of the video, then hangs until it is killed.
    write_script(dir / "bin/ffmpeg", "for last; do :; done\ncase \"$last\" in *export_video_only.mp4) exec /usr/bin/ffmpeg \"$@\";; esac\n"
                                     "echo partial > \"$last\"\nexec sleep 60\n");
    PathGuard path(dir / "bin");
    write_text(target, "an earlier export");
    trimlark::testing::Answer answer;
    std::thread assembly([&] { answer = assemble(30, 0.1, 64, 48); });
    auto writing = [&] { return folder_names(dir / "out").size() > 1; }; // its hidden file beside the target
    for (int i = 0; i < 600 && !writing(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(writing());
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(result(invoke("cancel_export", Json::object(), host)), "OK null");
    assembly.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_EQ(result(answer), "ERR Exportação cancelada");
    EXPECT_EQ(read_text(target), "an earlier export");
    EXPECT_EQ(folder_names(dir / "out"), std::vector<std::string>{"final export.mp4"});
    fs::remove(target);
    EXPECT_TRUE(progress_events().empty());
    // The abort belongs to that assembly only.
    fs::remove(dir / "bin/ffmpeg");
    send_frames(2, 64, 48);
    ASSERT_EQ(result(assemble(30, 0.1, 64, 48)), "OK null");
    EXPECT_TRUE(fs::exists(target));
}

// Frames the page names (a video's frame as get_video_frame answered it) reach the encoder as the
// decoded frames themselves: an export of an untouched clip is, frame for frame, the bare
// transcode. Pictures sent as PNGs go in among them where they belong, converted as ffmpeg's own
// pipe of PNGs converts them.
class NamedFrames : public Assembly {
protected:
    std::string clip = dir / "clip.mp4";
    static constexpr int kFrames = 20;
    void SetUp() override {
        Assembly::SetUp();
        project_fps(30);
        ASSERT_TRUE(make_media("-f lavfi -i testsrc=size=64x48:rate=30 -frames:v 20 -c:v libx264 -pix_fmt yuv420p -g 8", clip));
        // The clip's frames as PNGs, and pictures no frame of it resembles.
        ASSERT_TRUE(make_media("-i " + shq(clip), dir / "clip%03d.png"));
        ASSERT_TRUE(make_media("-f lavfi -i color=c=red:size=64x48:rate=30 -frames:v 20", dir / "red%03d.png"));
    }
    static double ms_of(int i) { return i * 1000.0 / 30; }
    std::string png_of(const std::string& name, int i) {
        char file[32];
        std::snprintf(file, sizeof file, "%s%03d.png", name.c_str(), i + 1);
        return "data:image/png;base64," + base64_encode(read_text(dir / file));
    }
    // As the page does: the picture is asked for (`asked`), drawn, then the frame named.
    std::string named(int i, bool asked = true, const std::string& path = "", double ms = -1) {
        if (asked) {
            EXPECT_TRUE(invoke("get_video_frame", args({{"path", clip}, {"timeMs", ms_of(i)}})).reply.ok) << i;
        }
        return result(invoke("save_export_frame", args({{"projectPath", project}, {"frameIndex", i}, {"pngBase64", ""},
                                                        {"sourcePath", path.empty() ? clip : path}, {"sourceTimeMs", ms < 0 ? ms_of(i) : ms}})));
    }
    std::string sent(int i, const std::string& name) {
        return result(invoke("save_export_frame", args({{"projectPath", project}, {"frameIndex", i}, {"pngBase64", png_of(name, i)}})));
    }
    static std::string frame_md5s(const std::string& file) {
        return sh_output("ffmpeg -v error -nostdin -i " + shq(file) + " -map 0:v -f framemd5 - | grep -v '^#' | cut -d, -f6");
    }
    // The PSNR of each of the video's frames against the pictures named `ref%03d.png`, in order.
    std::vector<double> psnr_against_refs(const std::string& file) {
        std::string log = sh_output("ffmpeg -v error -nostdin -i " + shq(file) + " -framerate 30 -i " + shq(dir / "ref%03d.png") +
                                    " -lavfi '[0:v]format=yuv420p[a];[1:v]format=yuv420p[b];[a][b]psnr=stats_file=-' -f null - | "
                                    "sed -n 's/.*psnr_avg:\\([0-9.inf]*\\).*/\\1/p'");
        std::vector<double> out;
        std::istringstream in(log);
        for (std::string v; in >> v;) out.push_back(v == "inf" ? 1000 : std::stod(v));
        return out;
    }
};

TEST_F(NamedFrames, AnUntouchedClipIsTheBareTranscode) {
    // Named with its picture asked for first, and without (the frame is decoded again then).
    for (bool asked : {true, false}) {
        for (int i = 0; i < kFrames; ++i) ASSERT_EQ(named(i, asked), "OK null") << i;
        ASSERT_EQ(result(assemble(30, kFrames / 30.0, 64, 48)), "OK null");
        ASSERT_TRUE(make_media("-i " + shq(clip) + " -c:v libx264 -preset fast -crf 18 -pix_fmt yuv420p", dir / "bare.mp4"));
        auto bare = frame_md5s(dir / "bare.mp4");
        EXPECT_EQ(std::count(bare.begin(), bare.end(), '\n'), kFrames);
        EXPECT_EQ(frame_md5s(target), bare) << "asked " << asked;
    }
}

// A clip placed later, trimmed and at twice the speed, every frame named without its picture asked
// for: the frames named, each decoded on from the one before, are the bare transcode of the same
// source frames.
TEST_F(NamedFrames, AMovedTrimmedSpedUpClipNamedUnaskedIsTheBareTranscodeOfItsFrames) {
    constexpr int kFirst = 3, kNamed = 8;
    for (int i = 0; i < kNamed; ++i) ASSERT_EQ(named(i, false, clip, ms_of(kFirst + 2 * i)), "OK null") << i;
    ASSERT_EQ(result(assemble(30, kNamed / 30.0, 64, 48)), "OK null");
    ASSERT_TRUE(make_media("-i " + shq(clip) + " -vf \"select='gte(n,3)*not(mod(n-3,2))',setpts=N/(30*TB)\" -r 30 -frames:v 8 "
                           "-c:v libx264 -preset fast -crf 18 -pix_fmt yuv420p", dir / "bare.mp4"));
    auto bare = frame_md5s(dir / "bare.mp4");
    EXPECT_EQ(std::count(bare.begin(), bare.end(), '\n'), kNamed);
    EXPECT_EQ(frame_md5s(target), bare);
}

TEST_F(NamedFrames, PngsGoInAmongThemInFrameOrder) {
    // Frames 6 to 10 are pictures of their own; some frames come out of order, as saves may.
    std::vector<int> order;
    for (int i = 0; i < kFrames; ++i) order.push_back(i);
    std::swap(order[3], order[4]);
    std::swap(order[7], order[9]);
    std::swap(order[12], order[13]);
    auto own = [](int i) { return i >= 6 && i <= 10; };
    // Every picture is asked for before any frame is sent, as the read-ahead may.
    for (int i = 0; i < kFrames; ++i)
        if (!own(i)) {
            ASSERT_TRUE(invoke("get_video_frame", args({{"path", clip}, {"timeMs", ms_of(i)}})).reply.ok);
        }
    for (int i : order) ASSERT_EQ(own(i) ? sent(i, "red") : named(i, false), "OK null") << i;
    ASSERT_EQ(result(assemble(30, kFrames / 30.0, 64, 48)), "OK null");
    for (int i = 0; i < kFrames; ++i)
        fs::copy_file(dir / ((own(i) ? "red" : "clip") + std::string(i + 1 < 10 ? "00" : "0") + std::to_string(i + 1) + ".png"),
                      dir / ("ref" + std::string(i + 1 < 10 ? "00" : "0") + std::to_string(i + 1) + ".png"));
    auto psnr = psnr_against_refs(target);
    ASSERT_EQ(psnr.size(), std::size_t(kFrames));
    // A frame in another's place would be a picture of another kind altogether (under 15 dB).
    for (int i = 0; i < kFrames; ++i) EXPECT_GT(psnr[i], 30) << "frame " << i;
}

TEST_F(NamedFrames, PngsAloneAreWhatFfmpegsOwnPipeOfThemMakes) {
    for (int i = 0; i < kFrames; ++i) ASSERT_EQ(sent(i, "clip"), "OK null") << i;
    ASSERT_EQ(result(assemble(30, kFrames / 30.0, 64, 48)), "OK null");
    ASSERT_EQ(sh("cat " + shq(dir.path()) + "/clip0*.png | ffmpeg -v error -nostdin -y -f image2pipe -framerate 30 -i pipe:0 -c:v libx264 "
                  "-preset fast -crf 18 -pix_fmt yuv420p -vf scale=64:48 " + shq(dir / "piped.mp4")),
              0);
    EXPECT_EQ(frame_md5s(target), frame_md5s(dir / "piped.mp4"));
}

// A frame that cannot be found is answered as get_video_frame answers for it, and the export
// goes on with the frames that can.
TEST_F(NamedFrames, AFrameThatCannotBeFoundIsRefused) {
    ASSERT_EQ(named(0), "OK null");
    fs::create_directories(dir / "a folder");
    ASSERT_EQ(sh("mkfifo " + shq(dir / "pipe.mp4")), 0);
    write_text(dir / "garbage.mp4", "not a video");
    struct Case {
        std::string path;
        double ms;
    };
    const Case cases[] = {
        {dir / "missing.mp4", 0}, {dir / "garbage.mp4", 0}, {dir / "a folder", 0}, {dir / "pipe.mp4", 0}, {clip, 5000},
    };
    for (const auto& c : cases) {
        auto video = invoke("get_video_frame", args({{"path", c.path}, {"timeMs", c.ms}}));
        ASSERT_FALSE(video.reply.ok) << c.path << " " << c.ms;
        EXPECT_EQ(named(1, false, c.path, c.ms), "ERR Erro ao salvar frame 1: " + video.reply.body) << c.path << " " << c.ms;
    }
    EXPECT_EQ(result(invoke("save_export_frame", args({{"projectPath", project}, {"frameIndex", 1}, {"pngBase64", ""},
                                                       {"sourcePath", clip + std::string(1, '\0')}, {"sourceTimeMs", 0}}))),
              "ERR Erro ao salvar frame 1: " + std::string(kNulPathText));
    // The wrong kinds are refused as for any command.
    EXPECT_EQ(result(invoke("save_export_frame", args({{"projectPath", project}, {"frameIndex", 1}, {"pngBase64", ""}, {"sourcePath", 5}}))),
              "ERR invalid args `sourcePath` for command `save_export_frame`: invalid type: integer `5`, expected a string");
    EXPECT_EQ(result(invoke("save_export_frame", args({{"projectPath", project}, {"frameIndex", 1}, {"pngBase64", ""}, {"sourcePath", clip}, {"sourceTimeMs", "0"}}))),
              "ERR invalid args `sourceTimeMs` for command `save_export_frame`: invalid type: string \"0\", expected f64");
    for (int i = 1; i < 4; ++i) ASSERT_EQ(named(i), "OK null") << i;
    ASSERT_EQ(result(assemble(30, 4 / 30.0, 64, 48)), "OK null");
    EXPECT_EQ(ffprobe("-count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0", target), "4\n");
}

} // namespace
