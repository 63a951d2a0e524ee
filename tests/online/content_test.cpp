// Fonts catalogue, font files and effect videos against a loopback HTTPS server.
#include "online/commands.hpp"
#include "online/https_fixture.hpp"
#include "support/invoke.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <sys/stat.h>

namespace fs = std::filesystem;
using trimlark::Json;
using trimlark::testing::HttpsServer;
using trimlark::testing::invoke;
using trimlark::testing::read_text;
using trimlark::testing::Route;
using trimlark::testing::write_text;

namespace {

// Drives the font catalogue, font download and video effect commands through invoke, then checks
// the reply text, the files left on disk and the requests logged by the loopback server. A test
// registers its routes before it invokes, because an unregistered target is answered with 404.
// Server and temporary folder are new for each test, so log counts start from zero. The
// environment variables that lead the commands to the server belong to the whole process; SetUp
// writes them again, so a test may overwrite one midway without putting it back.
class ContentTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The server member is already listening here: its constructor binds the port before SetUp
        // runs, so the address can go into the environment.
        trimlark::testing::use_test_servers(server);
        dir = trimlark::testing::make_temp_dir();
    }
    void TearDown() override { fs::remove_all(dir); }

    // Directory order is unspecified, hence the sort. Comparing the full list also catches
    // leftover temporaries, not just a missing file. A missing folder throws, so a call also
    // asserts that the folder exists.
    std::vector<std::string> entries(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    HttpsServer server;
    std::string dir;
};

TEST_F(ContentTest, CatalogueIsPassedThroughWithSortedKeysAndTheAppUserAgent) {
    struct Case {
        std::string body;
        std::string answer;
    };
    // Keys are sorted at every depth shown, so the object inside the fonts array is reordered too,
    // and spacing is dropped. The top level need not be an object: 42 and a bare string pass as
    // they are. Of two equal keys the last wins, so k comes back as 2.
    const Case cases[] = {
        {R"({"id":"a","file":"b"})", R"({"file":"b","id":"a"})"},
        {R"({"fonts":[{"id":"Roboto","file":"Roboto.ttf","z":1,"a":[2]}]})", R"({"fonts":[{"a":[2],"file":"Roboto.ttf","id":"Roboto","z":1}]})"},
        {"[1, \"x\", null]", R"([1,"x",null])"},
        {"42", "42"},
        {"\"text\"", "\"text\""},
        {R"({"k":1,"k":2})", R"({"k":2})"},
    };
    for (const auto& c : cases) {
        server.route("/fonts.json", Route::ok(c.body));
        auto a = invoke("fetch_cloud_fonts", Json::object());
        ASSERT_TRUE(a.reply.ok) << c.body << ": " << a.reply.body;
        EXPECT_EQ(a.reply.body, c.answer) << c.body;
    }
    // Routes are replaced between rounds but the log is not cleared, so entry 0 is the request of
    // the first case.
    auto log = server.log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].target, "/fonts.json");
    EXPECT_EQ(log[0].user_agent, "Trimlark-App");
}

TEST_F(ContentTest, CatalogueFailures) {
    // Not JSON: the decoder's text.
    server.route("/fonts.json", Route::ok("<html>oops</html>"));
    auto a = invoke("fetch_cloud_fonts", Json::object());
    EXPECT_FALSE(a.reply.ok);
    // With start position 0, rfind can match just at the beginning, which makes this a prefix test
    // and leaves the decoder's wording after the colon open.
    EXPECT_EQ(a.reply.body.rfind("error decoding response body: ", 0), 0u) << a.reply.body;

    // A JSON body is answered whatever its status.
    server.route("/fonts.json", Route::ok(R"({"fonts":[]})", 500));
    a = invoke("fetch_cloud_fonts", Json::object());
    EXPECT_TRUE(a.reply.ok);
    EXPECT_EQ(a.reply.body, R"({"fonts":[]})");

    // A server the host does not trust.
    ::setenv("TRIMLARK_CA_BUNDLE", trimlark::testing::test_pki().other_ca.c_str(), 1);
    // The route still holds valid JSON from the step above, so a failure here comes from the
    // certificate check and not from the answer.
    a = invoke("fetch_cloud_fonts", Json::object());
    EXPECT_FALSE(a.reply.ok);
    EXPECT_NE(a.reply.body.find("certificate"), std::string::npos) << a.reply.body;

    // Nothing listening.
    ::setenv("TRIMLARK_CONTENT_SERVER_BASE", "https://127.0.0.1:1", 1);
    // Port 1 on loopback is expected to have no listener, so the connection is refused before TLS
    // begins. The wrong authority left in the environment therefore has no part in this result.
    a = invoke("fetch_cloud_fonts", Json::object());
    EXPECT_FALSE(a.reply.ok);
    EXPECT_NE(a.reply.body.find("connect"), std::string::npos) << a.reply.body;
}

