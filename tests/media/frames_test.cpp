// get_video_frame, get_preview_frame, generate_thumbnail, get_image_data
#include "media/image_size.hpp"
#include "base/base64.hpp"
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
        fs::create_directories(dir / "bin");
        write_logging_wrapper(dir / "bin", "ffmpeg", dir / "ffmpeg.log");
    }
    TempDir dir;
};

TEST_F(Frames, VideoFrameIsAJpegDataUrlAtTheTimeText) {
    PathGuard path(dir / "bin");
    auto a = invoke("get_video_frame", args({{"path", dir / "clip.mp4"}, {"timeMs", 1234.5}}));
    auto size = jpeg_size(dir, a);
    ASSERT_TRUE(size.ok) << a.reply.body.substr(0, 200);
    EXPECT_EQ(size.width, 640u);
    EXPECT_EQ(size.height, 480u);
    for (double ms : {999.9, 16.7, 2000.0, 0.0}) invoke("get_video_frame", args({{"path", dir / "clip.mp4"}, {"timeMs", ms}}));
    auto lines = log_lines(dir / "ffmpeg.log");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "-ss|1.234|-i|" + dir / "clip.mp4" + "|-frames:v|1|-f|image2|-vcodec|mjpeg|pipe:1");
    EXPECT_EQ(lines[1].substr(0, 10), "-ss|1.000|");
    EXPECT_EQ(lines[2].substr(0, 10), "-ss|0.017|");
    EXPECT_EQ(lines[3].substr(0, 10), "-ss|2.000|");
    EXPECT_EQ(lines[4].substr(0, 10), "-ss|0.000|");
}

TEST_F(Frames, NoPictureIsTheFixedText) {
    write_text(dir / "garbage.mp4", "not a video");
    for (const char* name : {"missing.mp4", "garbage.mp4"})
        EXPECT_EQ(result(invoke("get_video_frame", args({{"path", dir / name}, {"timeMs", 0}}))),
                  "ERR Unable to read the video frame")
            << name;
    // Past the end: ffmpeg ends normally with nothing written.
    EXPECT_EQ(result(invoke("get_video_frame", args({{"path", dir / "clip.mp4"}, {"timeMs", 60000}}))),
              "ERR Unable to read the video frame");
    EXPECT_EQ(result(invoke("get_preview_frame", args({{"path", dir / "missing.mp4"}, {"timeMs", 0}}))),
              "ERR Unable to read the preview frame");
    fs::create_directories(dir / "empty");
    PathGuard path(dir / "empty", true);
    EXPECT_EQ(result(invoke("get_video_frame", args({{"path", dir / "clip.mp4"}, {"timeMs", 0}}))),
              "ERR Erro ao executar ffmpeg: program not found");
}

TEST_F(Frames, PreviewFrameScalesToTheWidth) {
    PathGuard path(dir / "bin");
    auto a = invoke("get_preview_frame", args({{"path", dir / "clip.mp4"}, {"timeMs", 500}, {"width", nullptr}}));
    auto size = jpeg_size(dir, a);
    EXPECT_EQ(size.width, 320u);
    EXPECT_EQ(size.height, 240u);
    size = jpeg_size(dir, invoke("get_preview_frame", args({{"path", dir / "clip.mp4"}, {"timeMs", 500}, {"width", 160}})));
    EXPECT_EQ(size.width, 160u);
    EXPECT_EQ(size.height, 120u);
    invoke("get_preview_frame", args({{"path", dir / "clip.mp4"}, {"timeMs", 500}}));
    auto lines = log_lines(dir / "ffmpeg.log");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "-ss|0.500|-i|" + dir / "clip.mp4" +
                            "|-frames:v|1|-vf|scale=320:-1|-f|image2|-vcodec|mjpeg|-q:v|5|pipe:1");
    EXPECT_NE(lines[1].find("|scale=160:-1|"), std::string::npos);
    EXPECT_NE(lines[2].find("|scale=320:-1|"), std::string::npos);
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
        fs::create_directories(dir / "bin");
        write_logging_wrapper(dir / "bin", "ffmpeg", dir / "ffmpeg.log");
    }
    TempDir dir;
    std::string project = dir / "My Project";
};

