// Online reads against peers that never stop, trickle or stall: each read has a size cap
// of its use and a low-speed cutoff, but no overall time limit.
#include "online/https_fixture.hpp"
#include "support/invoke.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using trimlark::Json;
using trimlark::testing::HttpsServer;
using trimlark::testing::read_text;
using trimlark::testing::Route;
using trimlark::testing::write_text;

namespace {

// A stalled call must end well within this; before the cutoff it never did.
constexpr std::chrono::seconds kAnswerLimit{60};

// The sink, the state and the host are built once, on the first call, and shared by all later
// ones. They are static because the host keeps pointers to the other two, so both must live as
// long as it does.
trimlark::Reply call(const std::string& name, const Json& args) {
    static trimlark::testing::RecordingSink sink;
    static trimlark::ExportState state;
    static trimlark::HostServices host{&sink, &state};
    return trimlark::testing::invoke(name, args, host, kAnswerLimit).reply;
}

// The trailing slash lets a file name be appended directly to form the route's target.
const std::string kRelease = "/yt-dlp/yt-dlp/releases/latest/download/";

class LimitsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The stall time is cut to one second, so the 1500 ms peers below fall on the slow side of
        // it and the tests end quickly. A test that needs another server address must set it after
        // this.
        trimlark::testing::use_test_servers(server);
        ::setenv("TRIMLARK_HTTP_STALL_SECONDS", "1", 1);
        dir = trimlark::testing::make_temp_dir();
        settings = dir + "/settings";
        fs::create_directories(settings + "/fonts");
    }
    // The short stall time is taken back, or later tests in the same process would inherit it.
    void TearDown() override {
        ::unsetenv("TRIMLARK_HTTP_STALL_SECONDS");
        fs::remove_all(dir);
    }
    // A missing folder gives an empty list, so an emptiness check holds whether the folder was
    // cleaned or never made. Hidden names are listed too, which is how a leftover temporary would
    // show. Sorting is needed because the iterator has no fixed order.
    std::vector<std::string> entries(const std::string& folder) {
        std::vector<std::string> names;
        if (fs::exists(folder))
            for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // May be called repeatedly, since an existing project folder is no error. The url is a mere
    // filler: the tests break the fetching of the program itself.
    trimlark::Reply download_video() {
        fs::create_directories(dir + "/project");
        return call("download_youtube_video", {{"projectPath", dir + "/project"}, {"settingsFolder", settings}, {"url", "x"}});
    }

    HttpsServer server;
    std::string dir, settings;
};

// Searching backwards from position 0 can match at the very start and nowhere else.
bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

TEST_F(LimitsTest, DocumentsStopAtTheirCap) {
    const std::string too_large = "Maximum file size exceeded: the response is larger than 4 MiB";
    write_text(settings + "/seen_notifications.json", R"(["a"])");
    struct Case {
        const char* what;
        std::string target;
        Route route;
        std::string command;
    };
    // The cap is 4194304 bytes, and the declared body is 4194305, one too many. The endless page
    // with status 500 must give the same text, so the cap also holds while an error answer is
    // read.
    const Case cases[] = {
        {"endless catalogue", "/fonts.json", Route::endless(), "fetch_cloud_fonts"},
        {"endless feed", "/notifications.json", Route::endless(), "check_notifications"},
        {"endless error page", "/fonts.json", Route::endless(500), "fetch_cloud_fonts"},
        {"declared too long", "/fonts.json", Route::ok(std::string((4u << 20) + 1, ' ')), "fetch_cloud_fonts"},
    };
    for (const auto& c : cases) {
        server.route(c.target, c.route);
        auto r = call(c.command, {{"settingsPath", settings}});
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(r.body, too_large) << c.what;
    }
    // The endless feed failed before it could count as read, so the list written above must be
    // untouched.
    EXPECT_EQ(read_text(settings + "/seen_notifications.json"), R"(["a"])");

    // The checksum list of the program is a document too.
    server.route(kRelease + "yt-dlp_linux", Route::ok("#!/bin/sh\n"));
    // The program itself is served whole here, so the failure must come from its checksum list.
    server.route(kRelease + "SHA2-256SUMS", Route::endless());
    auto r = download_video();
    EXPECT_EQ(r.body, "Failed to download binary: " + too_large);
    EXPECT_TRUE(entries(settings + "/bin").empty());

    // Just under the cap is fine.
    server.route("/fonts.json", Route::ok("[" + std::string((4u << 20) - 2, ' ') + "]"));
    // The body is two brackets and 4194302 spaces, 4194304 bytes in all. That is exactly the cap,
    // so the limit itself is still allowed.
    r = call("fetch_cloud_fonts", Json::object());
    // The failure message is shortened because the body may be megabytes long.
    EXPECT_TRUE(r.ok) << r.body.substr(0, 200);
}

