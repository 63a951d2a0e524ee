// get_video_frame, get_preview_frame, generate_thumbnail, get_image_data
#include "media/image_size.hpp"
#include "base/base64.hpp"
#include "frames/frame_source.hpp"
#include "media_fixture.hpp"

#include <gtest/gtest.h>

using namespace trimlark;
using namespace trimlark::mediatest;
using trimlark::testing::invoke;

namespace {

std::vector<std::string> log_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(read_text(path));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// The JPEG of a frame answer, decoded; its size through the picture reader.
media::ImageSize jpeg_size(const TempDir& dir, const trimlark::testing::Answer& a) {
    const std::string prefix = "\"data:image/jpeg;base64,";
    if (!a.reply.ok || a.reply.body.rfind(prefix, 0) != 0) return {};
    auto bytes = base64_decode(a.reply.body.substr(prefix.size(), a.reply.body.size() - prefix.size() - 1));
    write_text(dir / "frame.jpg", bytes.bytes);
    return media::read_image_size(dir / "frame.jpg", media::ImageFormat::Jpeg);
}

class Frames : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(make_media("-f lavfi -i testsrc=size=640x480:rate=25:duration=3 -pix_fmt yuv420p", dir / "clip.mp4"));
        // A container the frame source leaves to ffmpeg.
        ASSERT_TRUE(make_media("-f lavfi -i testsrc=size=640x480:rate=25:duration=3 -pix_fmt yuv420p -f mpegts", dir / "clip.ts"));
        fs::create_directories(dir / "bin");
        write_logging_wrapper(dir / "bin", "ffmpeg", dir / "ffmpeg.log");
    }
    TempDir dir;
};

// What ffmpeg runs for the pictures it is left: the frame on screen at the time.
const std::string kOnScreen = "tpad=stop=1:stop_mode=clone,tblend=all_mode=normal:all_opacity=0,select='gt(t,0.0005)'";

TEST_F(Frames, VideoFrameIsAJpegDataUrlAtTheTimeText) {
    // On screen at 1.2345 s: the frame of 1.2 s (25 fps), which ffmpeg's -ss 1.200 starts at.
    std::string cli = sh_output("ffmpeg -v error -ss 1.200 -i " + shq(dir / "clip.mp4") + " -frames:v 1 -f image2 -vcodec mjpeg pipe:1");
    PathGuard path(dir / "bin");
    // From the frame source: the command line's own picture of that frame, and no ffmpeg run.
    auto a = invoke("get_video_frame", args({{"path", dir / "clip.mp4"}, {"timeMs", 1234.5}}));
    auto size = jpeg_size(dir, a);
    ASSERT_TRUE(size.ok) << a.reply.body.substr(0, 200);
    EXPECT_EQ(size.width, 640u);
    EXPECT_EQ(size.height, 480u);
    EXPECT_TRUE(read_text(dir / "frame.jpg") == cli) << "the same bytes as ffmpeg's";
    EXPECT_TRUE(log_lines(dir / "ffmpeg.log").empty());

    // What ffmpeg does itself gets the time text.
    size = jpeg_size(dir, invoke("get_video_frame", args({{"path", dir / "clip.ts"}, {"timeMs", 1234.5}})));
    EXPECT_EQ(size.width, 640u);
    for (double ms : {999.9, 16.7, 2000.0, 0.0}) invoke("get_video_frame", args({{"path", dir / "clip.ts"}, {"timeMs", ms}}));
    auto lines = log_lines(dir / "ffmpeg.log");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "-noaccurate_seek|-ss|1.234|-i|" + dir / "clip.ts" + "|-frames:v|1|-vf|" + kOnScreen +
                            "|-f|image2|-vcodec|mjpeg|pipe:1");
    EXPECT_EQ(lines[1].substr(0, 27), "-noaccurate_seek|-ss|1.000|");
    EXPECT_EQ(lines[2].substr(0, 27), "-noaccurate_seek|-ss|0.017|");
    EXPECT_EQ(lines[3].substr(0, 27), "-noaccurate_seek|-ss|2.000|");
    EXPECT_EQ(lines[4].substr(0, 27), "-noaccurate_seek|-ss|0.000|");
}

