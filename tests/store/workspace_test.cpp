/*
 * Tests the commands that create workspace and settings folders and that read and replace the
 * settings file. Calls go through run, and the outcome is checked both in the answer and on disk.
 * Where a save must be killed, the command driver is started as a separate process and watched
 * through the .tmp file it makes. The last test passes paths containing a NUL to a wider set of
 * commands.
 */
#include "store_support.hpp"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

using namespace trimlark;
using namespace trimlark::store_testing;

namespace {

class Workspace : public TempDir {};

// Looks at the folder itself and not below it, so files kept in subfolders do not count.
std::vector<std::string> temporaries_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".tmp") names.push_back(e.path().filename().string());
    return names;
}

// Starts the command driver on one call read from `input`, its outputs dropped.
pid_t start_driver(const std::string& command, const std::string& input) {
    // The redirections are recorded here and carried out in the child, so the test's own streams
    // stay as they are. The caller must wait for the returned process id; 0 means that the start
    // failed.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string program = TRIMLARK_INVOKE, dash = "-";
    char* argv[] = {program.data(), const_cast<char*>(command.c_str()), dash.data(), nullptr};
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : 0;
}

TEST_F(Workspace, InitWorkspaceMakesTheFolderUnlessSomethingIsThere) {
    EXPECT_EQ(run("init_workspace_structure", {{"path", at("a/b/project_trimlark")}}), "OK null");
    EXPECT_TRUE(fs::is_directory(root / "a/b/project_trimlark"));
    write_file(root / "file", "");
    // Something already at the path counts as success, even a file, which is left as it is. A path
    // that runs through a file fails, because no folder can be made below one.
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
    // A file in the place of one of the four folders is passed over, and the others are still
    // made.
    write_file(root / "s2/fonts", "a file");
    EXPECT_EQ(run("init_settings_structure", {{"path", at("s2")}}), "OK null");
    EXPECT_TRUE(fs::is_regular_file(root / "s2/fonts"));
    EXPECT_TRUE(fs::is_directory(root / "s2/presets"));

    // The first failure stops the rest; what was made stays.
    fs::create_directory(root / "s3");
    // effects exists already, so the failure comes from a folder that still has to be made.
    fs::create_directory(root / "s3/effects");
    fs::permissions(root / "s3", fs::perms::owner_read | fs::perms::owner_exec);
    // Root is not held back by permission bits, so the refusal would not happen there.
    if (::geteuid() != 0) {
        EXPECT_EQ(run("init_settings_structure", {{"path", at("s3")}}), "ERR Permission denied (os error 13)");
        EXPECT_FALSE(fs::exists(root / "s3/fonts"));
    }
    // TearDown restores permissions on root alone, and effects cannot be removed from a folder
    // without write permission.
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

    // Unlike the init commands, a save does not create the parent folder.
    EXPECT_EQ(run("save_settings_file", {{"path", at("missing/trimlark_settings.json")}, {"content", "{}"}}),
              "ERR No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(root / "missing"));
    EXPECT_EQ(run("read_settings_file", {{"path", root.string()}}), "ERR Is a directory (os error 21)");
    write_file(root / "bad.json", "\xff");
    EXPECT_EQ(run("read_settings_file", {{"path", at("bad.json")}}), "ERR stream did not contain valid UTF-8");
}

// A host killed while it saves leaves its temporary behind; the next host's first save into
// that folder removes it.
TEST_F(Workspace, TheTemporaryOfAKilledSaveIsRemovedByTheNextHost) {
    std::string file = at("trimlark_settings.json");
    fs::path inputs = root / "inputs";
    fs::create_directory(inputs);
    std::string input = (inputs / "args.json").string();
    // 32 MiB keep the driver writing long enough for the polling below to notice the temporary.
    write_file(input, Json{{"path", file}, {"content", std::string(32 << 20, 'x')}}.dump());

    // Killed as soon as its temporary shows, while the content is still being written.
    for (int attempt = 0; attempt < 5 && temporaries_in(root).empty(); ++attempt) {
        pid_t driver = start_driver("save_settings_file", input);
        ASSERT_NE(driver, 0);
        bool ended = false;
        // ended takes the result of the comparison: with WNOHANG, waitpid gives 0 while the driver
        // runs and its id once it has exited. By then it has been reaped, so it must not be
        // signalled: the id may already belong to another process.
        while (temporaries_in(root).empty() && !(ended = ::waitpid(driver, nullptr, WNOHANG) == driver))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (!ended) {
            ::kill(driver, SIGKILL);
            ::waitpid(driver, nullptr, 0);
        }
    }
    ASSERT_FALSE(temporaries_in(root).empty()) << "no kill landed during a save";

    // The arguments file is reused with short content, and a new driver process acts as the next
    // host.
    write_file(input, Json{{"path", file}, {"content", "{}"}}.dump());
    pid_t next = start_driver("save_settings_file", input);
    int status = 0;
    ASSERT_EQ(::waitpid(next, &status, 0), next);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_file(file), "{}");
    EXPECT_EQ(temporaries_in(root), std::vector<std::string>{});
}

TEST_F(Workspace, ASavedSettingsFileKeepsItsModeAndItsLink) {
    std::string file = at("real.json");
    write_file(file, "old");
    ::chmod(file.c_str(), 0600);
    fs::create_symlink(file, root / "link.json");
    // Renaming a new file onto the link's own path would replace the link and leave real.json with
    // the old text.
    EXPECT_EQ(run("save_settings_file", {{"path", at("link.json")}, {"content", "new"}}), "OK null");
    EXPECT_TRUE(fs::is_symlink(root / "link.json"));
    EXPECT_EQ(read_file(file), "new");
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions that the replacement has to carry
    // over.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

} // namespace

namespace {

// A path cut short at a NUL would name another file: every command refuses it and the
// shorter path is left alone.
TEST_F(Workspace, PathsWithNulAreNeverCutShort) {
    // The explicit length keeps the leading NUL; built from the plain literal, the string would be
    // empty.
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
        // The text is searched for rather than compared whole, so a command may put its own words
        // around it.
        EXPECT_NE(r.find("file name contained an unexpected NUL byte"), std::string::npos) << name << " " << r;
    }
    EXPECT_EQ(read_file(root / "f"), "keep");
    // f is still the sole entry, so none of the shortened names g, w, ws and t was created.
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
    // Cut at the NUL, this path would be root itself, and the whole test folder would be deleted.
    EXPECT_EQ(run("delete_project", {{"path", root.string() + nul}}), "ERR Project folder not found");
    EXPECT_TRUE(fs::exists(root));
}

} // namespace
