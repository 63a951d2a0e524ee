// The host's children end with it: killed while its ffprobe, ffmpeg and exporter run, the
// driver leaves none of them behind; the desktop's opener alone stays.
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <thread>

using namespace trimlark::testing;
using namespace std::chrono_literals;

namespace {

// Running, and not a zombie waiting to be reaped.
bool running(int pid) {
    if (::kill(pid, 0) != 0) return false;
    std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

template <class Pred>
bool wait_until(Pred pred, std::chrono::milliseconds limit = 20s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

int pid_in(const std::string& file) {
    std::string text = read_text(file);
    return text.empty() ? 0 : std::stoi(text);
}

// Programs that note their number and wait: found beside a copy of the driver, as the
// editor looks in its own folder first.
class Children : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy_file(TRIMLARK_INVOKE, dir / "trimlark-invoke");
        for (const char* name : {"ffprobe", "ffmpeg", "exporter", "xdg-open"})
            write_script(dir / name, std::string("echo $$ > \"$(dirname \"$0\")/") + name + ".pid\"\nexec sleep 60\n");
        fs::create_directories(dir / "project");
        write_text(dir / "clip.mp4", "not a video");
    }
    void TearDown() override {
        for (const char* name : {"ffprobe", "ffmpeg", "exporter", "xdg-open"})
            if (int pid = pid_in(dir / (std::string(name) + ".pid"))) ::kill(pid, SIGKILL);
    }
    TempDir dir;
};

TEST_F(Children, NoneOutlivesAKilledHost) {
    std::string clip = dir / "clip.mp4";
    std::string lines = R"({"cmd":"get_duration","args":{"path":")" + clip + R"("}})" "\n"
                        R"({"cmd":"get_video_frame","args":{"path":")" + clip + R"(","timeMs":0}})" "\n"
                        R"({"cmd":"export_video","args":{"projectPath":")" + dir / "project" +
                        R"(","exportPath":"x.mp4","trimlarkSettings":"","projectDimensions":null,"clips":null}})" "\n";
    write_text(dir / "lines", lines);
    // The driver keeps reading its input (the sleep holds it open) until it is killed.
    std::string cmd = "(cat " + shq(dir / "lines") + "; sleep 60) | exec " + shq(dir / "trimlark-invoke") + " --lines " +
                      shq(dir / "answers") + " > /dev/null 2>&1 & echo $!";
    int driver = std::stoi(sh_output(cmd));
    const char* names[] = {"ffprobe", "ffmpeg", "exporter"};
    for (const char* name : names)
        ASSERT_TRUE(wait_until([&] { return pid_in(dir / (std::string(name) + ".pid")) != 0; })) << name;
    for (const char* name : names) EXPECT_TRUE(running(pid_in(dir / (std::string(name) + ".pid")))) << name;

    ASSERT_EQ(::kill(driver, SIGKILL), 0);
    for (const char* name : names) {
        int pid = pid_in(dir / (std::string(name) + ".pid"));
        EXPECT_TRUE(wait_until([&] { return !running(pid); }, 10s)) << name << " " << pid << " outlived the host";
    }
}

TEST_F(Children, TheDesktopsOpenerStaysWhenTheHostEnds) {
    // Its output goes to a file: the opener keeps the host's standard output.
    sh(shq(dir / "trimlark-invoke") + " open_font_folder " + shq(R"({"path":")" + dir.path() + R"("})") + " > " +
       shq(dir / "out") + " 2>&1");
    EXPECT_NE(read_text(dir / "out").find("OK null"), std::string::npos) << read_text(dir / "out");
    ASSERT_TRUE(wait_until([&] { return pid_in(dir / "xdg-open.pid") != 0; }));
    std::this_thread::sleep_for(300ms); // the host has ended by now
    EXPECT_TRUE(running(pid_in(dir / "xdg-open.pid")));
}

} // namespace