// An assembly, whatever its end, closes the decoders left idle: an export's frames open
// decoders of their own (here a second one, the clip asked for far from where the first
// stands within a second of its last use), and nothing needs them once it is over.
TEST_F(Frames, AnAssemblyClosesTheIdleDecoders) {
    auto& source = frames::FrameSource::shared();
    source.close_idle(); // what earlier tests of this program left
    for (double ms : {2000.0, 0.0}) ASSERT_TRUE(invoke("get_video_frame", args({{"path", dir / "clip.mp4"}, {"timeMs", ms}})).reply.ok);
    EXPECT_EQ(source.stats().open, 2u);
    // No frames were stored: the assembly fails, and lets them go all the same.
    auto a = invoke("assemble_exported_video", args({{"projectPath", dir / "project"}, {"targetPath", dir / "out.mp4"}, {"fps", 25},
                                                     {"duration", 1.0}, {"width", 64}, {"height", 48}}));
    EXPECT_FALSE(a.reply.ok);
    EXPECT_EQ(source.stats().open, 0u);
    // The next frame opens one again.
    EXPECT_TRUE(invoke("get_video_frame", args({{"path", dir / "clip.mp4"}, {"timeMs", 40.0}})).reply.ok);
    EXPECT_EQ(source.stats().open, 1u);
}

// What ffmpeg gives when the frame source leaves a file to it (here a path in ffmpeg's own
// "file:" form) is the same picture: the frame on screen at the time, the last frame up to the
// video's end, nothing after it.
TEST_F(Frames, FfmpegGivesTheFrameSourcesPicture) {
    ASSERT_TRUE(make_media("-f lavfi -i testsrc=size=160x120:rate=30:duration=1 -c:v libx264 -bf 3 -g 12 -pix_fmt yuv420p",
                           dir / "clip30.mp4"));
    std::vector<double> times;
    for (int i = 0; i < 30; i += 2) times.push_back(i * 1000.0 / 30);
    for (double ms : {16.7, 500.4, 966.0, 999.0, 999.6, 1000.0, 1500.0}) times.push_back(ms);
    int pictures = 0;
    for (double ms : times) {
        const std::string file = dir / "clip30.mp4";
        auto native = invoke("get_video_frame", args({{"path", file}, {"timeMs", ms}}));
        auto cli = invoke("get_video_frame", args({{"path", "file:" + file}, {"timeMs", ms}}));
        EXPECT_EQ(result(cli), result(native)) << ms << " ms";
        pictures += native.reply.ok;
        auto small = invoke("get_preview_frame", args({{"path", file}, {"timeMs", ms}, {"width", 80}}));
        EXPECT_EQ(result(invoke("get_preview_frame", args({{"path", "file:" + file}, {"timeMs", ms}, {"width", 80}}))),
                  result(small))
            << ms << " ms";
    }
    EXPECT_EQ(pictures, 19);   // up to 999.0 ms ("0.999"): the last frame ends at 1 s
}

TEST_F(Frames, NoPictureIsTheFixedText) {
    write_text(dir / "garbage.mp4", "not a video");
    ASSERT_TRUE(make_media("-f lavfi -i sine=duration=1", dir / "sound.m4a"));
    for (const char* name : {"missing.mp4", "garbage.mp4", "sound.m4a"})
        EXPECT_EQ(result(invoke("get_video_frame", args({{"path", dir / name}, {"timeMs", 0}}))),
                  "ERR Unable to read the video frame")
            << name;
    // Past the end: ffmpeg ends normally with nothing written, and so does the frame source.
    for (double ms : {60000.0, 3000.0}) {
        EXPECT_EQ(result(invoke("get_video_frame", args({{"path", dir / "clip.mp4"}, {"timeMs", ms}}))),
                  "ERR Unable to read the video frame");
        EXPECT_EQ(result(invoke("get_video_frame", args({{"path", dir / "clip.ts"}, {"timeMs", ms}}))),
                  "ERR Unable to read the video frame");
    }
    EXPECT_EQ(result(invoke("get_preview_frame", args({{"path", dir / "missing.mp4"}, {"timeMs", 0}}))),
              "ERR Unable to read the preview frame");
    EXPECT_EQ(result(invoke("get_preview_frame", args({{"path", dir / "clip.mp4"}, {"timeMs", 60000}}))),
              "ERR Unable to read the preview frame");
    fs::create_directories(dir / "empty");
    PathGuard path(dir / "empty", true);
    EXPECT_EQ(result(invoke("get_video_frame", args({{"path", dir / "garbage.mp4"}, {"timeMs", 0}}))),
              "ERR Erro ao executar ffmpeg: program not found");
    // The frame source needs no ffmpeg program.
    EXPECT_TRUE(jpeg_size(dir, invoke("get_video_frame", args({{"path", dir / "clip.mp4"}, {"timeMs", 0}}))).ok);
}

