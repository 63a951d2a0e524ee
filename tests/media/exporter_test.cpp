// export_video, cancel_export and the progress relay, with a fake exporter beside a copy of
// the command driver.
#include "media_fixture.hpp"
#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <poll.h>
#include <thread>
#include <unistd.h>

// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

using namespace trimlark;
using namespace trimlark::mediatest;
using trimlark::testing::invoke;

namespace {

// The steady clock keeps the limit right when the wall clock is set. The last check after the loop
// counts a condition that came true during the final 20 ms sleep.
bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// A pidfd turns readable when its process ends (a zombie has ended too).
bool running(int pidfd) {
    pollfd p{pidfd, POLLIN, 0};
    // A timeout of 0 makes poll answer at once, and 0 means nothing is readable yet, so the
    // process lives. The sign check is needed because poll skips negative descriptors and would
    // also return 0, making a failed pidfd_open look like a running process.
    return pidfd >= 0 && ::poll(&p, 1, 0) == 0;
}

std::vector<Json> json_lines(const std::string& path) {
    std::vector<Json> out;
    std::istringstream in(read_text(path));
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) out.push_back(Json::parse(l));
    return out;
}

TEST(ExportJob, TheJobFileHasSortedKeysTwoSpaceIndentAndNoFinalLineBreak) {
    TempDir dir;
    std::string project = dir / "proj";
    fs::create_directories(project);
    // The test binary's folder has no exporter: the job file is written, the start fails.
    Json clips = Json::parse(R"([{"start":1,"duration":2,"name":"a\"b"},{}, []])");
    Json dims = Json::parse(R"({"width":1920,"height":1080.5})");
    auto a = invoke("export_video", args({{"projectPath", project}, {"exportPath", "/out/x.mp4"},
                                          {"trimlarkSettings", "{\n  \"gpu\": \"x\"\n}"}, {"projectDimensions", dims}, {"clips", clips}}));
    EXPECT_EQ(result(a), "ERR Falha ao iniciar processo Python: No such file or directory (os error 2)");
    // Keys are sorted at each level: the clip came in with start first and goes out with duration
    // first. The settings arrive as a string and stay one, escaped, even though their text is JSON
    // itself. 1920 stays whole and 1080.5 keeps its fraction.
    EXPECT_EQ(read_text(project + "/export_config.json"),
              "{\n"
              "  \"clips\": [\n"
              "    {\n"
              "      \"duration\": 2,\n"
              "      \"name\": \"a\\\"b\",\n"
              "      \"start\": 1\n"
              "    },\n"
              "    {},\n"
              "    []\n"
              "  ],\n"
              "  \"export_path\": \"/out/x.mp4\",\n"
              "  \"project_dimensions\": {\n"
              "    \"height\": 1080.5,\n"
              "    \"width\": 1920\n"
              "  },\n"
              "  \"project_path\": \"" + project + "\",\n"
              "  \"trimlark_settings\": \"{\\n  \\\"gpu\\\": \\\"x\\\"\\n}\"\n"
              "}");

    // A missing project folder: nothing written, nothing started, the held exporter kept.
    trimlark::testing::RecordingSink sink;
    ExportState state;
    // Both calls that get this host share one state, so the child put into it below is the one
    // cancel_export finds.
    HostServices host{&sink, &state};
    std::string error;
    state.exporter_child = platform::Child::start({"/bin/sleep", {"30"}}, error);
    ASSERT_TRUE(state.exporter_child) << error;
    // A second handle, since the cancel empties the one in the state and the child's events are
    // still to be read afterwards.
    auto held = state.exporter_child;
    a = invoke("export_video", args({{"projectPath", dir / "missing"}, {"exportPath", "x"}, {"trimlarkSettings", ""},
                                     {"projectDimensions", nullptr}, {"clips", nullptr}}), host);
    EXPECT_EQ(result(a), "ERR A pasta do projeto não existe: " + dir / "missing");
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_EQ(state.exporter_child, held);
    // The cancel takes it out and kills it.
    EXPECT_EQ(result(invoke("cancel_export", Json::object(), host)), "OK null");
    EXPECT_FALSE(state.exporter_child);
    auto last = held->events()->next();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->kind, platform::ChildEvent::Kind::Terminated);
    // A process ended by a signal has no exit code. A sleep that had run out its 30 seconds would
    // report 0 instead.
    EXPECT_EQ(last->exit_code, std::nullopt);
    EXPECT_TRUE(sink.snapshot().empty());
    // Without an exporter held, a cancel answers null.
    EXPECT_EQ(result(invoke("cancel_export", Json::object())), "OK null");
}