TEST_F(ContentTest, BaseAddressWithATrailingSlashGivesOneSlash) {
    ::setenv("TRIMLARK_CONTENT_SERVER_BASE", (server.origin() + "/").c_str(), 1);
    server.route("/fonts.json", Route::ok("[]"));
    auto a = invoke("fetch_cloud_fonts", Json::object());
    EXPECT_TRUE(a.reply.ok) << a.reply.body;
    // The server matches targets as exact strings: a request for //fonts.json would get the 404
    // page and would not be counted here.
    EXPECT_EQ(server.count("/fonts.json"), 1u);
}

TEST_F(ContentTest, FontFileIsWrittenReplacedAndFetchedWithoutUserAgent) {
    std::string fonts = dir + "/fonts";
    fs::create_directories(fonts);
    std::string path = fonts + "/Roboto.ttf";
    // Longer than the six new bytes, so a write that did not truncate the file would leave a
    // visible tail.
    write_text(path, "old content that is longer than the new one");
    // The length is given because the first byte is zero, which would end a plain C string at
    // once. The font has to travel as binary.
    server.route("/assets/fonts/Roboto.ttf", Route::ok(std::string("\0\1font", 6)));
    auto a = invoke("download_font_file", {{"url", server.origin() + "/assets/fonts/Roboto.ttf"}, {"path", path}});
    ASSERT_TRUE(a.reply.ok) << a.reply.body;
    EXPECT_EQ(a.reply.body, "null");
    EXPECT_EQ(read_text(path), std::string("\0\1font", 6));
    auto log = server.log();
    ASSERT_EQ(log.size(), 1u);
    // The catalogue request names the app, but this one carries no User-Agent header at all. The
    // flag tells an absent header from an empty one.
    EXPECT_FALSE(log[0].has_user_agent);

    // Redirects are followed.
    server.route("/moved.ttf", Route::redirect("/assets/fonts/Roboto.ttf"));
    // The Location is a bare path, so the client resolves it against the server's origin. The
    // stored name comes from the path argument, not from the address that finally answered.
    a = invoke("download_font_file", {{"url", server.origin() + "/moved.ttf"}, {"path", fonts + "/Moved.ttf"}});
    ASSERT_TRUE(a.reply.ok) << a.reply.body;
    EXPECT_EQ(read_text(fonts + "/Moved.ttf"), std::string("\0\1font", 6));
}

