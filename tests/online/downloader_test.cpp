// The video downloader: fetching yt-dlp from a loopback release, its runs, the update rule.
#include "online/https_fixture.hpp"
#include "support/invoke.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;
using trimlark::Json;
using trimlark::testing::HttpsServer;
using trimlark::testing::invoke;
using trimlark::testing::read_text;
using trimlark::testing::Route;
using trimlark::testing::write_text;

namespace {

// Stands in for the release: logs each run's arguments (one a line, then "--end--") in
// bin/calls.log and acts on the address after "--".
const char* const kFakeYtdlp = R"SH(#!/bin/sh
bin=$(dirname "$0")
for a in "$@"; do printf '%s\n' "$a" >> "$bin/calls.log"; done
echo "--end--" >> "$bin/calls.log"
pwd > "$bin/cwd"
if [ "$1" = "-U" ]; then
  if [ -e "$bin/fail-update" ]; then echo "update failed" >&2; exit 1; fi
  touch "$bin/updated"; exit 0
fi
url=""; out=""; prev=""; after=0
for a in "$@"; do
  if [ $after = 1 ]; then url="$a"; fi
  [ "$a" = "--" ] && after=1
  [ "$prev" = "-o" ] && out="$a"
  prev="$a"
done
made() { printf 'video' > "$(printf '%s' "$out" | sed 's/%(title)s/Test Title/; s/%(ext)s/mp4/')"; exit 0; }
case "$url" in
  ok) made ;;
  needs-update) [ -e "$bin/updated" ] && made; echo "ERROR: HTTP Error 403: Forbidden" >&2; exit 1 ;;
  always-403) [ -e "$bin/updated" ] && { echo "ERROR: still failing after update" >&2; exit 1; }
              echo "ERROR: HTTP Error 403: Forbidden" >&2; exit 1 ;;
  signin-lower) echo "ERROR: sign in to confirm you are not a bot" >&2; exit 1 ;;
  *) echo "ERROR: unsupported address: $url" >&2; exit 1 ;;
esac
)SH";

// Gives lower-case hex, two digits a byte, so 64 characters for SHA-256, which is the form the
// checksum list uses. b holds two digits and the terminating zero.
std::string sha256(const std::string& bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
    std::string hex;
    char b[3];
    for (unsigned i = 0; i < len; ++i) {
        std::snprintf(b, sizeof b, "%02x", md[i]);
        hex += b;
    }
    return hex;
}

// Equals the default release path in use_test_servers plus a slash, so file names can be appended
// directly. If one changes, the other has to follow, or the requests miss these routes.
const std::string kLatest = "/yt-dlp/yt-dlp/releases/latest/download/";
const std::string kTagged = "/yt-dlp/yt-dlp/releases/download/2099.01.01/";

// Starts from a release that works, with redirects, program and matching checksum, so a test
// changes just the part it wants to fail. The program is a shell script: the address picks its
// behaviour, for example "ok" writes a video and "needs-update" fails until a -U run has left the
// updated marker. The script appends its arguments to bin/calls.log, which runs() turns back into
// lists. Log and markers live in bin, so removing settings resets the script.
class DownloaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        trimlark::testing::use_test_servers(server);
        dir = trimlark::testing::make_temp_dir();
        project = dir + "/project";
        settings = dir + "/settings";
        bin = settings + "/bin";
        // bin is left out on purpose: the program counts as missing unless a test calls
        // install_fake.
        fs::create_directories(project);
        // "latest" answers with a redirect to the tagged release, as the real host does.
        server.route(kLatest + "yt-dlp_linux", Route::redirect(kTagged + "yt-dlp_linux"));
        server.route(kLatest + "SHA2-256SUMS", Route::redirect(kTagged + "SHA2-256SUMS"));
        server.route(kTagged + "yt-dlp_linux", Route::ok(kFakeYtdlp));
        // Computed from the script itself, so the script can be edited without updating a stored
        // checksum.
        sums(sha256(kFakeYtdlp));
    }
    void TearDown() override { fs::remove_all(dir); }

    // Puts the wanted line between two others, so the checksum has to be picked by file name;
    // taking the first or last line would give 64 zeros or 64 ones.
    void sums(const std::string& linux_sum) {
        server.route(kTagged + "SHA2-256SUMS", Route::ok(std::string(64, '0') + "  yt-dlp.exe\n" + linux_sum +
                                                         "  yt-dlp_linux\n" + std::string(64, '1') + "  yt-dlp_macos\n"));
    }
    // Puts the program where the command looks for it, with the execute bit set, so nothing has to
    // be fetched.
    void install_fake() {
        fs::create_directories(bin);
        write_text(bin + "/yt-dlp", kFakeYtdlp);
        fs::permissions(bin + "/yt-dlp", fs::perms::owner_all);
    }
    trimlark::Reply download(const std::string& url) {
        return invoke("download_youtube_video", {{"projectPath", project}, {"settingsFolder", settings}, {"url", url}}).reply;
    }
    // Each run's arguments.
    std::vector<std::vector<std::string>> runs() {
        std::vector<std::vector<std::string>> out(1);
        std::istringstream in(read_text(bin + "/calls.log"));
        for (std::string line; std::getline(in, line);) {
            if (line == "--end--") out.emplace_back();
            else out.back().push_back(line);
        }
        out.pop_back();
        return out;
    }
    // A missing bin folder gives an empty list, so "nothing was written" holds whether or not the
    // folder was made.
    std::vector<std::string> bin_entries() {
        std::vector<std::string> names;
        if (fs::exists(bin))
            for (const auto& e : fs::directory_iterator(bin)) names.push_back(e.path().filename().string());
        return names;
    }

    HttpsServer server;
    std::string dir, project, settings, bin;
};