TEST_F(Frames, PreviewFrameScalesToTheWidth) {
    // On screen at 0.5 s: the frame of 0.48 s.
    std::string cli = sh_output("ffmpeg -v error -ss 0.480 -i " + shq(dir / "clip.mp4") +
                                " -frames:v 1 -vf scale=160:-1 -f image2 -vcodec mjpeg -q:v 5 pipe:1");
    PathGuard path(dir / "bin");
    for (const char* name : {"clip.mp4", "clip.ts"}) {
        auto a = invoke("get_preview_frame", args({{"path", dir / name}, {"timeMs", 500}, {"width", nullptr}}));
        auto size = jpeg_size(dir, a);
        EXPECT_EQ(size.width, 320u) << name;
        EXPECT_EQ(size.height, 240u) << name;
        size = jpeg_size(dir, invoke("get_preview_frame", args({{"path", dir / name}, {"timeMs", 500}, {"width", 160}})));
        EXPECT_EQ(size.width, 160u) << name;
        EXPECT_EQ(size.height, 120u) << name;
    }
    jpeg_size(dir, invoke("get_preview_frame", args({{"path", dir / "clip.mp4"}, {"timeMs", 500}, {"width", 160}})));
    EXPECT_TRUE(read_text(dir / "frame.jpg") == cli) << "the same bytes as ffmpeg's";
    invoke("get_preview_frame", args({{"path", dir / "clip.ts"}, {"timeMs", 500}}));
    auto lines = log_lines(dir / "ffmpeg.log");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "-noaccurate_seek|-ss|0.500|-i|" + dir / "clip.ts" + "|-frames:v|1|-vf|" + kOnScreen +
                            ",scale=320:-1|-f|image2|-vcodec|mjpeg|-q:v|5|pipe:1");
    EXPECT_NE(lines[1].find(kOnScreen + ",scale=160:-1|"), std::string::npos);
    EXPECT_NE(lines[2].find(kOnScreen + ",scale=320:-1|"), std::string::npos);
    for (Json bad : {Json(-1), Json(1.5)}) {
        auto r = invoke("get_preview_frame", args({{"path", dir / "clip.mp4"}, {"timeMs", 0}, {"width", bad}}));
        EXPECT_EQ(r.reply.body.rfind("invalid args `width` for command `get_preview_frame`: invalid ", 0), 0u) << r.reply.body;
    }
}

class Thumbnails : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(project / "videos");
        ASSERT_TRUE(make_media("-f lavfi -i testsrc=size=320x240:rate=25:duration=3 -pix_fmt yuv420p",
                               project / "videos/clip.mp4"));
        ASSERT_TRUE(make_media("-f lavfi -i testsrc=size=320x240:rate=25:duration=3 -pix_fmt yuv420p -f mpegts",
                               project / "videos/clip.ts"));
        fs::create_directories(dir / "bin");
        write_logging_wrapper(dir / "bin", "ffmpeg", dir / "ffmpeg.log");
    }
    TempDir dir;
    std::string project = dir / "My Project";
};

