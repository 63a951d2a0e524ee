// get_waveform_data, extract_audio
#include "media_fixture.hpp"

#include <gtest/gtest.h>

using namespace trimlark;
using namespace trimlark::mediatest;
using trimlark::testing::invoke;

namespace {

long count_values(const std::string& json) {
    if (json == "[]") return 0;
    return static_cast<long>(std::count(json.begin(), json.end(), ',')) + 1;
}

TEST(Waveform, PeaksOfKnownSignals) {
    TempDir dir;
    // aevalsrc at 8 kHz gives exactly the samples asked for.
    ASSERT_TRUE(make_media("-f lavfi -i aevalsrc=0.5:s=8000:d=1", dir / "half.wav"));
    ASSERT_TRUE(make_media("-f lavfi -i aevalsrc=-0.25:s=8000:d=0.00125", dir / "ten.wav"));
    ASSERT_TRUE(make_media("-f lavfi -i aevalsrc=0.25:s=8000:d=0.125125", dir / "1001.wav"));
    ASSERT_TRUE(make_media("-f lavfi -i aevalsrc=0.25:s=8000:d=0.049875", dir / "399.wav"));

    auto half = invoke("get_waveform_data", args({{"path", dir / "half.wav"}, {"samples", 200}}));
    ASSERT_TRUE(half.reply.ok) << half.reply.body;
    std::string expected = "[";
    for (int i = 0; i < 200; ++i) expected += i ? ",0.5" : "0.5";
    EXPECT_EQ(half.reply.body, expected + "]");
    EXPECT_EQ(invoke("get_waveform_data", args({{"path", dir / "ten.wav"}, {"samples", 200}})).reply.body,
              "[0.25,0.25,0.25,0.25,0.25,0.25,0.25,0.25,0.25,0.25]");
    EXPECT_EQ(count_values(invoke("get_waveform_data", args({{"path", dir / "1001.wav"}, {"samples", 200}})).reply.body), 201);
    EXPECT_EQ(count_values(invoke("get_waveform_data", args({{"path", dir / "399.wav"}, {"samples", 200}})).reply.body), 399);
}

TEST(Waveform, NoSoundIsAnEmptyListAndOnlyAStartFailureRejects) {
    TempDir dir;
    ASSERT_TRUE(make_media("-f lavfi -i testsrc=size=64x48:rate=10:duration=1 -pix_fmt yuv420p", dir / "silent.mp4"));
    for (const char* name : {"silent.mp4", "missing.wav"})
        EXPECT_EQ(result(invoke("get_waveform_data", args({{"path", dir / name}, {"samples", 200}}))), "OK []") << name;
    // samples 0: an empty signal is still the empty list, a real one is refused, never a crash.
    EXPECT_EQ(result(invoke("get_waveform_data", args({{"path", dir / "silent.mp4"}, {"samples", 0}}))), "OK []");
    ASSERT_TRUE(make_media("-f lavfi -i aevalsrc=0.5:s=8000:d=0.1", dir / "tone.wav"));
    EXPECT_EQ(result(invoke("get_waveform_data", args({{"path", dir / "tone.wav"}, {"samples", 0}}))),
              "ERR samples must be at least 1");
    fs::create_directories(dir / "empty");
    PathGuard path(dir / "empty", true);
    EXPECT_EQ(result(invoke("get_waveform_data", args({{"path", dir / "tone.wav"}, {"samples", 200}}))),
              "ERR program not found");
}

TEST(Waveform, RawBytesFromAFakeDecoder) {
    TempDir dir;
    fs::create_directories(dir / "bin");
    // 0.5, -0.75, NaN (little-endian floats) and one byte over; exit status 1 does not count.
    write_script(dir / "bin/ffmpeg", "printf '\\000\\000\\000\\077\\000\\000\\100\\277\\000\\000\\300\\177\\001'\n"
                                     "echo 'some error' >&2\nexit 1\n");
    PathGuard path(dir / "bin");
    EXPECT_EQ(result(invoke("get_waveform_data", args({{"path", "/x.wav"}, {"samples", 1}}))), "OK [0.75]");
    EXPECT_EQ(result(invoke("get_waveform_data", args({{"path", "/x.wav"}, {"samples", 200}}))), "OK [0.5,0.75,0.0]");
    for (Json bad : {Json(-1), Json(2.5), Json("200")})
        EXPECT_FALSE(invoke("get_waveform_data", args({{"path", "/x.wav"}, {"samples", bad}})).reply.ok);
}

class Extract : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(project / "videos");
        ASSERT_TRUE(make_media("-f lavfi -i testsrc=size=64x48:rate=10:duration=1 -f lavfi -i sine=duration=1 "
                               "-pix_fmt yuv420p -shortest",
                               project / "videos/my.holiday.mov"));
        ASSERT_TRUE(make_media("-f lavfi -i testsrc=size=64x48:rate=10:duration=1 -pix_fmt yuv420p",
                               project / "videos/silent.mp4"));
        fs::create_directories(dir / "bin");
        write_logging_wrapper(dir / "bin", "ffmpeg", dir / "ffmpeg.log");
    }
    TempDir dir;
    std::string project = dir / "proj";
};

