/*
 * Runs the project folder commands by name against a workspace on the real disk, then compares
 * both the exact answer text and what is left in the folders. Answers are read as "OK " plus the
 * reply or "ERR " plus the message, so a changed word, quote or number format fails a test. The
 * tests build their state under a workspace path, either with the create command or with plain
 * file calls, and then save, load, list or delete by path. Refused calls are followed by checks
 * that existing files kept their contents.
 */
#include "store_support.hpp"

#include <chrono>
#include <thread>

using namespace trimlark;
using namespace trimlark::store_testing;

namespace {

class ProjectFolders : public TempDir {
protected:
    // This only forms the path and creates nothing, so a test needing the folder beforehand must
    // make it. The tests append "/P" to it and reach the same place as root / "ws".
    std::string ws() const { return at("ws"); }
    // The command's answer with its console lines.
    std::pair<std::string, std::string> run_captured(const std::string& name, const Json& args) {
        ::testing::internal::CaptureStdout();
        // The command has to run between the two capture calls. Fetching the text also ends the
        // capture, so the second half of the pair holds this call's output alone.
        auto answer = run(name, args);
        return {answer, ::testing::internal::GetCapturedStdout()};
    }
};

// Compared byte for byte: two-space indents, this field order, a whole frame rate written as 24.0,
// and no newline after the last brace.
const char* kFileP =
    "{\n  \"name\": \"P\",\n  \"width\": 1920,\n  \"height\": 1080,\n  \"fps\": 24.0,\n  \"backgroundColor\": \"#000000\",\n  \"sampleRate\": 48000\n}";

TEST_F(ProjectFolders, CreateMakesTheFolderItsConfigAndSubfolders) {
    auto [answer, out] = run_captured("create_project_setup", {{"rootPath", ws()}, {"projectName", "P"}, {"config", config("P")}});
    EXPECT_EQ(answer, ok_text(ws() + "/P"));
    EXPECT_EQ(out, "🚀 New project initialized at: \"" + ws() + "/P\"\n");
    EXPECT_EQ(read_file(root / "ws/P/projectConfig.json"), kFileP);
    EXPECT_TRUE(fs::is_directory(root / "ws/P/videos"));
    // These two folders and the configuration are the three entries counted next; a leftover
    // temporary file would make four.
    EXPECT_TRUE(fs::is_directory(root / "ws/P/exports"));
    // No temporary file is left beside the configuration.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "ws/P"), fs::directory_iterator()), 3);

    write_file(root / "ws/P/videos/keep.mp4", "k");
    EXPECT_EQ(run("create_project_setup", {{"rootPath", ws()}, {"projectName", "P"}, {"config", config("Other")}}),
              "ERR A project with this name already exists in this folder.");
    // The refused call carried another name in its configuration, so unchanged bytes show that the
    // refusal came before any write.
    EXPECT_EQ(read_file(root / "ws/P/projectConfig.json"), kFileP);
    // A plain file holding the name blocks a project just as a folder does.
    write_file(root / "ws/F", "");
    EXPECT_EQ(run("create_project_setup", {{"rootPath", ws()}, {"projectName", "F"}, {"config", config("F")}}),
              "ERR A project with this name already exists in this folder.");
    // The name in the configuration is written as given.
    EXPECT_EQ(run("create_project_setup", {{"rootPath", ws() + "/"}, {"projectName", "Q"}, {"config", config("Other name")}}), ok_text(ws() + "/Q"));
    // The folder takes projectName, Q, while the file keeps the configuration's own name. The
    // slash ending rootPath was not doubled in the answer.
    EXPECT_NE(read_file(root / "ws/Q/projectConfig.json").find("\"name\": \"Other name\""), std::string::npos);
}

TEST_F(ProjectFolders, NamesThatLeaveTheWorkspaceAreRefused) {
    fs::create_directories(root / "ws/P");
    const std::string refusal = "ERR Invalid project name: a name cannot contain \"/\", \"\\\" or \"..\"";
    // The pair of dots is refused anywhere in the name, so "x..y" fails too, although it would not
    // climb out of the workspace.
    for (const char* name : {"../escape", "a/b", "a\\b", "..", "x..y"}) {
        EXPECT_EQ(run("create_project_setup", {{"rootPath", ws()}, {"projectName", name}, {"config", config("P")}}), refusal) << name;
        // Save takes the new folder name from the configuration, so the same rule has to hold
        // there. It must refuse before writing, which the missing projectConfig.json below
        // confirms.
        EXPECT_EQ(run("save_project_config", {{"path", ws() + "/P"}, {"config", config(name)}}), refusal) << name;
    }
    // This is where "../escape" would land if it were joined to the workspace path.
    EXPECT_FALSE(fs::exists(root / "escape"));
    EXPECT_FALSE(fs::exists(root / "ws/P/projectConfig.json"));
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "ws"), fs::directory_iterator()), 1);
}