TEST_F(DownloaderTest, FetchesCheckedProgramThenDownloadsIntoVideos) {
    ::testing::internal::CaptureStdout();
    auto r = download("ok");
    std::string console = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_EQ(r.body, "\"Download completed successfully\"");
    EXPECT_NE(console.find("Binary not found. Starting download of official yt-dlp...\n"), std::string::npos);
    EXPECT_NE(console.find("yt-dlp download completed successfully.\n"), std::string::npos);

    EXPECT_EQ(read_text(project + "/videos/Test Title.mp4"), "video");
    struct stat st;
    ASSERT_EQ(::stat((bin + "/yt-dlp").c_str(), &st), 0);
    // The mask strips the file type bits from st_mode and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(read_text(bin + "/yt-dlp"), kFakeYtdlp);
    // Runs inside the project's videos folder.
    EXPECT_EQ(fs::canonical(read_text(bin + "/cwd").substr(0, read_text(bin + "/cwd").size() - 1)),
              fs::canonical(project + "/videos"));
    for (const auto& req : server.log()) EXPECT_FALSE(req.has_user_agent) << req.target;
    // Counted at the tagged address, after the redirect, so the program and its checksum list are
    // each fetched once.
    EXPECT_EQ(server.count(kTagged + "yt-dlp_linux"), 1u);
    EXPECT_EQ(server.count(kTagged + "SHA2-256SUMS"), 1u);

    auto all = runs();
    ASSERT_EQ(all.size(), 1u);
    // The address comes last, after "--". The output template holds no folder, since the program
    // already runs inside videos.
    EXPECT_EQ(all[0], (std::vector<std::string>{
                          "--prefer-free-formats", "--add-header",
                          "User-Agent:Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36",
                          "-f", "bestvideo[height<=1080][ext=mp4]+bestaudio[ext=m4a]/bestvideo[height<=1080]+bestaudio/best[height<=1080]/best",
                          "--merge-output-format", "mp4", "-o", "%(title)s.%(ext)s", "--", "ok"}));
}

TEST_F(DownloaderTest, PresentProgramIsUsedWithoutAnyRequest) {
    install_fake();
    // An address that starts with a dash would be read as an option without the "--" before it.
    // The script's default branch repeats it on stderr, which reaches the reply with its newline.
    auto r = download("-x");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, "yt-dlp error: ERROR: unsupported address: -x\n");
    EXPECT_TRUE(server.log().empty());
    auto all = runs();
    ASSERT_EQ(all.size(), 1u);
    ASSERT_GE(all[0].size(), 2u);
    EXPECT_EQ(all[0][all[0].size() - 2], "--");
    EXPECT_EQ(all[0].back(), "-x");
}