TEST_F(LimitsTest, ProgramStreamsIntoTheBinFolderAndStopsAtItsCap) {
    server.route(kRelease + "yt-dlp_linux", Route::endless());
    auto r = download_video();
    EXPECT_EQ(r.body, "Failed to download binary: Maximum file size exceeded: the response is larger than 100 MiB");
    EXPECT_TRUE(entries(settings + "/bin").empty()); // the temporary is gone too
}

TEST_F(LimitsTest, StalledAndTricklingPeersAreCutOff) {
    // The trickling font below is aimed at this very path, so a broken download that wrote
    // straight to its target would destroy it.
    write_text(settings + "/fonts/Kept.ttf", "kept");
    struct Case {
        const char* what;
        std::string target;
        Route route;
        std::function<trimlark::Reply()> run;
        std::string prefix; // of the failure text
    };
    // The calls are wrapped in lambdas so that each runs after its route is set. The two release
    // cases share one target and differ in the prefix: silence fails while connecting, a trickle
    // fails while downloading.
    const Case cases[] = {
        {"trickling catalogue", "/fonts.json", Route::trickle(1500ms), [] { return call("fetch_cloud_fonts", Json::object()); }, ""},
        {"silent feed", "/notifications.json", Route::silent(),
         [&] { return call("check_notifications", {{"settingsPath", settings}}); }, ""},
        {"trickling font", "/f/Kept.ttf", Route::trickle(1500ms),
         [&] { return call("download_font_file", {{"url", server.origin() + "/f/Kept.ttf"}, {"path", settings + "/fonts/Kept.ttf"}}); }, ""},
        {"trickling effect", "/assets/effects/grain.mp4", Route::trickle(1500ms),
         [&] { return call("sync_video_effect", {{"settingsFolder", settings}, {"videoName", "grain.mp4"}}); }, ""},
        {"silent release", kRelease + "yt-dlp_linux", Route::silent(), [&] { return download_video(); }, "Failed to connect to GitHub: "},
        {"trickling release", kRelease + "yt-dlp_linux", Route::trickle(1500ms), [&] { return download_video(); },
         "Failed to download binary: "},
    };
    for (const auto& c : cases) {
        server.route(c.target, c.route);
        auto r = c.run();
        EXPECT_FALSE(r.ok) << c.what;
        // The start alone is compared, so any detail after the timeout text is free to vary.
        EXPECT_TRUE(starts_with(r.body, c.prefix + "Timeout was reached")) << c.what << ": " << r.body;
    }
    // Nothing of the broken downloads is left, and the font there before is kept.
    EXPECT_EQ(entries(settings + "/fonts"), std::vector<std::string>{"Kept.ttf"});
    EXPECT_EQ(read_text(settings + "/fonts/Kept.ttf"), "kept");
    EXPECT_TRUE(entries(settings + "/effects").empty());
    EXPECT_TRUE(entries(settings + "/bin").empty());
}

TEST_F(LimitsTest, AHandshakeThatNeverComesIsCutOff) {
    // Accepts connections and never speaks.
    boost::asio::io_context io;
    // Port 0 lets the system pick a free one. The socket listens but accept is never called: the
    // kernel completes the connection by itself, and the client then waits for a TLS answer that
    // does not come.
    boost::asio::ip::tcp::acceptor mute(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    ::setenv("TRIMLARK_CONTENT_SERVER_BASE", ("https://127.0.0.1:" + std::to_string(mute.local_endpoint().port())).c_str(), 1);
    auto r = call("fetch_cloud_fonts", Json::object());
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(starts_with(r.body, "Timeout was reached")) << r.body;
}

TEST_F(LimitsTest, ASlowDownloadThatKeepsMovingIsNotCut) {
    // Longer in all than the stall time, but never below a byte a second.
    std::string body(64 * 1024, 'f');
    // Eight steps of 400 ms make 3.2 seconds, well past the one-second stall time, while a single
    // step stays below it.
    server.route("/f/Slow.ttf", Route::paced(body, 8, 400ms));
    // The download gets its own thread so that this one can watch the folder meanwhile.
    auto pending = std::async(std::launch::async, [&] {
        return call("download_font_file", {{"url", server.origin() + "/f/Slow.ttf"}, {"path", settings + "/fonts/Slow.ttf"}});
    });
    // While it runs, the bytes go to a hidden temporary beside the target, not to the target.
    bool saw_temporary = false;
    // Polling every 50 ms looks several times within one 400 ms step, so the temporary is hard to
    // miss.
    while (pending.wait_for(50ms) != std::future_status::ready) {
        auto names = entries(settings + "/fonts");
        if (names.size() == 1 && names[0].front() == '.' && !fs::exists(settings + "/fonts/Slow.ttf")) saw_temporary = true;
    }
    auto r = pending.get();
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_TRUE(saw_temporary);
    EXPECT_EQ(read_text(settings + "/fonts/Slow.ttf"), body);
    // The temporary must be gone once the font has its final name.
    EXPECT_EQ(entries(settings + "/fonts"), std::vector<std::string>{"Slow.ttf"});
}

} // namespace