TEST_F(Thumbnails, WrittenOnceAndAnsweredFromTheCacheAfterwards) {
    sh("ffmpeg -v error -ss 2 -i " + shq(project + "/videos/clip.mp4") + " -frames:v 1 -update 1 -y " + shq(dir / "cli.png"));
    PathGuard path(dir / "bin");
    auto a = invoke("generate_thumbnail", args({{"projectPath", project}, {"fileName", "clip.mp4"}, {"timeSeconds", 2}}));
    std::string thumb = project + "/thumbnails/clip.mp4-2.png";
    EXPECT_EQ(result(a), "OK " + Json(thumb).dump());
    auto size = media::read_image_size(thumb, media::ImageFormat::Png);
    EXPECT_TRUE(size.ok);
    EXPECT_EQ(size.width, 320u);
    // From the frame source, ffmpeg's own picture.
    EXPECT_TRUE(read_text(thumb) == read_text(dir / "cli.png"));
    EXPECT_TRUE(log_lines(dir / "ffmpeg.log").empty());
    EXPECT_EQ(folder_names(project + "/thumbnails"), std::vector<std::string>{"clip.mp4-2.png"});
    EXPECT_EQ(folder_names(project), (std::vector<std::string>{"thumbnails", "videos"}));

    // Again: the same path, no new picture.
    fs::last_write_time(thumb, fs::file_time_type::clock::now() - std::chrono::hours(1));
    auto written = fs::last_write_time(thumb);
    EXPECT_EQ(result(invoke("generate_thumbnail", args({{"projectPath", project}, {"fileName", "clip.mp4"}, {"timeSeconds", 2}}))),
              "OK " + Json(thumb).dump());
    EXPECT_EQ(fs::last_write_time(thumb), written);

    EXPECT_EQ(result(invoke("generate_thumbnail", args({{"projectPath", project}, {"fileName", "clip.mp4"}, {"timeSeconds", 2.5}}))),
              "OK " + Json(project + "/thumbnails/clip.mp4-2.5.png").dump());
    EXPECT_EQ(result(invoke("generate_thumbnail", args({{"projectPath", project}, {"fileName", "clip.mp4"}, {"timeSeconds", 0.0000001}}))),
              "OK " + Json(project + "/thumbnails/clip.mp4-0.0000001.png").dump());

    // What ffmpeg makes itself: a hidden picture outside the thumbnails folder, renamed into
    // it once complete; a second call runs nothing.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(result(invoke("generate_thumbnail", args({{"projectPath", project}, {"fileName", "clip.ts"}, {"timeSeconds", 2}}))),
                  "OK " + Json(project + "/thumbnails/clip.ts-2.png").dump());
    auto lines = log_lines(dir / "ffmpeg.log");
    ASSERT_EQ(lines.size(), 1u);
    std::string head = "-noaccurate_seek|-ss|2|-i|" + project + "/videos/clip.ts|-frames:v|1|-vf|" + kOnScreen +
                       "|-update|1|-y|" + project + "/.clip.ts-2.";
    EXPECT_EQ(lines[0].rfind(head, 0), 0u) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(".png")) << lines[0];
    EXPECT_EQ(media::read_image_size(project + "/thumbnails/clip.ts-2.png", media::ImageFormat::Png).width, 320u);
    EXPECT_EQ(folder_names(project), (std::vector<std::string>{"thumbnails", "videos"}));
}