TEST_F(ProjectFolders, SaveRenamesWithTheNameAndAnswersTheNewPath) {
    run("create_project_setup", {{"rootPath", ws()}, {"projectName", "P"}, {"config", config("P")}});
    // The last part of the path is replaced by the configuration's name, so ws/P becomes ws/R and
    // callers must go on with the answered path.
    EXPECT_EQ(run("save_project_config", {{"path", ws() + "/P"}, {"config", config("R", 23.976)}}), ok_text(ws() + "/R"));
    EXPECT_FALSE(fs::exists(root / "ws/P"));
    auto text = read_file(root / "ws/R/projectConfig.json");
    EXPECT_NE(text.find("\"name\": \"R\""), std::string::npos);
    EXPECT_NE(text.find("\"fps\": 23.976,"), std::string::npos);
    // Same name, another spelling: nothing renamed, the formed path answered.
    EXPECT_EQ(run("save_project_config", {{"path", ws() + "//R/"}, {"config", config("R")}}), ok_text(ws() + "/R"));
    // The subfolder made under P is still there, so the folder was moved with its contents.
    EXPECT_TRUE(fs::is_directory(root / "ws/R/videos"));
    // Letter case counts: on this file system the rename goes through.
    EXPECT_EQ(run("save_project_config", {{"path", ws() + "/R"}, {"config", config("r")}}), ok_text(ws() + "/r"));
    EXPECT_TRUE(fs::is_directory(root / "ws/r"));
}

TEST_F(ProjectFolders, SaveOntoAnExistingProjectKeepsBothFolders) {
    run("create_project_setup", {{"rootPath", ws()}, {"projectName", "P"}, {"config", config("P")}});
    run("create_project_setup", {{"rootPath", ws()}, {"projectName", "S"}, {"config", config("S")}});
    // A marker file: replacing or merging S during the rename could lose or change it.
    write_file(root / "ws/S/main1.project", "S's work");
    EXPECT_EQ(run("save_project_config", {{"path", ws() + "/P"}, {"config", config("S")}}), "ERR Already exist a project with this name!");
    EXPECT_EQ(read_file(root / "ws/S/main1.project"), "S's work");
    EXPECT_NE(read_file(root / "ws/S/projectConfig.json").find("\"name\": \"S\""), std::string::npos);
    // The configuration is written before the rename is tried.
    EXPECT_NE(read_file(root / "ws/P/projectConfig.json").find("\"name\": \"S\""), std::string::npos);
    // An empty name targets the workspace itself.
    EXPECT_EQ(run("save_project_config", {{"path", ws() + "/P"}, {"config", config("")}}), "ERR Already exist a project with this name!");
    EXPECT_TRUE(fs::is_directory(root / "ws/P"));
}

TEST_F(ProjectFolders, SaveErrors) {
    // None of these paths has a parent folder to hold the renamed project, and that is reported
    // before any write error.
    for (const char* path : {"", "/", "//"})
        EXPECT_EQ(run("save_project_config", {{"path", path}, {"config", config("P")}}), "ERR Não foi possível encontrar a pasta pai") << path;
    // The name equals the last path part, so no rename is involved. Save does not create a missing
    // folder, and the write itself fails.
    EXPECT_EQ(run("save_project_config", {{"path", ws() + "/missing"}, {"config", config("missing")}}),
              "ERR Erro ao gravar projectConfig.json: No such file or directory (os error 2)");
}