TEST_F(Thumbnails, WrittenOnceAndAnsweredFromTheCacheAfterwards) {
    PathGuard path(dir / "bin");
    auto a = invoke("generate_thumbnail", args({{"projectPath", project}, {"fileName", "clip.mp4"}, {"timeSeconds", 2}}));
    std::string thumb = project + "/thumbnails/clip.mp4-2.png";
    EXPECT_EQ(result(a), "OK " + Json(thumb).dump());
    auto size = media::read_image_size(thumb, media::ImageFormat::Png);
    EXPECT_TRUE(size.ok);
    EXPECT_EQ(size.width, 320u);
    auto lines = log_lines(dir / "ffmpeg.log");
    ASSERT_EQ(lines.size(), 1u);
    // ffmpeg writes a hidden picture outside the thumbnails folder, renamed into it once complete.
    std::string head = "-ss|2|-i|" + project + "/videos/clip.mp4|-frames:v|1|-update|1|-y|" + project + "/.clip.mp4-2.";
    EXPECT_EQ(lines[0].rfind(head, 0), 0u) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(".png")) << lines[0];
    EXPECT_EQ(folder_names(project + "/thumbnails"), std::vector<std::string>{"clip.mp4-2.png"});
    EXPECT_EQ(folder_names(project), (std::vector<std::string>{"thumbnails", "videos"}));

    // Again: the same path, no ffmpeg run.
    EXPECT_EQ(result(invoke("generate_thumbnail", args({{"projectPath", project}, {"fileName", "clip.mp4"}, {"timeSeconds", 2}}))),
              "OK " + Json(thumb).dump());
    EXPECT_EQ(log_lines(dir / "ffmpeg.log").size(), 1u);

    EXPECT_EQ(result(invoke("generate_thumbnail", args({{"projectPath", project}, {"fileName", "clip.mp4"}, {"timeSeconds", 2.5}}))),
              "OK " + Json(project + "/thumbnails/clip.mp4-2.5.png").dump());
    EXPECT_EQ(result(invoke("generate_thumbnail", args({{"projectPath", project}, {"fileName", "clip.mp4"}, {"timeSeconds", 0.0000001}}))),
              "OK " + Json(project + "/thumbnails/clip.mp4-0.0000001.png").dump());
}

TEST_F(Thumbnails, FailuresCarryFfmpegsText) {
    // Past the end ffmpeg ends with 0 and writes nothing: a failure, never a missing file's path.
    auto a = invoke("generate_thumbnail", args({{"projectPath", project}, {"fileName", "clip.mp4"}, {"timeSeconds", 20}}));
    EXPECT_FALSE(a.reply.ok);
    EXPECT_NE(a.reply.body.find("Output file is empty"), std::string::npos) << a.reply.body;
    EXPECT_FALSE(fs::exists(project + "/thumbnails/clip.mp4-20.png"));

    // A missing video: ffmpeg's whole standard error.
    a = invoke("generate_thumbnail", args({{"projectPath", project}, {"fileName", "gone.mp4"}, {"timeSeconds", 1}}));
    EXPECT_FALSE(a.reply.ok);
    EXPECT_NE(a.reply.body.find("No such file or directory"), std::string::npos) << a.reply.body;

    fs::create_directories(dir / "fake");
    // It writes part of a picture before failing: nothing of it may stay to be answered later.
    write_script(dir / "fake/ffmpeg", "for a in \"$@\"; do out=\"$a\"; done\nprintf 'PNG' > \"$out\"\nprintf 'line one\\nline two\\n' >&2\nexit 1\n");
    {
        PathGuard path(dir / "fake");
        EXPECT_EQ(result(invoke("generate_thumbnail", args({{"projectPath", project}, {"fileName", "clip.mp4"}, {"timeSeconds", 1}}))),
                  "ERR line one\nline two\n");
    }
    EXPECT_TRUE(folder_names(project + "/thumbnails").empty());
    EXPECT_EQ(folder_names(project), (std::vector<std::string>{"thumbnails", "videos"}));
    fs::create_directories(dir / "empty");
    PathGuard path(dir / "empty", true);
    EXPECT_EQ(result(invoke("generate_thumbnail", args({{"projectPath", project}, {"fileName", "clip.mp4"}, {"timeSeconds", 1}}))),
              "ERR Failed to run ffmpeg: program not found");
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
