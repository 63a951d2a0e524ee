// save_export_frame, save_export_audio, assemble_exported_video
#include "base/base64.hpp"
#include "base/numbers.hpp"
#include "media/text.hpp"
#include "media_fixture.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace trimlark;
using namespace trimlark::mediatest;
using trimlark::testing::invoke;

namespace {

TEST(Intake, FrameFilesAndPayloads) {
    TempDir dir;
    std::string project = dir / "new/project"; // does not exist yet: made with the frames folder
    struct Case {
        std::uint32_t index;
        const char* payload;
        const char* file;
        std::string content;
    };
    const Case cases[] = {
        {1, "data:image/png;base64,AAAA", "000001.png", std::string(3, '\0')},
        {41, "aGk=", "000041.png", "hi"},
        {999999, "abc,", "999999.png", ""},
        {1000000, "a,b,aGk=", "1000000.png", "hi"},
        {4294967295u, "", "4294967295.png", ""},
    };
    for (const auto& c : cases) {
        auto a = invoke("save_export_frame", args({{"projectPath", project}, {"frameIndex", c.index}, {"pngBase64", c.payload}}));
        EXPECT_EQ(result(a), "OK null") << c.index;
        EXPECT_EQ(read_text(project + "/export_frames/" + c.file), c.content) << c.file;
    }
    // The same index again replaces the file.
    invoke("save_export_frame", args({{"projectPath", project}, {"frameIndex", 41}, {"pngBase64", "AAAA"}}));
    EXPECT_EQ(read_text(project + "/export_frames/000041.png"), std::string(3, '\0'));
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
    fs::create_directories(project + "/export_frames/000003.png");
    EXPECT_EQ(result(invoke("save_export_frame", args({{"projectPath", project}, {"frameIndex", 3}, {"pngBase64", "AAAA"}}))),
              "ERR Erro ao salvar frame 3: Is a directory (os error 21)");
}

TEST(Intake, FrameZeroClearsWhatAnAbortedExportLeft) {
    TempDir dir;
    std::string project = dir / "p";
    for (std::uint32_t i = 0; i < 10; ++i)
        invoke("save_export_frame", args({{"projectPath", project}, {"frameIndex", i}, {"pngBase64", "AAAA"}}));
    invoke("save_export_audio", args({{"projectPath", project}, {"wavBase64", "AAAA"}}));
    write_text(project + "/export_video_only.mp4", "old");
    // A shorter export starts over.
    for (std::uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(result(invoke("save_export_frame", args({{"projectPath", project}, {"frameIndex", i}, {"pngBase64", "aGk="}}))), "OK null");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(project + "/export_frames")) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"000000.png", "000001.png", "000002.png"}));
    EXPECT_FALSE(fs::exists(project + "/export_audio_mix.wav"));
    EXPECT_FALSE(fs::exists(project + "/export_video_only.mp4"));
    // A refused frame 0 clears nothing.
    invoke("save_export_audio", args({{"projectPath", project}, {"wavBase64", "AAAA"}}));
    invoke("save_export_frame", args({{"projectPath", project}, {"frameIndex", 0}, {"pngBase64", "AAA"}}));
    EXPECT_TRUE(fs::exists(project + "/export_audio_mix.wav"));
    EXPECT_TRUE(fs::exists(project + "/export_frames/000002.png"));
}

// Frames and the sound mix sent through the commands, as the page does.
class Assembly : public ::testing::Test {
protected:
    void send_frames(int count, int width, int height) {
        ASSERT_TRUE(make_media("-f lavfi -i testsrc=size=" + std::to_string(width) + "x" + std::to_string(height) +
                                   ":rate=30 -frames:v " + std::to_string(count),
                               dir / "src%03d.png"));
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "src%03d.png", i + 1);
            std::string body = "data:image/png;base64," + base64_encode(read_text(dir / name));
            ASSERT_EQ(result(invoke("save_export_frame", args({{"projectPath", project}, {"frameIndex", i}, {"pngBase64", body}}))), "OK null");
        }
    }
    void send_mix(double seconds) {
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
    auto a = assemble(30, 1.0, 65, 48);
    EXPECT_EQ(a.reply.body.rfind("FFmpeg (frames→video) erro: ", 0), 0u) << a.reply.body;
    EXPECT_NE(a.reply.body.find("width not divisible by 2"), std::string::npos) << a.reply.body;

    fs::create_directories(dir / "empty");
    {
        PathGuard path(dir / "empty", true);
        EXPECT_EQ(result(assemble(30, 1.0, 64, 48)), "ERR FFmpeg (frames→video) falhou: program not found");
    }
    // The second pass fails on a target folder that does not exist.
    target = dir / "nowhere/out.mp4";
    a = assemble(30, 1.0, 64, 48);
    EXPECT_EQ(a.reply.body.rfind("FFmpeg (mux final) erro: ", 0), 0u) << a.reply.body;
    EXPECT_TRUE(fs::exists(project + "/export_frames/000003.png"));
    EXPECT_TRUE(fs::exists(project + "/export_audio_mix.wav"));
    EXPECT_TRUE(fs::exists(project + "/export_video_only.mp4"));
    EXPECT_TRUE(progress_events().empty());
}

TEST_F(Assembly, TheExactCommandLines) {
    send_frames(3, 64, 48);
    send_mix(0.5);
    fs::create_directories(dir / "bin");
    write_logging_wrapper(dir / "bin", "ffmpeg", dir / "ffmpeg.log");
    PathGuard path(dir / "bin");
    ASSERT_EQ(result(assemble(30, 0.1, 64, 48)), "OK null");
    EXPECT_EQ(read_text(dir / "ffmpeg.log"),
              "-y|-framerate|30|-i|" + project + "/export_frames/%06d.png|-c:v|libx264|-preset|fast|-crf|18|-pix_fmt|yuv420p|-vf|scale=64:48|" +
                  project + "/export_video_only.mp4\n" + "-y|-i|" + project + "/export_video_only.mp4|-i|" + project +
                  "/export_audio_mix.wav|-c:v|copy|-c:a|aac|-b:a|192k|-t|0.100000|" + target + "\n");
}

// An abort while the assembly runs stops its ffmpeg, leaves no partial video and answers the
// cancellation; an assembly started afterwards runs normally.
TEST_F(Assembly, AnAbortStopsTheAssemblyUnderWay) {
    send_frames(2, 64, 48);
    send_mix(0.2);
    fs::create_directories(dir / "bin");
    // A second pass that writes part of the video, then hangs until it is killed.
    write_script(dir / "bin/ffmpeg", "for last; do :; done\ncase \"$last\" in *export_video_only.mp4) exec /usr/bin/ffmpeg \"$@\";; esac\n"
                                     "echo partial > \"$last\"\nexec sleep 60\n");
    PathGuard path(dir / "bin");
    trimlark::testing::Answer answer;
    std::thread assembly([&] { answer = assemble(30, 0.1, 64, 48); });
    for (int i = 0; i < 600 && !fs::exists(target); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(target));
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(result(invoke("cancel_export", Json::object(), host)), "OK null");
    assembly.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_EQ(result(answer), "ERR Exportação cancelada");
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(progress_events().empty());
    // The abort belongs to that assembly only.
    fs::remove(dir / "bin/ffmpeg");
    ASSERT_EQ(result(assemble(30, 0.1, 64, 48)), "OK null");
    EXPECT_TRUE(fs::exists(target));
}

} // namespace
