// The user's font folder: listing and opening it in the file manager.
#include "online/https_fixture.hpp"
#include "support/invoke.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using trimlark::Json;
using trimlark::testing::invoke;
using trimlark::testing::read_text;
using trimlark::testing::write_text;

namespace {

// Checks listing a font folder and opening it in the file manager, using real files in a temporary
// folder and no server. For opening, a small xdg-open script is put first on PATH, so the command
// starts it instead of a desktop program. PATH belongs to the whole process, so use_path saves the
// old value and TearDown puts it back.
class FontsTest : public ::testing::Test {
protected:
    void SetUp() override { dir = trimlark::testing::make_temp_dir(); }
    void TearDown() override {
        if (!old_path.empty()) ::setenv("PATH", old_path.c_str(), 1);
        fs::remove_all(dir);
    }
    // Meant for one call in a test: a second would save the already replaced value, and TearDown
    // would then restore that one.
    void use_path(const std::string& path) {
        old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", path.c_str(), 1);
    }
    std::string dir, old_path;
};

TEST_F(FontsTest, ListsEntriesWhoseNameEndsInTtfOrOtf) {
    std::string fonts = dir + "/fonts";
    // A folder with a font ending is listed like a file, since the name alone decides.
    fs::create_directories(fonts + "/e.ttf");
    fs::create_directories(fonts + "/sub");
    // Case is ignored, so A.TTF counts. A bare ".ttf" has no name before its ending and is left
    // out, as is d.ttf.bak, whose last ending differs. sub/f.ttf shows that the listing does not
    // descend.
    for (const char* name : {"A.TTF", "b.otf", "c.woff", ".ttf", "d.ttf.bak", "noext", "g.", "sub/f.ttf"})
        write_text(fonts + "/" + name, "x");
    auto a = invoke("list_fonts", {{"fontsPath", fonts}});
    ASSERT_TRUE(a.reply.ok) << a.reply.body;
    auto list = Json::parse(a.reply.body).get<std::vector<std::string>>();
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list, (std::vector<std::string>{fonts + "/A.TTF", fonts + "/b.otf", fonts + "/e.ttf"}));

    // A trailing separator gives no doubled one.
    a = invoke("list_fonts", {{"fontsPath", fonts + "/sub/"}});
    EXPECT_EQ(a.reply.body, Json::array({fonts + "/sub/f.ttf"}).dump());
}

TEST_F(FontsTest, MissingFolderIsEmptyAndAFileIsAnError) {
    auto a = invoke("list_fonts", {{"fontsPath", dir + "/none"}});
    EXPECT_TRUE(a.reply.ok);
    EXPECT_EQ(a.reply.body, "[]");
    write_text(dir + "/file", "x");
    a = invoke("list_fonts", {{"fontsPath", dir + "/file"}});
    EXPECT_FALSE(a.reply.ok);
    EXPECT_EQ(a.reply.body, "Not a directory (os error 20)");
}

TEST_F(FontsTest, OpenFolderCreatesItAndStartsTheFileManager) {
    std::string tools = dir + "/tools";
    fs::create_directories(tools);
    // The script writes a temporary file and renames it to this name, so once the log exists it is
    // complete.
    std::string log = dir + "/opened";
    // The script waits for this file for at most 500 rounds of 0.02 s, about ten seconds, so it
    // ends even if the test stops early.
    std::string go = dir + "/go";
    // Holds until the test lets it go, so an answer that waited for it would come too late.
    write_text(tools + "/xdg-open", "#!/bin/sh\ni=0\nwhile [ ! -e '" + go + "' ] && [ $i -lt 500 ]; do sleep 0.02; i=$((i+1)); done\n"
                                    "printf '%s\\n' \"$#\" \"$1\" > '" + log + ".tmp'\nmv '" + log + ".tmp' '" + log + "'\n");
    fs::permissions(tools + "/xdg-open", fs::perms::owner_all);
    // tools comes first so that its xdg-open is found; the system folders stay because the script
    // calls sleep and mv.
    use_path(tools + ":/usr/bin:/bin");

    std::string settings = dir + "/settings";
    auto a = invoke("open_font_folder", {{"path", settings}});
    ASSERT_TRUE(a.reply.ok) << a.reply.body;
    EXPECT_EQ(a.reply.body, "null");
    EXPECT_FALSE(fs::exists(log)); // answered while the file manager still runs
    EXPECT_TRUE(fs::is_directory(settings + "/fonts"));
    write_text(go, "");
    // Allows up to 100 rounds of 20 ms, two seconds, for the released script to write its log.
    for (int i = 0; i < 100 && !fs::exists(log); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The first line is the argument count: the folder arrived as one argument.
    EXPECT_EQ(read_text(log), "1\n" + settings + "/fonts\n");
}

TEST_F(FontsTest, OpenFolderWithoutAFileManagerGivesTheSystemText) {
    fs::create_directories(dir + "/empty");
    // With one empty folder on PATH, the reply's "No such file" is about the program; the fonts
    // folder is made all the same.
    use_path(dir + "/empty");
    auto a = invoke("open_font_folder", {{"path", dir}});
    EXPECT_FALSE(a.reply.ok);
    EXPECT_EQ(a.reply.body, "No such file or directory (os error 2)");
    EXPECT_TRUE(fs::is_directory(dir + "/fonts"));

    write_text(dir + "/file", "x");
    // There is still no file manager, yet the error is 20 and not 2, so the folder is dealt with
    // before the program is started.
    a = invoke("open_font_folder", {{"path", dir + "/file"}});
    EXPECT_EQ(a.reply.body, "Not a directory (os error 20)");
}

} // namespace
