// Paths that are not regular files: a pipe or a device named to a command that reads it is
// refused at once with a clear text, and no ffmpeg or ffprobe is started on it.
#include "media/media_fixture.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace trimlark;
using namespace trimlark::mediatest;
using namespace std::chrono_literals;

namespace {

class SpecialFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::mkfifo((dir / "pipe.mp4").c_str(), 0644), 0);
        fs::create_directories(dir / "bin");
        // Programs that note that they ran and print what a real run would.
        write_script(dir / "bin/ffprobe", "echo ran >> " + shq(dir / "ran") + "\necho 2.0\n");
        write_script(dir / "bin/ffmpeg", "echo ran >> " + shq(dir / "ran") + "\nprintf 'xx'\n");
    }

    // The answer, or a timeout after which whatever still waits on the pipe is let go.
    std::string call(const std::string& name, const Json& a) {
        auto answer = trimlark::testing::invoke(name, a, host, 10s);
        if (answer.reply.body == "(test) no answer in time") {
            int fd = ::open((dir / "pipe.mp4").c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
        return result(answer);
    }

    TempDir dir;
    trimlark::testing::RecordingSink sink;
    ExportState state;
    HostServices host{&sink, &state};
};

TEST_F(SpecialFiles, PipesAndDevicesAreRefusedAndNoProgramRuns) {
    PathGuard path(dir / "bin");
    for (std::string target : {dir / "pipe.mp4", std::string("/dev/null")}) {
        std::string refused = "ERR Not a regular file: " + target;
        const std::pair<const char*, Json> calls[] = {
            {"read_settings_file", args({{"path", target}})},
            {"get_duration", args({{"path", target}})},
            {"get_asset_dimensions", args({{"path", target}})},
            {"get_video_frame", args({{"path", target}, {"timeMs", 0}})},
            {"get_preview_frame", args({{"path", target}, {"timeMs", 0}})},
            {"get_image_data", args({{"path", target}})},
            {"get_waveform_data", args({{"path", target}, {"samples", 10}})},
        };
        for (const auto& [name, a] : calls) EXPECT_EQ(call(name, a), refused) << name << " " << target;
    }
    EXPECT_FALSE(fs::exists(dir / "ran")) << "a program was started on a pipe or a device";

    // A link to a pipe is the pipe.
    fs::create_symlink(dir / "pipe.mp4", dir / "link.mp4");
    EXPECT_EQ(call("get_duration", args({{"path", dir / "link.mp4"}})), "ERR Not a regular file: " + dir / "link.mp4");

    // Regular files and missing ones still go to the program as before.
    write_text(dir / "clip.mp4", "x");
    EXPECT_EQ(call("get_duration", args({{"path", dir / "clip.mp4"}})), R"(OK {"duration":2.0})");
    EXPECT_EQ(call("get_duration", args({{"path", dir / "missing.mp4"}})), R"(OK {"duration":2.0})");
}

TEST_F(SpecialFiles, APipeInTheProjectsVideosIsRefusedToo) {
    PathGuard path(dir / "bin");
    std::string project = dir / "project";
    fs::create_directories(project + "/videos");
    ASSERT_EQ(::mkfifo((project + "/videos/clip.mp4").c_str(), 0644), 0);
    std::string refused = "ERR Not a regular file: " + project + "/videos/clip.mp4";
    EXPECT_EQ(call("generate_thumbnail", args({{"projectPath", project}, {"fileName", "clip.mp4"}, {"timeSeconds", 1}})),
              refused);
    EXPECT_EQ(call("extract_audio", args({{"projectPath", project}, {"fileName", "clip.mp4"}})), refused);
    EXPECT_FALSE(fs::exists(dir / "ran"));
}

} // namespace
