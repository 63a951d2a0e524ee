/*
 * Exercises program lookup, one-shot runs that capture both outputs, and long-lived children that
 * report through an event queue. Most tests write a small shell script into a temporary folder,
 * run it, and compare output, exit code and error text with exact values. One-shot runs return a
 * single result that tells a failed start, a time limit, a cancel and a plain exit apart. Children
 * are read with drain, which takes events until the queue reports its end, so a test has to close
 * the input or kill the child first if the program would otherwise keep running.
 */
#include "platform/process.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <thread>

using namespace trimlark;
using namespace trimlark::testing;
namespace platform = trimlark::platform;

namespace {

TEST(FindProgram, SearchesAbsolutePathEntriesInOrderNeverTheCurrentFolder) {
    TempDir dir;
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    write_script(dir / "b/tool", "echo b\n");
    write_script(dir / "a/tool", "echo a\n");
    // The unusable "plain" and "folder" stand in a, which is searched first, while usable ones
    // stand in b. A lookup that stopped at the first matching name would return the wrong entry.
    write_text(dir / "a/plain", "not executable");
    write_script(dir / "b/plain", "echo b\n");
    fs::create_directories(dir / "a/folder");
    write_script(dir / "b/folder", "echo b\n");
    write_script(dir / "tool_here", "echo here\n");

    // The working folder belongs to the whole process, so it is put back before the temporary
    // folder goes and other tests run.
    std::string old_cwd = fs::current_path();
    fs::current_path(dir.path());
    {
        PathGuard path(dir / "a:" + dir / "b", true);
        EXPECT_EQ(platform::find_program("tool"), dir / "a/tool");
        EXPECT_EQ(platform::find_program("plain"), dir / "b/plain");   // not executable: skipped
        EXPECT_EQ(platform::find_program("folder"), dir / "b/folder"); // a folder: skipped
        EXPECT_EQ(platform::find_program("missing"), std::nullopt);
    }
    {
        // Empty and relative entries would mean the current folder.
        PathGuard path(std::string("::.:a:") + dir / "b", true);
        // tool_here exists in the current folder and nowhere else, so finding it would prove that
        // an empty or "." entry was followed. Likewise "a" would lead to a/tool, yet b/tool is
        // expected.
        EXPECT_EQ(platform::find_program("tool_here"), std::nullopt);
        EXPECT_EQ(platform::find_program("tool"), dir / "b/tool");
    }
    fs::current_path(old_cwd);
    auto r = platform::run_program("no-such-program-anywhere", {});
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.start_error, "program not found");
}

TEST(RunCapture, BothOutputsWholeExitCodeAndNoShell) {
    TempDir dir;
    // Large output on both streams at once must not block the program.
    write_script(dir / "noisy",
                 "head -c 3000000 /dev/zero | tr '\\0' o\nhead -c 3000000 /dev/zero | tr '\\0' e >&2\n"
                 "printf '[%s]' \"$@\"\nread x && echo got-stdin >&2\nexit 7\n");
    // A shell would expand each of these three arguments; the script prints them in brackets to
    // show that they arrive untouched.
    auto r = platform::run_capture({dir / "noisy", {"$(echo hi)", "a b", "*"}});
    ASSERT_TRUE(r.started) << r.start_error;
    // Keeps failure messages short: text over 200 bytes is cut to its first and last 100.
    auto ends = [](const std::string& s) { return s.size() <= 200 ? s : s.substr(0, 100) + "..." + s.substr(s.size() - 100); };
    EXPECT_EQ(r.exit_code, 7) << ends(r.err);
    const std::string words = "[$(echo hi)][a b][*]";
    // The bracketed words take 12 + 5 + 3 = 20 bytes, so 3000020 are expected.
    EXPECT_EQ(r.out.size(), 3000000 + words.size()) << "stderr: " << ends(r.err);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both multi-megabyte strings on a
    // failure.
    EXPECT_TRUE(r.out == std::string(3000000, 'o') + words) << ends(r.out);
    EXPECT_TRUE(r.err == std::string(3000000, 'e')) << ends(r.err); // standard input is empty: "read" fails
}

