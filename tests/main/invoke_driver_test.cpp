// The command driver as people and scripts use it: its last line and its exit status.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <chrono>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace {

struct Run {
    int status;
    std::string out;
};

Run run(const std::string& cmd) {
    Run r{};
    FILE* p = popen(cmd.c_str(), "r");
    std::array<char, 4096> buf{};
    while (std::fgets(buf.data(), buf.size(), p)) r.out += buf.data();
    int s = pclose(p);
    r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return r;
}

std::string last_line(const std::string& out) {
    std::string s = out;
    while (!s.empty() && s.back() == '\n') s.pop_back();
    auto pos = s.rfind('\n');
    return pos == std::string::npos ? s : s.substr(pos + 1);
}

const std::string kInvoke = TRIMLARK_INVOKE;

TEST(InvokeDriver, UnknownCommandIsAnErrorLine) {
    auto r = run(kInvoke + " Get_duration '{}'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(last_line(r.out), "ERR Command Get_duration not found");
}

TEST(InvokeDriver, ReadsArgumentsFromStandardInput) {
    auto r = run("printf '%s' '{\"x\":1}' | " + kInvoke + " nope -");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(last_line(r.out), "ERR Command nope not found");
}

TEST(InvokeDriver, RefusesArgumentsThatAreNotJson) {
    auto r = run(kInvoke + " list_projects '{oops' 2>/dev/null");
    EXPECT_EQ(r.status, 2);
}

// Copying or writing a value recurses once a level: a deep argument must be refused before
// either, or the host runs out of stack (a million levels) or hangs (a hundred thousand).
TEST(InvokeDriver, RefusesArgumentsNestedTooDeep) {
    std::string dir = ::testing::TempDir();
    struct Case {
        const char* cmd;
        const char* key;
        size_t levels; // of brackets in the key's value
        bool refused;
    } cases[] = {
        {"export_video", "clips", 1000000, true}, // asynchronous, and it writes its job file
        {"export_video", "projectDimensions", 100000, true},
        {"list_projects", "rootPath", 100000, true}, // synchronous
        {"export_video", "clips", 511, false}, // with the argument object: 512 levels
        {"export_video", "clips", 512, true},
    };
    for (const auto& c : cases) {
        std::string file = dir + "/deep-args.json";
        FILE* f = std::fopen(file.c_str(), "w");
        std::fprintf(f, "{\"%s\":%s%s}", c.key, std::string(c.levels, '[').c_str(), std::string(c.levels, ']').c_str());
        std::fclose(f);
        auto r = run(kInvoke + " " + c.cmd + " - < " + file + " 2>&1");
        std::string line = last_line(r.out);
        std::string refusal = std::string("ERR invalid args `") + c.key + "` for command `" + c.cmd +
                              "`: nested deeper than 512 levels";
        if (c.refused) {
            EXPECT_EQ(r.status, 1) << c.cmd << " " << c.levels;
            EXPECT_EQ(line, refusal) << c.levels;
        } else {
            EXPECT_NE(line, refusal) << c.levels;
            EXPECT_TRUE(line.rfind("OK ", 0) == 0 || line.rfind("ERR ", 0) == 0) << line;
        }
    }
}

// The page's table is generated from this listing: the mode the page sees, the lane that runs
// the command, and only the keys the page sends (the shell's arguments have none).
TEST(InvokeDriver, CommandsListsModeLaneAndArguments) {
    auto r = run(kInvoke + " --commands");
    EXPECT_EQ(r.status, 0);
    for (const char* row : {
             R"({"name":"copy_file","mode":"sync","lane":"main","args":[{"key":"source","kind":"text"},{"key":"destination","kind":"text"}]})",
             R"({"name":"get_duration","mode":"async","lane":"short","args":[{"key":"path","kind":"text"}]})",
             R"({"name":"import_asset","mode":"async","lane":"long",)",
             R"({"name":"get_video_frame","mode":"async","lane":"frame",)",
             R"({"name":"export_video","mode":"async","lane":"wait","args":[{"key":null,"kind":"app"},)",
             R"({"name":"get_system_gpus","mode":"async","lane":"short","args":[]})",
         })
        EXPECT_NE(r.out.find(row), std::string::npos) << row;
}

TEST(InvokeDriver, LinesModeAnswersEachRequest) {
    std::string out = ::testing::TempDir() + "/invoke-lines.jsonl";
    auto r = run("printf '%s\\n%s\\n' '{\"cmd\":\"a_b\"}' '{\"cmd\":\"c_d\",\"args\":{}}' | " + kInvoke + " --lines " + out);
    EXPECT_EQ(r.status, 0);
    auto lines = run("sort " + out).out;
    EXPECT_EQ(lines, "{\"id\":0,\"err\":\"Command a_b not found\"}\n{\"id\":1,\"err\":\"Command c_d not found\"}\n");
}

// Lines that are no requests are passed over; the driver goes on with the next one.
TEST(InvokeDriver, LinesModePassesOverLinesThatAreNoRequests) {
    std::string dir = ::testing::TempDir();
    std::string in = dir + "/invoke-bad-lines.jsonl", out = dir + "/invoke-bad-lines.out";
    FILE* f = std::fopen(in.c_str(), "w");
    for (const char* bad : {"{\"cmd\":5}", "{\"cmd\":null}", "[\"cmd\"]", "{\"cmd\":\"a_b\",\"wait\":\"yes\"}", "7", "{oops"})
        std::fprintf(f, "%s\n", bad);
    std::fprintf(f, "{\"cmd\":\"list_projects\",\"args\":{\"rootPath\":%s%s}}\n", std::string(100000, '[').c_str(),
                 std::string(100000, ']').c_str());
    std::fprintf(f, "{\"cmd\":\"c_d\",\"wait\":true}\n");
    std::fclose(f);
    auto r = run(kInvoke + " --lines " + out + " < " + in + " 2>/dev/null");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(run("sort " + out).out,
              "{\"id\":0,\"err\":\"invalid args `rootPath` for command `list_projects`: nested deeper than 512 levels\"}\n"
              "{\"id\":1,\"err\":\"Command c_d not found\"}\n");
}

TEST(InvokeDriver, AWaitedLineWaitsForItsOwnAnswerOnly) {
    // A long call held up by its ffmpeg, then a small one waited for, then another small one:
    // both small ones are answered while the long one still runs.
    std::string dir = ::testing::TempDir() + "/invoke-wait";
    run("rm -rf '" + dir + "' && mkdir -p '" + dir + "/bin'");
    std::string ffmpeg = dir + "/bin/ffmpeg";
    FILE* f = std::fopen(ffmpeg.c_str(), "w");
    std::fprintf(f, "#!/bin/sh\nwhile [ ! -e '%s/release' ]; do sleep 0.02; done\n", dir.c_str());
    std::fclose(f);
    ::chmod(ffmpeg.c_str(), 0755);
    std::string out = dir + "/answers.jsonl";
    FILE* driver = ::popen(("PATH='" + dir + "/bin':\"$PATH\" " + kInvoke + " --lines '" + out + "'").c_str(), "w");
    ASSERT_TRUE(driver);
    std::fputs(R"({"cmd":"get_waveform_data","args":{"path":"/nowhere/x.wav","samples":10}})" "\n"
               R"({"cmd":"list_assets","args":{"projectPath":"/nowhere"},"wait":true})" "\n"
               R"({"cmd":"list_assets","args":{"projectPath":"/nowhere"}})" "\n",
               driver);
    std::fflush(driver);
    std::string answers;
    for (int i = 0; i < 2000 && answers.find("\"id\":2") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        answers = run("cat '" + out + "' 2>/dev/null").out;
    }
    EXPECT_NE(answers.find("{\"id\":1,\"ok\":[]}"), std::string::npos) << answers;
    EXPECT_NE(answers.find("{\"id\":2,\"ok\":[]}"), std::string::npos) << answers;
    EXPECT_EQ(answers.find("\"id\":0"), std::string::npos) << answers;
    run("touch '" + dir + "/release'");
    ::pclose(driver);
    EXPECT_NE(run("cat '" + out + "'").out.find("{\"id\":0,\"ok\":[]}"), std::string::npos);
    run("rm -rf '" + dir + "'");
}

} // namespace
