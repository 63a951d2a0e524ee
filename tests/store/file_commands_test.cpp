/*
 * Runs the file commands by name with JSON arguments and checks both the reply and what is left on
 * disk. Replies are compared as text, "OK" with a JSON value or "ERR" with a message, so the
 * wording is part of what is tested. Each test builds its tree under root, names paths with at,
 * runs a command and then reads the files back. Several tests go on from the state their earlier
 * commands left, so the order of steps within a test matters.
 */
#include "store_support.hpp"

#include <sys/stat.h>

using namespace trimlark;
using namespace trimlark::store_testing;

namespace {

class FileCommands : public TempDir {};

TEST_F(FileCommands, DeleteFileRemovesFilesOnly) {
    write_file(root / "f", "x");
    fs::create_directory(root / "d");
    // The folder has to survive the refusal, which the next line confirms; the same goes for the
    // file with the NUL path further down.
    EXPECT_EQ(run("delete_file", {{"path", at("d")}}), "ERR The provided path is not a file");
    EXPECT_TRUE(fs::is_directory(root / "d"));
    EXPECT_EQ(run("delete_file", {{"path", at("missing")}}), "ERR File path not found");
    EXPECT_EQ(run("delete_file", {{"path", at("f")}}), "OK null");
    EXPECT_FALSE(fs::exists(root / "f"));
    // A path cut short at a NUL would name another file.
    write_file(root / "g", "x");
    EXPECT_EQ(run("delete_file", {{"path", at("g") + std::string("\0x", 2)}}), "ERR File path not found");
    EXPECT_TRUE(fs::exists(root / "g"));
}

TEST_F(FileCommands, RenameReplacesAndReportsTheSystemText) {
    write_file(root / "a", "A");
    write_file(root / "b", "B");
    EXPECT_EQ(run("rename_file", {{"oldPath", at("a")}, {"newPath", at("b")}}), "OK null");
    EXPECT_EQ(read_file(root / "b"), "A");
    // The first rename already took "a" away, so the source is now missing and the system's own
    // text comes back.
    EXPECT_EQ(run("rename_file", {{"oldPath", at("a")}, {"newPath", at("c")}}), "ERR No such file or directory (os error 2)");
    fs::create_directory(root / "dir");
    EXPECT_EQ(run("rename_file", {{"oldPath", at("dir")}, {"newPath", at("dir2")}}), "OK null");
    EXPECT_TRUE(fs::is_directory(root / "dir2"));
    // The length of 1 is needed to append the NUL; a bare literal would add nothing.
    EXPECT_EQ(run("rename_file", {{"oldPath", at("b")}, {"newPath", at("c") + std::string("\0", 1)}}),
              "ERR file name contained an unexpected NUL byte");
}

TEST_F(FileCommands, CopyReplacesCountsBytesAndNeverTruncatesItself) {
    write_file(root / "src", "hello");
    // The old text is longer than the new, so a copy that failed to cut the file would leave a
    // visible tail.
    write_file(root / "dst", "old content that is longer");
    // The execute bit is set to show that a copy carries the source's permissions over to a file
    // that already exists.
    fs::permissions(root / "src", fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec);
    EXPECT_EQ(run("copy_file", {{"source", at("src")}, {"destination", at("dst")}}), ok_text("Successfully copied 5 bytes"));
    EXPECT_EQ(read_file(root / "dst"), "hello");
    EXPECT_TRUE((fs::status(root / "dst").permissions() & fs::perms::owner_exec) != fs::perms::none);
    write_file(root / "empty", "");
    EXPECT_EQ(run("copy_file", {{"source", at("empty")}, {"destination", at("e2")}}), ok_text("Successfully copied 0 bytes"));
    EXPECT_EQ(run("copy_file", {{"source", at("nope")}, {"destination", at("x")}}), "ERR Source file not found");
    EXPECT_EQ(run("copy_file", {{"source", at("src")}, {"destination", at("no/dir/x")}}), "ERR Copy failed: No such file or directory (os error 2)");
    // Onto itself, also through another spelling of the same path.
    EXPECT_EQ(run("copy_file", {{"source", at("src")}, {"destination", at("src")}}), "ERR Copy failed: File exists (os error 17)");
    // The two paths differ as text but name the same file, so comparing strings would miss the
    // match, and opening the destination for writing would empty the source.
    EXPECT_EQ(run("copy_file", {{"source", at("src")}, {"destination", at(".//src")}}), "ERR Copy failed: File exists (os error 17)");
    EXPECT_EQ(read_file(root / "src"), "hello");
    fs::create_directory(root / "folder");
    auto folder = run("copy_file", {{"source", at("folder")}, {"destination", at("y")}});
    // Only the prefix, 16 characters long, and the presence of a system error number are checked;
    // which error a folder gives is left open.
    EXPECT_EQ(folder.substr(0, 16), "ERR Copy failed:") << folder;
    EXPECT_NE(folder.find("(os error "), std::string::npos) << folder;
}

TEST_F(FileCommands, MoveFileRenames) {
    write_file(root / "a", "A");
    write_file(root / "b", "B");
    EXPECT_EQ(run("move_file", {{"source", at("a")}, {"destination", at("b")}}), ok_text("File transferred successfully"));
    EXPECT_EQ(read_file(root / "b"), "A");
    // "a" was moved away just above, so the repeat finds no source, and "b" keeps its content.
    EXPECT_EQ(run("move_file", {{"source", at("a")}, {"destination", at("b")}}), "ERR Source file does not exist");
    EXPECT_EQ(run("move_file", {{"source", at("b")}, {"destination", at("none/b")}}),
              "ERR Failed to transfer file: No such file or directory (os error 2)");
}

TEST_F(FileCommands, ListAssetsNamesRegularFilesOfVideos) {
    // The project does not exist yet: that gives an empty list and not an error, as does a plain
    // file in its place at the end.
    EXPECT_EQ(run("list_assets", {{"projectPath", at("P")}}), "OK []");
    fs::create_directories(root / "P/videos/sub");
    write_file(root / "P/videos/a.mp4", "");
    write_file(root / "P/videos/b.mp3", "");
    // A link to a regular file is listed like a file, while the folder "sub" is left out.
    fs::create_symlink(root / "P/videos/a.mp4", root / "P/videos/link.mp4");
    auto a = trimlark::testing::invoke("list_assets", {{"projectPath", at("P") + "/"}});
    ASSERT_TRUE(a.reply.ok);
    auto names = Json::parse(a.reply.body).get<std::vector<std::string>>();
    // Folder listings come in no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.mp4", "b.mp3", "link.mp4"}));
    write_file(root / "file", "");
    EXPECT_EQ(run("list_assets", {{"projectPath", at("file")}}), "OK []");
}

TEST_F(FileCommands, ImportAssetCopiesIntoVideos) {
    fs::create_directories(root / "P/videos");
    write_file(root / "clip.mp4", "data");
    std::string target = at("P") + "/videos/clip.mp4";
    EXPECT_EQ(run("import_asset", {{"projectPath", at("P")}, {"filePath", at("clip.mp4")}}), ok_text(target));
    write_file(root / "clip.mp4", "new data");
    // A second import under the same name replaces the first copy and does not pick a new name.
    EXPECT_EQ(run("import_asset", {{"projectPath", at("P")}, {"filePath", at("clip.mp4")}}), ok_text(target));
    EXPECT_EQ(read_file(target), "new data");
    // A file picked from the project's own media is left whole.
    EXPECT_EQ(run("import_asset", {{"projectPath", at("P")}, {"filePath", target}}), "ERR File exists (os error 17)");
    EXPECT_EQ(read_file(target), "new data");

    // None of these ends in a usable file name, so there is nothing to name the copy after.
    for (const char* bad : {"", "/", "a/..", "..", "."})
        EXPECT_EQ(run("import_asset", {{"projectPath", at("P")}, {"filePath", bad}}), "ERR Invalid file name") << bad;
    // A folder path: its name is used, then the copy fails.
    fs::create_directory(root / "folder");
    auto r = run("import_asset", {{"projectPath", at("P")}, {"filePath", at("folder") + "/"}});
    EXPECT_EQ(r.substr(0, 4), "ERR ");
    EXPECT_NE(r.find("(os error"), std::string::npos) << r;
    // videos is not made again.
    fs::remove_all(root / "P/videos");
    // The target folder is missing, so the import fails with the system's text even though the
    // source exists.
    EXPECT_EQ(run("import_asset", {{"projectPath", at("P")}, {"filePath", at("clip.mp4")}}), "ERR No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(root / "P/videos"));
}

TEST_F(FileCommands, TransferFolderContentMovesEverything) {
    fs::create_directories(root / "old/A/videos");
    fs::create_directories(root / "old/B");
    write_file(root / "old/A/videos/v.mp4", "video");
    write_file(root / "old/A/projectConfig.json", "{}");
    write_file(root / "old/B/main1.project", "snap");
    write_file(root / "old/f", "file");
    // Neither "deep" nor "deep/new" exists yet, so the command has to make both levels.
    EXPECT_EQ(run("transfer_folder_content", {{"oldPath", at("old")}, {"newPath", at("deep/new")}}), "OK null");
    EXPECT_EQ(read_file(root / "deep/new/A/videos/v.mp4"), "video");
    EXPECT_EQ(read_file(root / "deep/new/A/projectConfig.json"), "{}");
    EXPECT_EQ(read_file(root / "deep/new/B/main1.project"), "snap");
    EXPECT_EQ(read_file(root / "deep/new/f"), "file");
    // Only the content moves; the old folder itself stays behind, empty.
    EXPECT_TRUE(fs::is_directory(root / "old"));
    EXPECT_TRUE(fs::is_empty(root / "old"));
}

TEST_F(FileCommands, TransferFolderContentMergesAndStopsAtAClash) {
    fs::create_directories(root / "old/A/sub");
    write_file(root / "old/A/sub/one", "1");
    write_file(root / "old/A/two", "2");
    write_file(root / "old/top", "new top");
    // "A/sub" exists on both sides, so the merge has to go down two levels and cannot simply
    // rename "A".
    fs::create_directories(root / "new/A/sub");
    write_file(root / "new/A/keep", "k");
    write_file(root / "new/top", "old top");
    // A top-level file replaces; a merged folder keeps what was there.
    EXPECT_EQ(run("transfer_folder_content", {{"oldPath", at("old")}, {"newPath", at("new")}}), "OK null");
    EXPECT_EQ(read_file(root / "new/top"), "new top");
    EXPECT_EQ(read_file(root / "new/A/sub/one"), "1");
    EXPECT_EQ(read_file(root / "new/A/keep"), "k");
    EXPECT_FALSE(fs::exists(root / "old/A"));

    // "new/A/two" is there from the first transfer, so this file now clashes inside a merged
    // folder. Unlike a top-level file it does not replace.
    fs::create_directories(root / "old/A");
    write_file(root / "old/A/two", "again");
    auto r = run("transfer_folder_content", {{"oldPath", at("old")}, {"newPath", at("new")}});
    // The fixed prefix is 35 characters long, counting its final space; the reason after it is not
    // checked.
    EXPECT_EQ(r.substr(0, 35), "ERR Error in moving the directory: ") << r;
    // Both copies must be whole after the stop: the destination keeps "2" and the source keeps
    // "again".
    EXPECT_EQ(read_file(root / "new/A/two"), "2");
    EXPECT_EQ(read_file(root / "old/A/two"), "again");
}

TEST_F(FileCommands, TransferFolderContentEdgeCases) {
    // A missing source counts as nothing to move, and the destination is not made either.
    EXPECT_EQ(run("transfer_folder_content", {{"oldPath", at("missing")}, {"newPath", at("n")}}), "OK null");
    EXPECT_FALSE(fs::exists(root / "n"));
    // Into a folder inside itself: refused before anything moves.
    fs::create_directories(root / "ws/P");
    write_file(root / "ws/P/projectConfig.json", "{}");
    // Covers a folder inside, the folder itself, the same with a trailing slash, and a path with
    // dots. "ws/./x/../P/y" comes down to "ws/P/y" although "x" does not exist, so the dots must
    // be worked out without relying on the disk.
    for (const std::string& dest : {at("ws/P/project_trimlark"), at("ws"), at("ws/"), at("ws/./x/../P/y")}) {
        EXPECT_EQ(run("transfer_folder_content", {{"oldPath", at("ws")}, {"newPath", dest}}),
                  "ERR Error in moving the directory: the destination is inside the folder being moved")
            << dest;
    }
    EXPECT_EQ(read_file(root / "ws/P/projectConfig.json"), "{}");
    EXPECT_FALSE(fs::exists(root / "ws/P/project_trimlark"));
    // A folder beside it whose name only starts the same is fine.
    EXPECT_EQ(run("transfer_folder_content", {{"oldPath", at("ws")}, {"newPath", at("ws2")}}), "OK null");
    EXPECT_EQ(read_file(root / "ws2/P/projectConfig.json"), "{}");
    // A link inside a moved folder moves as a link; what it points to stays.
    fs::create_directories(root / "outside");
    write_file(root / "outside/keep", "k");
    fs::create_directories(root / "s/A");
    fs::create_directory_symlink(root / "outside", root / "s/A/link");
    // "A" is made on the target side too, so the folders are merged and the link is met as an
    // entry of its own, where following it would move the outside files.
    fs::create_directories(root / "t/A");
    EXPECT_EQ(run("transfer_folder_content", {{"oldPath", at("s")}, {"newPath", at("t")}}), "OK null");
    EXPECT_TRUE(fs::is_symlink(root / "t/A/link"));
    EXPECT_EQ(read_file(root / "outside/keep"), "k");
    // The destination cannot be made.
    write_file(root / "blocker", "");
    fs::create_directories(root / "src2");
    // "blocker" is a regular file, so no folder can be made below it. The source is empty, which
    // shows that the destination is made even when there is nothing to move.
    EXPECT_EQ(run("transfer_folder_content", {{"oldPath", at("src2")}, {"newPath", at("blocker/x")}}), "ERR Not a directory (os error 20)");
}

} // namespace
