// The command driver as people and scripts use it: its last line and its exit status.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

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

TEST(InvokeDriver, LinesModeAnswersEachRequest) {
    std::string out = ::testing::TempDir() + "/invoke-lines.jsonl";
    auto r = run("printf '%s\\n%s\\n' '{\"cmd\":\"a_b\"}' '{\"cmd\":\"c_d\",\"args\":{}}' | " + kInvoke + " --lines " + out);
    EXPECT_EQ(r.status, 0);
    auto lines = run("sort " + out).out;
    EXPECT_EQ(lines, "{\"id\":0,\"err\":\"Command a_b not found\"}\n{\"id\":1,\"err\":\"Command c_d not found\"}\n");
}

} // namespace