TEST_F(Extract, WritesTheMp3OnceAndAnswersItsBareName) {
    PathGuard path(dir / "bin");
    EXPECT_EQ(result(invoke("extract_audio", args({{"projectPath", project}, {"fileName", "my.holiday.mov"}}))),
              "OK \"my.holiday.mp3\"");
    std::string mp3 = project + "/extracted_audios/my.holiday.mp3";
    EXPECT_NE(ffprobe("-show_entries stream=codec_name -of csv=p=0", mp3).find("mp3"), std::string::npos);
    // ffmpeg writes a hidden name beside it (still ending ".mp3"), renamed once complete.
    std::string log_line = read_text(dir / "ffmpeg.log");
    std::string head = "-i|" + project + "/videos/my.holiday.mov|-vn|-acodec|libmp3lame|-q:a|2|" + project + "/extracted_audios/.my.holiday.";
    EXPECT_EQ(log_line.rfind(head, 0), 0u) << log_line;
    EXPECT_TRUE(log_line.ends_with(".mp3\n")) << log_line;
    EXPECT_EQ(folder_names(project + "/extracted_audios"), std::vector<std::string>{"my.holiday.mp3"});
    // Cached by the stem: a second video of the same stem gets the first one's sound, no run.
    EXPECT_EQ(result(invoke("extract_audio", args({{"projectPath", project}, {"fileName", "my.holiday.mp4"}}))),
              "OK \"my.holiday.mp3\"");
    std::string log = read_text(dir / "ffmpeg.log");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
    // An existing file is the sound, whatever it holds.
    write_text(project + "/extracted_audios/noext.mp3", "");
    EXPECT_EQ(result(invoke("extract_audio", args({{"projectPath", project}, {"fileName", "noext"}}))), "OK \"noext.mp3\"");
}

TEST_F(Extract, ARunThatFailsAfterWritingLeavesNothingToCache) {
    // A run that dies half-way: before, its partial MP3 was answered as the sound for good.
    fs::create_directories(dir / "dying");
    write_script(dir / "dying/ffmpeg", "for a in \"$@\"; do out=\"$a\"; done\nprintf 'ID3 half' > \"$out\"\necho 'killed' >&2\nexit 1\n");
    {
        PathGuard path(dir / "dying");
        EXPECT_EQ(result(invoke("extract_audio", args({{"projectPath", project}, {"fileName", "my.holiday.mov"}}))),
                  "ERR Error extracting audio: killed\n");
    }
    EXPECT_TRUE(folder_names(project + "/extracted_audios").empty());
    EXPECT_EQ(result(invoke("extract_audio", args({{"projectPath", project}, {"fileName", "my.holiday.mov"}}))),
              "OK \"my.holiday.mp3\"");
    EXPECT_NE(ffprobe("-show_entries stream=codec_name -of csv=p=0", project + "/extracted_audios/my.holiday.mp3").find("mp3"),
              std::string::npos);
}

TEST_F(Extract, FailuresAndNamesWithoutAStem) {
    auto a = invoke("extract_audio", args({{"projectPath", project}, {"fileName", "silent.mp4"}}));
    EXPECT_FALSE(a.reply.ok);
    EXPECT_EQ(a.reply.body.rfind("Error extracting audio: ", 0), 0u);
    EXPECT_NE(a.reply.body.find("does not contain any stream"), std::string::npos) << a.reply.body;
    for (const char* name : {"", "..", "a/.."}) {
        auto r = invoke("extract_audio", args({{"projectPath", project}, {"fileName", name}}));
        EXPECT_FALSE(r.reply.ok) << name;
        EXPECT_EQ(r.reply.body.rfind("The file name has no name to give the extracted sound", 0), 0u) << r.reply.body;
    }
    fs::create_directories(dir / "empty");
    PathGuard path(dir / "empty", true);
    EXPECT_EQ(result(invoke("extract_audio", args({{"projectPath", project}, {"fileName", "other.mp4"}}))),
              "ERR program not found");
    write_text(dir / "a-file", "");
    EXPECT_EQ(result(invoke("extract_audio", args({{"projectPath", dir / "a-file"}, {"fileName", "x.mp4"}}))),
              "ERR Not a directory (os error 20)");
}

} // namespace