TEST_F(DownloaderTest, UpdateRule) {
    struct Case {
        const char* url;
        bool fail_update;
        bool ok;
        std::string answer;
        size_t runs;
    };
    // The number of runs shows the path taken. A 403 leads to a first try, -U and a second try, so
    // three; a failed update stops after two. The lower-case sign-in text starts no update and
    // leaves one run.
    const Case cases[] = {
        {"needs-update", false, true, "\"Download successful after core update\"", 3},
        {"signin-lower", false, false, "yt-dlp error: ERROR: sign in to confirm you are not a bot\n", 1},
        {"needs-update", true, false, "Erro interno no update: update failed\n", 2},
        {"always-403", false, false, "Falha persistente após update: ERROR: still failing after update\n", 3},
    };
    for (const auto& c : cases) {
        // Clears the log and both markers. Otherwise the updated marker from the first case would
        // let the third one succeed at once.
        fs::remove_all(settings);
        install_fake();
        if (c.fail_update) write_text(bin + "/fail-update", "");
        ::testing::internal::CaptureStdout();
        auto r = download(c.url);
        std::string console = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(r.ok, c.ok) << c.url;
        EXPECT_EQ(r.body, c.answer) << c.url;
        auto all = runs();
        ASSERT_EQ(all.size(), c.runs) << c.url;
        if (c.runs > 1) {
            EXPECT_EQ(all[1], std::vector<std::string>{"-U"});
            EXPECT_NE(console.find("Iniciando Lazy Update do yt-dlp...\n"), std::string::npos);
        } else {
            EXPECT_EQ(console.find("Iniciando"), std::string::npos);
        }
        if (c.runs > 2) {
            // The retry repeats the first run exactly, options and address alike.
            EXPECT_EQ(all[2], all[0]);
        }
    }
}

TEST_F(DownloaderTest, BadReleasesWriteNothing) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string answer;
    };
    // Has no route, so a redirect to it ends in the server's 404.
    std::string missing = kTagged + "nothing";
    // In the checksum cases the program itself downloads well: one list holds a well-formed sum of
    // other bytes, the next has no line for yt-dlp_linux.
    const Case cases[] = {
        {"404", [&] { server.route(kLatest + "yt-dlp_linux", Route::redirect(missing)); },
         "Failed to download binary: HTTP status 404"},
        {"wrong checksum", [&] { sums(sha256("something else")); },
         "Failed to download binary: checksum mismatch for yt-dlp_linux"},
        {"no checksum line", [&] { server.route(kTagged + "SHA2-256SUMS", Route::ok("abc  yt-dlp.exe\n")); },
         "Failed to download binary: no published checksum for yt-dlp_linux"},
        {"no sums file", [&] { server.route(kLatest + "SHA2-256SUMS", Route::redirect(missing)); },
         "Failed to download binary: SHA2-256SUMS HTTP status 404"},
    };
    for (const auto& c : cases) {
        // Called by hand to get a new folder and working routes for each case. TearDown comes
        // first because SetUp overwrites dir, and the old folder could no longer be removed.
        TearDown();
        SetUp();
        // Has to follow SetUp, which would put the working routes back over the change.
        c.arrange();
        auto r = download("ok");
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(r.body, c.answer) << c.what;
        EXPECT_TRUE(bin_entries().empty()) << c.what; // no program, no temporary left
        // The folder exists although the fetch failed, so making it does not depend on having the
        // program.
        EXPECT_TRUE(fs::is_directory(project + "/videos")) << c.what;
    }

    ::setenv("TRIMLARK_YTDLP_RELEASE_BASE", "https://127.0.0.1:1/x", 1);
    // No HTTP answer arrives at all here, which gives a different prefix from the status and
    // checksum failures above.
    auto r = download("ok");
    EXPECT_EQ(r.body.rfind("Failed to connect to GitHub: ", 0), 0u) << r.body;
    EXPECT_TRUE(bin_entries().empty());
}

TEST_F(DownloaderTest, StartFailuresAndFolderErrors) {
    install_fake();
    // Readable but not executable: the file counts as present, so nothing is fetched and the start
    // itself fails with EACCES, 13.
    fs::permissions(bin + "/yt-dlp", fs::perms::owner_read | fs::perms::owner_write);
    auto r = download("ok");
    EXPECT_EQ(r.body, "Erro ao iniciar yt-dlp: Permission denied (os error 13)");

    write_text(dir + "/file", "x");
    // The program still cannot be started, yet the reply is about the folder, so videos is made
    // before the program runs.
    r = invoke("download_youtube_video", {{"projectPath", dir + "/file"}, {"settingsFolder", settings}, {"url", "ok"}}).reply;
    EXPECT_EQ(r.body, "Not a directory (os error 20)");
}

TEST_F(DownloaderTest, ProjectPathWithShellAndTemplateCharactersIsTakenLiterally) {
    install_fake();
    // A percent sign has a meaning in the output template and $HOME in a shell. The file turns up
    // in this very folder only if the path goes through neither.
    project = dir + "/50% off $HOME";
    fs::create_directories(project);
    auto r = download("ok");
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_EQ(read_text(project + "/videos/Test Title.mp4"), "video");
}

} // namespace