TEST(RunCapture, AnOutputThatCannotBeReadToItsEndFailsTheRun) {
    // Part of the host closing the runner's pipe by mistake (a double close elsewhere) must not
    // turn what was read so far into the program's whole output.
    TempDir dir;
    // The script publishes the name of its output pipe by renaming a finished file, so the closer
    // thread cannot read half a name. It then holds back "second" until the folder "closed"
    // appears, which keeps the run going while the descriptor is taken away.
    write_script(dir / "talk", "p=$(readlink /proc/$$/fd/1)\necho \"$p\" > \"$1/pipe.tmp\" && mv \"$1/pipe.tmp\" \"$1/pipe\"\n"
                               "echo first\n"
                               "while [ ! -d \"$1/closed\" ]; do sleep 0.01; done\n"
                               "echo second\n");
    std::thread closer([&] {
        std::string pipe;
        // Polls for at most 2000 times 5 ms, about ten seconds, so a script that fails to start
        // cannot hang the test.
        for (int i = 0; i < 2000 && pipe.empty(); ++i) {
            pipe = read_text(dir / "pipe");
            if (pipe.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        while (!pipe.empty() && pipe.back() == '\n') pipe.pop_back();
        // The read end of the program's standard output in this process: the runner's (its write
        // end may not be closed here yet).
        std::vector<int> readers;
        for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            // Both ends of a pipe show the same link text, such as "pipe:[123]", so a match here
            // does not yet tell the reading end from the writing end.
            if (fs::read_symlink(e.path(), ec).string() != pipe || ec) continue;
            std::string info = read_text("/proc/self/fdinfo/" + e.path().filename().string());
            auto flags = info.find("flags:");
            // The kernel prints the flags in octal. Masked with O_ACCMODE, 0100000 gives 0, the
            // reading end, and 0100001 gives 1, the writing end.
            if (flags != std::string::npos && (std::stoi(info.substr(flags + 6), nullptr, 8) & O_ACCMODE) == O_RDONLY)
                readers.push_back(std::stoi(e.path().filename()));
        }
        // Exactly one reader must be found; closing some other descriptor would break an unrelated
        // part of the test process.
        EXPECT_EQ(readers.size(), 1u) << pipe;
        for (int fd : readers) ::close(fd);
        fs::create_directory(dir / "closed"); // a folder: no descriptor that could take the number
    });
    auto r = platform::run_capture({dir / "talk", {dir.path()}});
    closer.join();
    // "first" was written before the pipe was closed, yet the result must carry none of it: a
    // partial output counts as a failed run.
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.start_error, "Bad file descriptor (os error 9)");
    EXPECT_EQ(r.out, "");
}

TEST(RunCapture, StartFailuresAndSignals) {
    TempDir dir;
    write_text(dir / "not-exec", "#!/bin/sh\n");
    auto r = platform::run_capture({dir / "not-exec"});
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.start_error, "Permission denied (os error 13)");
    r = platform::run_capture({dir / "missing"});
    EXPECT_EQ(r.start_error, "No such file or directory (os error 2)");
    // The explicit length of 3 keeps the NUL inside the string. Program arguments end at a NUL, so
    // passing this on would silently shorten it to "a".
    r = platform::run_capture({"/bin/echo", {std::string("a\0b", 3)}});
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.start_error, "nul byte found in provided data");

    write_script(dir / "dies", "kill -9 $$\n");
    r = platform::run_capture({dir / "dies"});
    // Death by a signal is still a successful start; the missing exit code is what tells it from a
    // normal exit.
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, std::nullopt);
}

TEST(RunCapture, WorkingFolderAndEnvironment) {
    TempDir dir;
    auto r = platform::run_capture(
        {"/bin/sh", {"-c", "pwd; echo \"$TRIMLARK_TEST_VAR\""}, {{"TRIMLARK_TEST_VAR", "x=1"}}, dir.path()});
    // The temporary path may itself go through a link, so the expected folder is resolved before
    // it is compared with what pwd prints.
    EXPECT_EQ(r.out, fs::canonical(dir.path()).string() + "\nx=1\n");
}

TEST(RunCapture, ACancelOrATimeLimitKillsTheRunAndKeepsWhatItWrote) {
    using namespace std::chrono;
    TempDir dir;
    // The grandchild holds the output pipes open after the program is killed.
    write_script(dir / "slow", "echo before\nsleep 30 &\nsleep 30\necho after\n");

    auto start = steady_clock::now();
    auto r = platform::run_capture({dir / "slow"}, {nullptr, milliseconds(300)});
    // The sleeps last 30 seconds, so staying under 5 shows that the run waits neither for the
    // program nor for the grandchild that still holds the pipes.
    EXPECT_LT(steady_clock::now() - start, seconds(5));
    ASSERT_TRUE(r.started);
    EXPECT_TRUE(r.timed_out);
    EXPECT_FALSE(r.cancelled);
    EXPECT_EQ(r.exit_code, std::nullopt);
    EXPECT_EQ(r.out, "before\n");

    platform::Cancel cancel;
    std::thread canceller([&] {
        // The delay lets the script write "before" first, which the checks below expect to be
        // kept.
        std::this_thread::sleep_for(milliseconds(300));
        cancel.request();
    });
    start = steady_clock::now();
    r = platform::run_capture({dir / "slow"}, {&cancel, std::nullopt});
    canceller.join();
    EXPECT_LT(steady_clock::now() - start, seconds(5));
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, std::nullopt);
    EXPECT_EQ(r.out, "before\n");

    // A run that ends in time is left alone; a request made before the start stops it at once.
    platform::Cancel unused;
    r = platform::run_capture({"/bin/sh", {"-c", "echo done; exit 4"}}, {&unused, seconds(30)});
    EXPECT_FALSE(r.cancelled || r.timed_out);
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(r.out, "done\n");
    platform::Cancel early;
    // The request comes before the run begins, so it must be remembered and not lost for want of a
    // waiting run.
    early.request();
    r = platform::run_capture({"/bin/sleep", {"30"}}, {&early, std::nullopt});
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.exit_code, std::nullopt);
}