TEST_F(ProjectFolders, LoadAnswersTheCompactRecordAndPrintsItsLines) {
    // The folder is P but the configuration says "Ação": loading goes by path and does not require
    // the two to match. The accents must come back unescaped.
    run("create_project_setup", {{"rootPath", ws()}, {"projectName", "P"}, {"config", config("Ação", 29.97)}});
    auto [answer, out] = run_captured("load_project_config", {{"path", ws() + "/P"}});
    EXPECT_EQ(answer, R"(OK {"name":"Ação","width":1920,"height":1080,"fps":29.97,"backgroundColor":"#000000","sampleRate":48000})");
    EXPECT_EQ(out, "🔍 Tentando ler projeto em: " + ws() + "/P\n✅ Projeto 'Ação' carregado com sucesso!\n");
}

TEST_F(ProjectFolders, LoadFailuresCarryTheirPrefixes) {
    fs::create_directories(root / "ws/Q");
    auto [missing, out] = run_captured("load_project_config", {{"path", ws() + "/Q"}});
    std::string quoted = "\"" + ws() + "/Q/projectConfig.json\"";
    EXPECT_EQ(missing, "ERR Arquivo não encontrado: " + quoted);
    // The console line repeats the answer's message after its mark, path quoting included.
    EXPECT_EQ(out, "🔍 Tentando ler projeto em: " + ws() + "/Q\n❌ Arquivo não encontrado: " + quoted + "\n");

    // The folder's name is Q\"x. In the quoted message the backslash and the quote each gain a
    // backslash, giving Q\\\"x.
    fs::create_directories(root / "ws/Q\\\"x");
    EXPECT_EQ(run("load_project_config", {{"path", ws() + "/Q\\\"x"}}),
              "ERR Arquivo não encontrado: \"" + ws() + "/Q\\\\\\\"x/projectConfig.json\"");

    // A directory in the configuration's place passes the existence check and fails on reading, so
    // it gets the disk prefix instead of the not-found one.
    fs::create_directories(root / "ws/D/projectConfig.json");
    EXPECT_EQ(run("load_project_config", {{"path", ws() + "/D"}}), "ERR Erro de leitura no disco: Is a directory (os error 21)");
    fs::create_directories(root / "ws/U");
    // The byte 0xFF cannot occur in UTF-8. The text is rejected while being read, before JSON
    // parsing, hence the disk prefix again.
    write_file(root / "ws/U/projectConfig.json", "{\"name\":\"\xff\"}");
    EXPECT_EQ(run("load_project_config", {{"path", ws() + "/U"}}), "ERR Erro de leitura no disco: stream did not contain valid UTF-8");
    fs::create_directories(root / "ws/J");
    write_file(root / "ws/J/projectConfig.json", R"({"name":"J","fps":24,"fps":24})");
    // Column 26 is the closing quote of the second "fps" key. The duplicate is reported as soon as
    // it is met, ahead of the fields that are also missing.
    EXPECT_EQ(run("load_project_config", {{"path", ws() + "/J"}}), "ERR JSON Inválido ou campos faltando: duplicate field `fps` at line 1 column 26");
    // An unknown key is read and dropped when the configuration is written back.
    write_file(root / "ws/J/projectConfig.json",
               R"({"name":"J","width":1,"height":2,"fps":30,"backgroundColor":"#fff","sampleRate":3,"extra":[{"a":1}]})");
    // The whole number 30 is accepted for the frame rate and answered as 30.0.
    EXPECT_EQ(run("load_project_config", {{"path", ws() + "/J"}}), R"(OK {"name":"J","width":1,"height":2,"fps":30.0,"backgroundColor":"#fff","sampleRate":3})");
}

TEST_F(ProjectFolders, ListsSubfoldersNewestFirstWithTheNewestThumbnail) {
    EXPECT_EQ(run("list_projects", {{"rootPath", at("nope")}}), "ERR No such file or directory (os error 2)");
    fs::create_directories(root / "ws/A");
    fs::create_directories(root / "ws/B/thumbnails/sub");
    fs::create_directories(root / "ws/C/thumbnails");
    write_file(root / "ws/file", "");
    // Starting ten hours back keeps even the largest offset, nine hours, in the past.
    auto t0 = fs::file_time_type::clock::now() - std::chrono::hours(10);
    // Times are set after all files exist, because adding an entry updates its parent folder's own
    // time.
    auto set = [&](const char* rel, std::chrono::hours h) { fs::last_write_time(root / rel, t0 + h); };
    write_file(root / "ws/B/thumbnails/x-1.png", "");
    write_file(root / "ws/B/thumbnails/x-2.png", "");
    write_file(root / "ws/C/thumbnails/old.png", "");
    set("ws/A", std::chrono::hours(3));
    set("ws/B", std::chrono::hours(1));
    set("ws/B/thumbnails/x-1.png", std::chrono::hours(2));
    set("ws/B/thumbnails/x-2.png", std::chrono::hours(5)); // lifts B above A
    set("ws/B/thumbnails/sub", std::chrono::hours(9));     // a folder counts for nothing
    set("ws/C", std::chrono::hours(4));
    // An image dated exactly at the Unix epoch is not chosen, so C answers a null thumbnail and
    // ranks by its folder time. The order is B at 5 hours, C at 4, A at 3; by folder times alone
    // it would be C, A, B.
    fs::last_write_time(root / "ws/C/thumbnails/old.png", fs::file_time_type::clock::from_sys(std::chrono::system_clock::time_point{}));
    std::string w = ws();
    EXPECT_EQ(run("list_projects", {{"rootPath", w}}),
              "OK [{\"name\":\"B\",\"path\":\"" + w + "/B\",\"thumbnail\":\"" + w + "/B/thumbnails/x-2.png\"},"
              "{\"name\":\"C\",\"path\":\"" + w + "/C\",\"thumbnail\":null},"
              "{\"name\":\"A\",\"path\":\"" + w + "/A\",\"thumbnail\":null}]");
}

TEST_F(ProjectFolders, EqualThumbnailTimesKeepTheFirstListed) {
    fs::create_directories(root / "ws/P/thumbnails");
    auto t = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const char* n : {"a.png", "b.png", "c.png"}) {
        write_file(root / "ws/P/thumbnails" / n, "");
        fs::last_write_time(root / "ws/P/thumbnails" / n, t);
    }
    // Directory order is not alphabetical by rule, so the expected name is taken from the file
    // system itself. A later image must be strictly newer to replace the one already held.
    std::string first = (root / "ws/P/thumbnails" / fs::directory_iterator(root / "ws/P/thumbnails")->path().filename()).string();
    auto list = Json::parse(trimlark::testing::invoke("list_projects", {{"rootPath", ws()}}).reply.body);
    EXPECT_EQ(list[0]["thumbnail"], first);
}

TEST_F(ProjectFolders, DeleteRemovesOnlyFolders) {
    fs::create_directories(root / "ws/P/videos");
    write_file(root / "ws/P/videos/v.mp4", "");
    write_file(root / "ws/file", "x");
    // A file is answered like a missing path and must survive the call.
    EXPECT_EQ(run("delete_project", {{"path", ws() + "/file"}}), "ERR Project folder not found");
    EXPECT_EQ(run("delete_project", {{"path", ws() + "/none"}}), "ERR Project folder not found");
    EXPECT_TRUE(fs::exists(root / "ws/file"));
    // The folder still holds a subfolder with a file, so removal has to be recursive.
    EXPECT_EQ(run("delete_project", {{"path", ws() + "/P"}}), "OK null");
    EXPECT_FALSE(fs::exists(root / "ws/P"));
}

} // namespace