TEST_F(ContentTest, FontFailuresStoreNothing) {
    std::string fonts = dir + "/fonts";
    fs::create_directories(fonts);
    server.route("/assets/fonts/A.ttf", Route::ok("font"));

    // Missing folder: the system's text, and no folder made.
    auto a = invoke("download_font_file", {{"url", server.origin() + "/assets/fonts/A.ttf"}, {"path", dir + "/nofolder/A.ttf"}});
    EXPECT_FALSE(a.reply.ok);
    EXPECT_EQ(a.reply.body, "No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(dir + "/nofolder"));

    // An error status: nothing written, an existing file kept.
    a = invoke("download_font_file", {{"url", server.origin() + "/assets/fonts/Missing.ttf"}, {"path", fonts + "/Missing.ttf"}});
    EXPECT_FALSE(a.reply.ok);
    EXPECT_EQ(a.reply.body, "HTTP status 404");
    EXPECT_FALSE(fs::exists(fonts + "/Missing.ttf"));
    write_text(fonts + "/Kept.ttf", "kept");
    // The 500 comes with a body, so the test can tell whether an error page would overwrite the
    // font that is already there.
    server.route("/assets/fonts/Kept.ttf", Route::ok("server error", 500));
    a = invoke("download_font_file", {{"url", server.origin() + "/assets/fonts/Kept.ttf"}, {"path", fonts + "/Kept.ttf"}});
    EXPECT_EQ(a.reply.body, "HTTP status 500");
    EXPECT_EQ(read_text(fonts + "/Kept.ttf"), "kept");

    // Only http and https, also through a redirect.
    a = invoke("download_font_file", {{"url", "file:///etc/hostname"}, {"path", fonts + "/host.ttf"}});
    EXPECT_FALSE(a.reply.ok);
    EXPECT_NE(a.reply.body.find("Unsupported protocol"), std::string::npos) << a.reply.body;
    server.route("/to-file.ttf", Route::redirect("file:///etc/hostname"));
    // The first address is an accepted https one, so the scheme rule has to hold again for the
    // address the redirect gives.
    a = invoke("download_font_file", {{"url", server.origin() + "/to-file.ttf"}, {"path", fonts + "/host.ttf"}});
    EXPECT_FALSE(a.reply.ok);
    EXPECT_FALSE(fs::exists(fonts + "/host.ttf"));

    // Not an address at all.
    a = invoke("download_font_file", {{"url", "not a url"}, {"path", fonts + "/x.ttf"}});
    EXPECT_FALSE(a.reply.ok);
    EXPECT_FALSE(fs::exists(fonts + "/x.ttf"));
}

TEST(FontTarget, KeepsTheBaseNameInsideTheFontsFolder) {
    using trimlark::online::font_target;
    struct Case {
        const char* path;
        std::optional<std::string> target;
    };
    // The result is the text up to the last fonts folder plus the final name, and both kinds of
    // slash separate parts. For "/s/fonts/a/../../../x.ttf" that is "/s/fonts/" and "x.ttf". A
    // path without a fonts folder, or one whose final name is "..", has no target.
    const Case cases[] = {
        {"/s/fonts/Roboto.ttf", "/s/fonts/Roboto.ttf"},
        {"C:\\s\\fonts\\Roboto.ttf", "C:\\s\\fonts\\Roboto.ttf"},
        {"/s/fonts/../../etc/evil.ttf", "/s/fonts/evil.ttf"},
        {"/s/fonts/a/../../../x.ttf", "/s/fonts/x.ttf"},
        {"/s/fonts/..\\..\\x.ttf", "/s/fonts/x.ttf"},
        {"/home/fonts/s/fonts/./x.ttf", "/home/fonts/s/fonts/x.ttf"},
        {"/s/other/../x.ttf", std::nullopt},
        {"/s/fonts/..", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(font_target(c.path), c.target) << c.path;
}

TEST_F(ContentTest, FontNameClimbingOutOfTheFontsFolderStaysInside) {
    std::string fonts = dir + "/settings/fonts";
    fs::create_directories(fonts);
    server.route("/f.ttf", Route::ok("font"));
    // Two levels up from settings/fonts is the temporary folder, where evil.ttf would land if the
    // path were followed. The call still succeeds, with the base name placed inside fonts.
    auto a = invoke("download_font_file", {{"url", server.origin() + "/f.ttf"}, {"path", fonts + "/../../evil.ttf"}});
    ASSERT_TRUE(a.reply.ok) << a.reply.body;
    EXPECT_FALSE(fs::exists(dir + "/evil.ttf"));
    EXPECT_EQ(read_text(fonts + "/evil.ttf"), "font");
}

TEST_F(ContentTest, EffectIsDownloadedOnceIntoAFreshSettingsFolder) {
    // Neither new nor settings exists yet, so the command has to make the whole chain down to
    // effects.
    std::string settings = dir + "/new/settings";
    server.route("/assets/effects/grain_and_dust.mp4", Route::ok("video bytes"));
    auto a = invoke("sync_video_effect", {{"settingsFolder", settings}, {"videoName", "grain_and_dust.mp4"}});
    ASSERT_TRUE(a.reply.ok) << a.reply.body;
    std::string target = settings + "/effects/grain_and_dust.mp4";
    // The reply is the target path as a JSON string; dump adds the quotes and any escapes.
    EXPECT_EQ(a.reply.body, Json(target).dump());
    EXPECT_EQ(read_text(target), "video bytes");
    // The exact list shows that no temporary file stays beside the video.
    EXPECT_EQ(entries(settings + "/effects"), std::vector<std::string>{"grain_and_dust.mp4"});
    auto log = server.log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].target, "/assets/effects/grain_and_dust.mp4");
    EXPECT_FALSE(log[0].has_user_agent);

    // Cached for good: the next call makes no request.
    a = invoke("sync_video_effect", {{"settingsFolder", settings}, {"videoName", "grain_and_dust.mp4"}});
    EXPECT_TRUE(a.reply.ok);
    EXPECT_EQ(server.log().size(), 1u);
}

TEST_F(ContentTest, AnythingAtTheEffectTargetIsAnsweredWithoutRequest) {
    // A folder and an empty file both count as a present effect: existence decides, not type or
    // size. No route is registered, so a request would fail and also show in the log.
    fs::create_directories(dir + "/effects/folder.mp4");
    write_text(dir + "/effects/empty.mp4", "");
    for (const char* name : {"empty.mp4", "folder.mp4"}) {
        auto a = invoke("sync_video_effect", {{"settingsFolder", dir}, {"videoName", name}});
        ASSERT_TRUE(a.reply.ok) << a.reply.body;
        EXPECT_EQ(a.reply.body, Json(dir + "/effects/" + name).dump());
    }
    EXPECT_TRUE(server.log().empty());
}

TEST_F(ContentTest, EffectFailuresLeaveNoFile) {
    // 404 and 500 pages are not videos, and a broken redirect leaves nothing either.
    server.route("/assets/effects/broken.mp4", Route::ok("oops", 500));
    // The route leads back to itself, so the call can end only when the client gives up following
    // redirects.
    server.route("/assets/effects/loop.mp4", Route::redirect("/assets/effects/loop.mp4"));
    struct Case {
        const char* name;
        const char* text;
    };
    // A null text leaves the message unchecked; for the redirect loop just the failure matters.
    const Case cases[] = {{"missing.mp4", "HTTP status 404"}, {"broken.mp4", "HTTP status 500"}, {"loop.mp4", nullptr}};
    for (const auto& c : cases) {
        auto a = invoke("sync_video_effect", {{"settingsFolder", dir}, {"videoName", c.name}});
        EXPECT_FALSE(a.reply.ok) << c.name;
        if (c.text) {
            EXPECT_EQ(a.reply.body, c.text);
        }
    }
    // entries throws on a missing folder, so this also requires effects to exist: the failures
    // leave the folder but nothing in it.
    EXPECT_TRUE(entries(dir + "/effects").empty());

    // The settings folder cannot be made: the system's text.
    write_text(dir + "/file", "x");
    // The settings path is a regular file, so no folder can be made below it; 20 is ENOTDIR on
    // Linux.
    auto a = invoke("sync_video_effect", {{"settingsFolder", dir + "/file"}, {"videoName", "a.mp4"}});
    EXPECT_FALSE(a.reply.ok);
    EXPECT_EQ(a.reply.body, "Not a directory (os error 20)");
}

TEST_F(ContentTest, EffectNamesThatAreNotPlainFileNamesAreRefused) {
    // The page reads the file where it builds the path itself, so the name cannot be narrowed
    // to its base name; nothing is requested or written, inside the settings folder or out.
    std::string settings = dir + "/a/settings";
    fs::create_directories(settings);
    // The escaping targets are served on purpose, both with their dots and resolved, because a
    // client may normalise the path before sending it. A name that slipped through would then
    // download a real file instead of hiding behind a 404.
    server.route("/assets/effects/../../escaped.mp4", Route::ok("escaped"));
    server.route("/escaped.mp4", Route::ok("escaped"));
    // Covers both separators, the dot names, the empty name and an absolute path. The reply
    // repeats the name unchanged, so for the empty one it ends right after the colon and space.
    for (const char* name : {"../../escaped.mp4", "../escaped.mp4", "..", ".", "", "sub/x.mp4", "sub\\x.mp4", "/tmp/x.mp4"}) {
        auto a = invoke("sync_video_effect", {{"settingsFolder", settings}, {"videoName", name}});
        EXPECT_FALSE(a.reply.ok) << name;
        EXPECT_EQ(a.reply.body, std::string("Invalid effect name: ") + name);
    }
    EXPECT_TRUE(server.log().empty());
    // Two levels up from settings is the temporary folder, and two levels up from settings/effects
    // is a, so both places are checked. The empty listing below also rules out an effects folder
    // made for a refused name.
    EXPECT_FALSE(fs::exists(dir + "/escaped.mp4"));
    EXPECT_FALSE(fs::exists(dir + "/a/escaped.mp4"));
    EXPECT_EQ(entries(settings), std::vector<std::string>{});
}

TEST_F(ContentTest, ConcurrentEffectCallsMakeOneDownloadAndAllSeeTheWholeFile) {
    // 2 << 20 is 2,097,152 bytes, enough that a file still being written could be caught at a
    // smaller size.
    std::string body(2 << 20, 'v');
    Route slow = Route::ok(body);
    // Holds the first download open for 300 ms so that the other calls arrive while it is pending.
    // Without the delay, late calls might simply find the finished file and prove nothing about
    // sharing.
    slow.delay = std::chrono::milliseconds(300);
    server.route("/assets/effects/grain_and_dust.mp4", slow);
    std::vector<std::future<trimlark::testing::Answer>> calls;
    for (int i = 0; i < 30; ++i) {
        // launch::async is needed: the default policy may put the work off until get, and the
        // calls would then run one after another.
        calls.push_back(std::async(std::launch::async, [&] {
            auto a = invoke("sync_video_effect", {{"settingsFolder", dir}, {"videoName", "grain_and_dust.mp4"}});
            // A success means the whole file is there, never a part of it.
            if (a.reply.ok) {
                // Measured inside the thread, right after its own call returns. A check after the
                // loop would miss a reply that came before the file was complete.
                EXPECT_EQ(fs::file_size(dir + "/effects/grain_and_dust.mp4"), body.size());
            }
            return a;
        }));
    }
    for (auto& c : calls) {
        auto a = c.get();
        EXPECT_TRUE(a.reply.ok) << a.reply.body;
    }
    EXPECT_EQ(server.count("/assets/effects/grain_and_dust.mp4"), 1u);
    EXPECT_EQ(entries(dir + "/effects"), std::vector<std::string>{"grain_and_dust.mp4"});
}

} // namespace
