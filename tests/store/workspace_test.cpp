#include "store_support.hpp"

#include <sys/stat.h>

using namespace trimlark;
using namespace trimlark::store_testing;

namespace {

class Workspace : public TempDir {};

TEST_F(Workspace, InitWorkspaceMakesTheFolderUnlessSomethingIsThere) {
    EXPECT_EQ(run("init_workspace_structure", {{"path", at("a/b/project_trimlark")}}), "OK null");
    EXPECT_TRUE(fs::is_directory(root / "a/b/project_trimlark"));
    write_file(root / "file", "");
    EXPECT_EQ(run("init_workspace_structure", {{"path", at("file")}}), "OK null");
    EXPECT_TRUE(fs::is_regular_file(root / "file"));
    EXPECT_EQ(run("init_workspace_structure", {{"path", at("file/sub")}}), "ERR Not a directory (os error 20)");
}

TEST_F(Workspace, InitSettingsMakesTheFourFolders) {
    std::string s = at("trimlark_settings");
    EXPECT_EQ(run("init_settings_structure", {{"path", s}}), "OK null");
    for (const char* n : {"effects", "transitions", "fonts", "presets"}) EXPECT_TRUE(fs::is_directory(root / "trimlark_settings" / n)) << n;
    write_file(root / "trimlark_settings/effects/e.mp4", "e");
    EXPECT_EQ(run("init_settings_structure", {{"path", s}}), "OK null");
    EXPECT_EQ(read_file(root / "trimlark_settings/effects/e.mp4"), "e");

    fs::create_directory(root / "s2");
    write_file(root / "s2/fonts", "a file");
    EXPECT_EQ(run("init_settings_structure", {{"path", at("s2")}}), "OK null");
    EXPECT_TRUE(fs::is_regular_file(root / "s2/fonts"));
    EXPECT_TRUE(fs::is_directory(root / "s2/presets"));

    // The first failure stops the rest; what was made stays.
    fs::create_directory(root / "s3");
    fs::create_directory(root / "s3/effects");
    fs::permissions(root / "s3", fs::perms::owner_read | fs::perms::owner_exec);
    if (::geteuid() != 0) {
        EXPECT_EQ(run("init_settings_structure", {{"path", at("s3")}}), "ERR Permission denied (os error 13)");
        EXPECT_FALSE(fs::exists(root / "s3/fonts"));
    }
    fs::permissions(root / "s3", fs::perms::owner_all);
}

TEST_F(Workspace, SettingsFileRoundTripsAndIsReplacedWhole) {
    std::string file = at("trimlark_settings.json");
    EXPECT_EQ(run("read_settings_file", {{"path", file}}), "ERR No such file or directory (os error 2)");
    std::string content = "{\n  \"workspace\": \"/home/é\",\n  \"gpu\": true\n}";
    EXPECT_EQ(run("save_settings_file", {{"path", file}, {"content", content}}), "OK null");
    EXPECT_EQ(read_file(file), content);
    EXPECT_EQ(run("read_settings_file", {{"path", file}}), ok_text(content));
    EXPECT_EQ(run("save_settings_file", {{"path", file}, {"content", "{}"}}), "OK null");
    EXPECT_EQ(read_file(file), "{}");
    // Only the settings file is left in the folder: no temporary beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);

    EXPECT_EQ(run("save_settings_file", {{"path", at("missing/trimlark_settings.json")}, {"content", "{}"}}),
              "ERR No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(root / "missing"));
    EXPECT_EQ(run("read_settings_file", {{"path", root.string()}}), "ERR Is a directory (os error 21)");
    write_file(root / "bad.json", "\xff");
    EXPECT_EQ(run("read_settings_file", {{"path", at("bad.json")}}), "ERR stream did not contain valid UTF-8");
}

TEST_F(Workspace, ASavedSettingsFileKeepsItsModeAndItsLink) {
    std::string file = at("real.json");
    write_file(file, "old");
    ::chmod(file.c_str(), 0600);
    fs::create_symlink(file, root / "link.json");
    EXPECT_EQ(run("save_settings_file", {{"path", at("link.json")}, {"content", "new"}}), "OK null");
    EXPECT_TRUE(fs::is_symlink(root / "link.json"));
    EXPECT_EQ(read_file(file), "new");
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

} // namespace

namespace {

// A path cut short at a NUL would name another file: every command refuses it and the
// shorter path is left alone.
TEST_F(Workspace, PathsWithNulAreNeverCutShort) {
    const std::string nul("\0tail", 5);
    write_file(root / "f", "keep");
    const std::pair<const char*, Json> cases[] = {
        {"save_settings_file", {{"path", at("f") + nul}, {"content", "x"}}},
        {"save_project_data", {{"projectPath", at("f") + nul}, {"data", "x"}, {"timestamp", 1u}}},
        {"copy_file", {{"source", at("f")}, {"destination", at("f") + nul}}},
        {"move_file", {{"source", at("f")}, {"destination", at("g") + nul}}},
        {"init_workspace_structure", {{"path", at("w") + nul}}},
        {"create_project_setup", {{"rootPath", at("ws") + nul}, {"projectName", "P"}, {"config", config("P")}}},
        {"transfer_folder_content", {{"oldPath", root.string()}, {"newPath", at("t") + nul}}},
    };
    for (const auto& [name, args] : cases) {
        auto r = run(name, args);
        EXPECT_EQ(r.substr(0, 4), "ERR ") << name << " " << r;
        EXPECT_NE(r.find("file name contained an unexpected NUL byte"), std::string::npos) << name << " " << r;
    }
    EXPECT_EQ(read_file(root / "f"), "keep");
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
    EXPECT_EQ(run("delete_project", {{"path", root.string() + nul}}), "ERR Project folder not found");
    EXPECT_TRUE(fs::exists(root));
}

} // namespace
