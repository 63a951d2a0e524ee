/*
 * Checks how a host process finds a GPU render node and what becomes of its child processes once
 * it is killed. The second test runs this same binary again in a role picked by an environment
 * variable, and the two runs talk through files in a shared temporary folder: pid files first,
 * then a "ready" mark. Only after that mark does the outer run read the pids, kill the host and
 * poll until the processes are gone.
 */
#include "platform/host.hpp"
#include "support/files.hpp"

#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace trimlark::testing;
namespace platform = trimlark::platform;

namespace {

TEST(GpuRenderNode, OnlyARenderNodeThatOpensCounts) {
    struct Case {
        const char* what;
        std::vector<const char*> files;
        const char* dangling; // a link to nothing under this name
        bool present;
    };
    const Case cases[] = {
        {"no device folder", {}, nullptr, false},
        {"display nodes only", {"card0", "by-path"}, nullptr, false},
        {"a render node", {"card0", "renderD128"}, nullptr, true},
        {"a render node that cannot be opened", {"card0"}, "renderD129", false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::string folder = dir / "dri";
        // The first case lists no files, so the folder itself stays missing; that differs from a
        // folder holding no render node.
        if (!c.files.empty()) fs::create_directories(folder);
        for (const char* name : c.files) write_text(folder / name, "");
        if (c.dangling) fs::create_symlink(dir / "gone", folder / c.dangling);
        EXPECT_EQ(platform::gpu_render_node_present(folder), c.present) << c.what;
    }
}

// Running, and not a zombie waiting to be reaped.
bool running(int pid) {
    // Signal 0 delivers nothing and only asks whether the pid exists. A zombie still answers,
    // hence the look at its state below.
    if (pid <= 0 || ::kill(pid, 0) != 0) return false;
    std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    // The program name stands in parentheses and may contain one itself, so the last one counts:
    // in "42 (a) b) S 1" the state is two places after it, "S".
    auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

int pid_in(const std::string& file) {
    std::string text = read_text(file);
    return text.empty() ? 0 : std::atoi(text.c_str());
}

template <class Pred>
bool wait_until(Pred pred, std::chrono::milliseconds limit) {
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // limit of zero.
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

constexpr const char* kHostRole = "TRIMLARK_TEST_WATCHED_HOST";

// A host killed outright takes along what it started, also what its own programs started
// and left (as the web engine's processes are), however far down; the desktop's opener stays.
// The host is this test program run again in a role of its own: a fresh process, one thread.
TEST(HostEnd, WhatTheHostStartedEndsWithItButTheOpener) {
    if (const char* folder = std::getenv(kHostRole)) {
        std::string dir = folder;
        ASSERT_EQ(platform::end_descendants_with_host(), std::nullopt);
        // Started as a library would: no parent-death signal, and left behind by its shell.
        ASSERT_EQ(sh("sleep 60 </dev/null >/dev/null 2>&1 & echo $! > " + shq(dir + "/left.pid")), 0);
        ASSERT_EQ(platform::open_on_desktop(dir + "/picture.png"), std::nullopt);
        ASSERT_TRUE(wait_until([&] { return pid_in(dir + "/opener.pid") != 0; }, std::chrono::seconds(20)));
        write_text(dir + "/ready", "");
        for (;;) ::pause();
    }
    TempDir dir;
    fs::create_directories(dir / "bin");
    write_script(dir / "bin/xdg-open", "echo $$ > \"$(dirname \"$0\")/../opener.pid\"\nexec sleep 60\n");
    // With exec the background shell becomes the host, so $! is the host's own pid. The path names
    // this process by number because /proc/self would mean the shell.
    int host = std::stoi(sh_output(std::string("PATH=") + shq(dir / "bin") + ":/usr/bin:/bin " + kHostRole + "=" + shq(dir.path()) +
                                   " exec /proc/" + std::to_string(::getpid()) + "/exe --gtest_filter=HostEnd.* >/dev/null 2>&1 & echo $!"));
    ASSERT_TRUE(wait_until([&] { return fs::exists(dir / "ready") || !running(host); }, std::chrono::seconds(30)));
    ASSERT_TRUE(running(host)) << "the host's role ended early";
    int left = pid_in(dir / "left.pid"), opener = pid_in(dir / "opener.pid");
    ASSERT_TRUE(running(left) && running(opener));
    int watcher = 0;
    // The kernel lists children per thread, so the pattern takes in every thread of the host.
    std::istringstream children(sh_output("cat /proc/" + std::to_string(host) + "/task/*/children"));
    for (int pid; children >> pid;)
        if (read_text("/proc/" + std::to_string(pid) + "/comm") == "trimlark-watch\n") watcher = pid;
    ASSERT_NE(watcher, 0) << "no watcher among the host's children";

    auto killed = std::chrono::steady_clock::now();
    // SIGKILL cannot be caught, so the host gets no chance to clean up by itself.
    ASSERT_EQ(::kill(host, SIGKILL), 0);
    EXPECT_TRUE(wait_until([&] { return !running(left); }, std::chrono::seconds(10))) << "a program the host started outlived it";
    std::cout << "[figures] gone " << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed).count()
              << " ms after the host was killed\n";
    EXPECT_TRUE(wait_until([&] { return !running(watcher); }, std::chrono::seconds(10))) << "the watcher stays";
    EXPECT_TRUE(running(opener)) << "the desktop's opener went with the host";
    ::kill(opener, SIGKILL);
    ::kill(left, SIGKILL);
}

} // namespace