// Each test has a folder of its own with the driver and a shell script as the exporter. Requests
// go in through the driver's standard input; answers and events come back in answers.jsonl and
// printed text in console.txt, which the tests poll. The script must be written before an export
// is sent.
class Exporter : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(project);
        fs::copy_file(TRIMLARK_INVOKE, dir / "trimlark-invoke");
    }
    void write_exporter(const std::string& tail) {
        // The process number is written before the PERCENT lines, so once their events have
        // arrived exporter.pid is complete. A tail that uses exec keeps that number, so it then
        // names the sleep itself and not a shell around it.
        write_script(dir / "exporter",
                     "here=$(dirname \"$0\")\necho $$ > \"$here/exporter.pid\"\n"
                     "printf '%s|%s\\n' \"$1\" \"$PYTHONUNBUFFERED\" > \"$here/exporter.args\"\n"
                     "echo 'stdout is ignored'\n"
                     "printf '  PERCENT:42\\t\\nRender PERCENT:10 PERCENT:55\\r\\nPERCENT:+7\\nPERCENT: 5\\nPERCENT:5%%\\n"
                     "PERCENT:-1\\nPERCENT:\\nPERCENT:4294967296\\nPERCENT:150\\n' >&2\n" +
                         tail);
    }
    // The driver in --lines mode, fed line by line.
    void start_driver() {
        driver_ = ::popen(("cd " + shq(dir.path()) + " && ./trimlark-invoke --lines answers.jsonl > console.txt 2>&1").c_str(), "w");
        ASSERT_TRUE(driver_);
    }
    void send(const Json& request) {
        std::string line = request.dump() + "\n";
        std::fwrite(line.data(), 1, line.size(), driver_);
        // Without the flush the line would stay in the stdio buffer, and the test would wait for
        // an answer to a request the driver never got.
        std::fflush(driver_);
    }
    void finish_driver() {
        // Closes the driver's input and waits for it to exit, so its output files are complete
        // afterwards. The pointer is cleared because TearDown calls this again, and a stream may
        // be closed only once.
        if (driver_) ::pclose(driver_);
        driver_ = nullptr;
    }
    // The exporter running now, held by a pidfd. Its number alone is no handle: once the exporter
    // has ended, the system gives the number to the next process, and a SIGKILL sent to it ends
    // whatever runs beside this test.
    int hold_exporter() {
        // Call this while the exporter is known to be alive, and before another export overwrites
        // exporter.pid. stoi stops at the line break that echo adds.
        int pidfd = static_cast<int>(::pidfd_open(std::stoi(read_text(dir / "exporter.pid")), 0));
        if (pidfd >= 0) held_.push_back(pidfd);
        return pidfd;
    }
    // Also runs when an ASSERT leaves a test early, so a held exporter does not sleep on for the
    // rest of its 60 seconds.
    void TearDown() override {
        finish_driver();
        for (int pidfd : held_) {
            ::pidfd_send_signal(pidfd, SIGKILL, nullptr, 0); // ended already: nothing is signalled
            ::close(pidfd);
        }
    }
    Json export_request() {
        return {{"cmd", "export_video"},
                {"args", {{"projectPath", project}, {"exportPath", dir / "out.mp4"}, {"trimlarkSettings", "{}"},
                          {"projectDimensions", {{"width", 64}}}, {"clips", Json::array()}}},
                {"wait", true}};
    }
    std::vector<std::string> events() {
        std::vector<std::string> out;
        // Answers and events share the file; only events have an "event" key. One with payload 42
        // becomes "export-progress 42".
        for (const auto& j : json_lines(dir / "answers.jsonl"))
            if (j.contains("event")) out.push_back(j["event"].get<std::string>() + " " + j["payload"].dump());
        return out;
    }
    TempDir dir;
    // Initialised from dir, so it must stay declared after it.
    std::string project = dir / "proj";
    FILE* driver_ = nullptr;
    std::vector<int> held_;
};