// Blocks the caller for as long as the child's queue can still deliver, and returns the events in
// the order they came.
std::vector<platform::ChildEvent> drain(platform::ChildEvents& events) {
    std::vector<platform::ChildEvent> all;
    while (auto e = events.next()) all.push_back(*e);
    return all;
}

TEST(Child, DeliversLinesOfBothStreamsThenTheEnd) {
    TempDir dir;
    // Covers three line endings: "one" with a carriage return, "two" with a plain newline, and
    // "err-partial" with none, which must still be delivered when the stream ends.
    write_script(dir / "talk", "printf 'one\\r\\ntwo\\n' ; printf 'err1\\nerr2\\nerr-partial' >&2\n"
                               "printf \"$PYTHONUNBUFFERED|$1\\n\"; exit 3\n");
    std::string error;
    auto child = platform::Child::start({dir / "talk", {"arg 1"}, {{"PYTHONUNBUFFERED", "1"}}, {}}, error);
    ASSERT_TRUE(child) << error;
    auto events = drain(*child->events());
    std::vector<std::string> out, err;
    // Order is compared within each stream only, since the two pipes are independent and their
    // lines may interleave differently from run to run.
    for (const auto& e : events) {
        if (e.kind == platform::ChildEvent::Kind::Stdout) out.push_back(e.text);
        if (e.kind == platform::ChildEvent::Kind::Stderr) err.push_back(e.text);
    }
    EXPECT_EQ(out, (std::vector<std::string>{"one", "two", "1|arg 1"}));
    EXPECT_EQ(err, (std::vector<std::string>{"err1", "err2", "err-partial"}));
    ASSERT_FALSE(events.empty());
    // The end must come last, after all lines, so that a reader can stop there without losing
    // output.
    EXPECT_EQ(events.back().kind, platform::ChildEvent::Kind::Terminated);
    EXPECT_EQ(events.back().exit_code, 3);
    EXPECT_TRUE(child->has_ended());
    EXPECT_EQ(child->kill(), std::nullopt); // ended: nothing to signal, no error
}

TEST(Child, ItsInputTakesWritesUntilClosedAndRefusesThemAfterItsEnd) {
    std::string error;
    auto child = platform::Child::start({"/bin/sh", {"-c", "wc -c"}}, error);
    ASSERT_TRUE(child) << error;
    std::string big(1 << 20, 'x'); // more than a pipe holds: the write waits for the reader
    EXPECT_EQ(child->write_input(big), std::nullopt);
    EXPECT_EQ(child->write_input("abc"), std::nullopt);
    // wc prints its count only once its input ends; without this close, drain would wait forever.
    child->close_input();
    auto events = drain(*child->events());
    ASSERT_FALSE(events.empty());
    // 1048576 bytes from the first write plus 3 from the second make 1048579.
    EXPECT_EQ(events.front().text, std::to_string(big.size() + 3));
    EXPECT_EQ(child->write_input("more"), "Broken pipe (os error 32)");
}

TEST(Child, KillEndsARunningProgramWithoutExitCode) {
    std::string error;
    auto child = platform::Child::start({"/bin/sleep", {"30"}}, error);
    ASSERT_TRUE(child) << error;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(child->kill(), std::nullopt);
    auto events = drain(*child->events());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // sleep writes nothing, so the end is the one event to come.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].exit_code, std::nullopt);
    EXPECT_EQ(child->kill(), std::nullopt); // a second kill finds it ended
}

TEST(Child, AGrandchildHoldingThePipesDoesNotDelayTheEnd) {
    std::string error;
    auto child = platform::Child::start({"/bin/sh", {"-c", "sleep 20 & echo started"}}, error);
    ASSERT_TRUE(child);
    auto start = std::chrono::steady_clock::now();
    auto events = drain(*child->events());
    // The grandchild keeps the pipes open for 20 seconds; waiting for them to close would break
    // this limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front().text, "started");
    EXPECT_EQ(events.back().exit_code, 0);
}

TEST(Child, StartFailureIsTheSystemText) {
    std::string error;
    EXPECT_FALSE(platform::Child::start({"/nonexistent/exporter"}, error));
    EXPECT_EQ(error, "No such file or directory (os error 2)");
}

// Children are told to end with the host, and the kernel tells them when the thread that made
// them ends: one made for a thread that ends at once must live on.
TEST(Child, OneStartedForAThreadThatEndsLivesOn) {
    std::shared_ptr<platform::Child> child;
    std::string error;
    // The join makes sure the starting thread is gone before the child is looked at.
    std::thread([&] { child = platform::Child::start({"/bin/sleep", {"30"}}, error); }).join();
    ASSERT_TRUE(child) << error;
    // Leaves time for a parent-death signal to arrive, if one were tied to the thread that has
    // ended.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(child->has_ended());
    child->kill();
    drain(*child->events());
}

} // namespace