TEST_F(Thumbnails, FailuresCarryFfmpegsText) {
    // Past the end ffmpeg ends with 0 and writes nothing: a failure, never a missing file's path.
    for (const char* name : {"clip.mp4", "clip.ts"}) {
        auto a = invoke("generate_thumbnail", args({{"projectPath", project}, {"fileName", name}, {"timeSeconds", 20}}));
        EXPECT_FALSE(a.reply.ok);
        EXPECT_NE(a.reply.body.find("Output file is empty"), std::string::npos) << a.reply.body;
        EXPECT_FALSE(fs::exists(project + "/thumbnails/" + name + "-20.png"));
    }

    // A missing video: ffmpeg's whole standard error.
    auto a = invoke("generate_thumbnail", args({{"projectPath", project}, {"fileName", "gone.mp4"}, {"timeSeconds", 1}}));
    EXPECT_FALSE(a.reply.ok);
    EXPECT_NE(a.reply.body.find("No such file or directory"), std::string::npos) << a.reply.body;

    fs::create_directories(dir / "fake");
    // It writes part of a picture before failing: nothing of it may stay to be answered later.
    write_script(dir / "fake/ffmpeg", "for a in \"$@\"; do out=\"$a\"; done\nprintf 'PNG' > \"$out\"\nprintf 'line one\\nline two\\n' >&2\nexit 1\n");
    {
        PathGuard path(dir / "fake");
        EXPECT_EQ(result(invoke("generate_thumbnail", args({{"projectPath", project}, {"fileName", "clip.ts"}, {"timeSeconds", 1}}))),
                  "ERR line one\nline two\n");
    }
    EXPECT_TRUE(folder_names(project + "/thumbnails").empty());
    EXPECT_EQ(folder_names(project), (std::vector<std::string>{"thumbnails", "videos"}));
    fs::create_directories(dir / "empty");
    PathGuard path(dir / "empty", true);
    EXPECT_EQ(result(invoke("generate_thumbnail", args({{"projectPath", project}, {"fileName", "clip.ts"}, {"timeSeconds", 1}}))),
              "ERR Failed to run ffmpeg: program not found");
    // The frame source needs no ffmpeg program.
    EXPECT_EQ(result(invoke("generate_thumbnail", args({{"projectPath", project}, {"fileName", "clip.mp4"}, {"timeSeconds", 1}}))),
              "OK " + Json(project + "/thumbnails/clip.mp4-1.png").dump());
}

TEST_F(Thumbnails, TheFolderIsMadeFirstAndItsFailureIsTheSystemText) {
    std::string fresh = dir / "fresh/deep/project";
    fs::create_directories(dir / "empty");
    {
        PathGuard path(dir / "empty", true);
        invoke("generate_thumbnail", args({{"projectPath", fresh}, {"fileName", "clip.mp4"}, {"timeSeconds", 1}}));
    }
    EXPECT_TRUE(fs::is_directory(fresh + "/thumbnails")); // made also when the call fails
    write_text(dir / "a-file", "x");
    EXPECT_EQ(result(invoke("generate_thumbnail", args({{"projectPath", dir / "a-file/p"}, {"fileName", "clip.mp4"}, {"timeSeconds", 1}}))),
              "ERR Not a directory (os error 20)");
}

TEST(ImageData, TypeFollowsTheNameOnly) {
    TempDir dir;
    ASSERT_TRUE(make_media("-f lavfi -i testsrc=size=16x16 -frames:v 1", dir / "photo.PNG"));
    fs::copy_file(dir / "photo.PNG", dir / "photo.webp");
    write_text(dir / "empty.jpg", "");
    write_text(dir / "three.jpg", std::string("\0\0\0", 3));
    fs::create_directories(dir / "folder.png");

    auto a = invoke("get_image_data", args({{"path", dir / "photo.PNG"}}));
    EXPECT_EQ(a.reply.body.rfind("\"data:image/png;base64,iVBORw0KGgo", 0), 0u);
    auto back = base64_decode(a.reply.body.substr(23, a.reply.body.size() - 24));
    EXPECT_EQ(back.bytes, read_text(dir / "photo.PNG"));
    EXPECT_EQ(invoke("get_image_data", args({{"path", dir / "photo.webp"}})).reply.body.rfind("\"data:image/jpeg;base64,iVBOR", 0), 0u);
    EXPECT_EQ(result(invoke("get_image_data", args({{"path", dir / "empty.jpg"}}))), "OK \"data:image/jpeg;base64,\"");
    EXPECT_EQ(result(invoke("get_image_data", args({{"path", dir / "three.jpg"}}))), "OK \"data:image/jpeg;base64,AAAA\"");
    EXPECT_EQ(result(invoke("get_image_data", args({{"path", dir / "missing.png"}}))), "ERR No such file or directory (os error 2)");
    EXPECT_EQ(result(invoke("get_image_data", args({{"path", dir / "folder.png"}}))), "ERR Is a directory (os error 21)");
}

} // namespace