TEST_F(Exporter, FollowedAndCancelled) {
    write_exporter("exec sleep 60\n");
    start_driver();
    send(export_request());
    // Blanks around the line are dropped (42), the last marker in a line wins (55, not 10) and a
    // plus sign is accepted (7). A space after the colon, a percent sign, a minus, no digits and
    // 4294967296, one more than 32 bits hold, give no event. 150 passes uncapped.
    const std::vector<std::string> expected = {"export-progress 42", "export-progress 55", "export-progress 7",
                                               "export-progress 150"};
    // 150 comes from the script's last PERCENT line, so an event wrongly made from an earlier one
    // would already be in the list compared next.
    ASSERT_TRUE(wait_for([&] { return events().size() >= 4; })) << read_text(dir / "console.txt");
    EXPECT_EQ(events(), expected);
    EXPECT_EQ(read_text(dir / "exporter.args"), project + "/export_config.json|1\n");
    int exporter = hold_exporter();
    EXPECT_TRUE(running(exporter));

    send({{"cmd", "cancel_export"}, {"args", Json::object()}, {"wait", true}});
    send({{"cmd", "cancel_export"}, {"args", Json::object()}, {"wait", true}}); // nothing held: null
    // This line reports the exporter's end, so waiting for it makes sure the kill has been noticed
    // before the driver's input is closed.
    ASSERT_TRUE(wait_for([&] { return read_text(dir / "console.txt").find("Renderização concluída") != std::string::npos; }))
        << read_text(dir / "console.txt");
    finish_driver();
    EXPECT_FALSE(running(exporter));

    auto lines = json_lines(dir / "answers.jsonl");
    std::vector<std::string> answers;
    for (const auto& j : lines)
        if (j.contains("id")) answers.push_back(j.dump());
    // The requests carry no id: the driver numbers them from 0 in the order they were sent.
    EXPECT_EQ(answers, (std::vector<std::string>{R"({"id":0,"ok":null})", R"({"id":1,"ok":null})", R"({"id":2,"ok":null})"}));
    EXPECT_EQ(events(), expected); // the cancel sends nothing
    std::string console = read_text(dir / "console.txt");
    for (const char* line : {"Progresso Real: 42%\n", "Progresso Real: 55%\n", "Progresso Real: 7%\n", "Progresso Real: 150%\n",
                             "Renderização concluída com código: None\n"})
        EXPECT_NE(console.find(line), std::string::npos) << line << console;
    EXPECT_EQ(console.find("stdout is ignored"), std::string::npos);
}

TEST_F(Exporter, AnExporterThatEndedByItselfIsNotSignalledOnCancel) {
    write_exporter("exit 3\n");
    start_driver();
    send(export_request());
    // The cancel must come after the exit has been noticed, or it would meet an exporter that is
    // still running. Some(3) is the script's own exit code.
    ASSERT_TRUE(wait_for([&] { return read_text(dir / "console.txt").find("Renderização concluída com código: Some(3)") != std::string::npos; }))
        << read_text(dir / "console.txt");
    send({{"cmd", "cancel_export"}, {"args", Json::object()}, {"wait", true}});
    finish_driver();
    auto lines = json_lines(dir / "answers.jsonl");
    // The cancel's answer is the last line, so no event follows it.
    EXPECT_EQ(lines.back().dump(), R"({"id":1,"ok":null})");
    EXPECT_EQ(events().size(), 4u);
}

TEST_F(Exporter, ASecondExportReplacesTheHandleAndTheFirstKeepsRunning) {
    write_exporter("exec sleep 60\n");
    start_driver();
    send(export_request());
    ASSERT_TRUE(wait_for([&] { return events().size() >= 4; }));
    std::string first_pid = read_text(dir / "exporter.pid");
    int first = hold_exporter();
    send(export_request());
    // Both runs add to the same file, four events each. The eighth shows that the second script
    // has already written its number.
    ASSERT_TRUE(wait_for([&] { return events().size() >= 8; }));
    // If the file still held the first number, the second pidfd would refer to the first exporter
    // and the checks below would prove nothing.
    ASSERT_NE(read_text(dir / "exporter.pid"), first_pid);
    int second = hold_exporter();
    send({{"cmd", "cancel_export"}, {"args", Json::object()}, {"wait", true}});
    // Polled, because the answer to the cancel is not awaited here and the kill takes a moment to
    // show.
    ASSERT_TRUE(wait_for([&] { return !running(second); }));
    EXPECT_TRUE(running(first)); // only its handle was given up
    ::pidfd_send_signal(first, SIGKILL, nullptr, 0);
    finish_driver();
}

} // namespace
