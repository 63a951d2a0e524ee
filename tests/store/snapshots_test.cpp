/*
 * Exercises saving, listing, loading and pruning of snapshots, which are files named after their
 * timestamp in a project folder. Commands go through run, and the real temporary folder is then
 * inspected directly. The byte order of the names decides which snapshot is latest and which are
 * removed. Listing uses a looser name rule than loading and counting do. One test runs the command
 * driver as a child process so that it can be stopped partway through a save.
 */
#include "store/snapshots.hpp"
#include "store_support.hpp"
#include "base/utf8.hpp"

#include <algorithm>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>

using namespace trimlark;
using namespace trimlark::store_testing;

namespace {

class Snapshots : public TempDir {
protected:
    // An empty folder argument means the test's own root. The answer is returned unchecked for the
    // caller to compare.
    std::string save(const std::string& data, std::uint64_t ts, const std::string& folder = "") {
        return run("save_project_data", {{"projectPath", folder.empty() ? root.string() : folder}, {"data", data}, {"timestamp", ts}});
    }
    std::string p() const { return root.string(); }
};

TEST_F(Snapshots, SaveListAndLoadInNameOrder) {
    EXPECT_EQ(save("A", 1718000000000), "OK null");
    EXPECT_EQ(save("B é\n", 999999999999), "OK null");
    EXPECT_EQ(read_file(root / "main1718000000000.project"), "A");
    // Name order, not number order: the 12-digit name sorts last.
    EXPECT_EQ(run("list_project_files", {{"projectPath", p()}}), R"(OK ["main1718000000000.project","main999999999999.project"])");
    // B has the smaller timestamp but the greater name, since 9 sorts after 1, so the loader
    // returns it.
    EXPECT_EQ(run("load_latest_project", {{"projectPath", p()}}), ok_text("B é\n"));
    EXPECT_EQ(run("read_specific_file", {{"projectPath", p()}, {"fileName", "main1718000000000.project"}}), ok_text("A"));
    EXPECT_EQ(run("load_specific_project", {{"projectPath", p() + "/"}, {"fileName", "main1718000000000.project"}}), ok_text("A"));
    // The same timestamp replaces that file.
    EXPECT_EQ(save("A2", 1718000000000), "OK null");
    EXPECT_EQ(read_file(root / "main1718000000000.project"), "A2");
    // Two entries mean that the overwrite added no file and left no temporary behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 2);
    EXPECT_EQ(save("zero", 0), "OK null");
    EXPECT_TRUE(fs::exists(root / "main0.project"));
}

TEST_F(Snapshots, WhichNamesCount) {
    // The extension is what follows the last dot, in exact case, and something must stand before
    // that dot. The suffix test asks only how the name ends, so it accepts .project alone.
    for (const char* n : {"main1.project", "a.b.project"}) EXPECT_TRUE(store::has_project_extension(n)) << n;
    for (const char* n : {".project", "main1.project.bak", "main1.PROJECT", "main1.project.", "project"})
        EXPECT_FALSE(store::has_project_extension(n)) << n;
    EXPECT_TRUE(store::has_project_suffix(".project"));
    EXPECT_FALSE(store::has_project_suffix("main1.project.bak"));

    write_file(root / ".project", "dot");
    write_file(root / "x.PROJECT", "caps");
    // Loading goes by the extension and listing by the suffix, so .project is listed although
    // loading finds nothing.
    EXPECT_EQ(run("load_latest_project", {{"projectPath", p()}}), "ERR No project file found");
    EXPECT_EQ(run("list_project_files", {{"projectPath", p()}}), R"(OK [".project"])");
    write_file(root / "main5.project", "five");
    EXPECT_EQ(run("load_latest_project", {{"projectPath", p()}}), ok_text("five"));
    // A folder that sorts last is what the loader reads, and fails on.
    fs::create_directory(root / "zzz.project");
    EXPECT_EQ(run("load_latest_project", {{"projectPath", p()}}), "ERR Is a directory (os error 21)");
}

// The listing's JSON is written by hand: every byte a file name can hold comes out as the JSON
// writer would write it, bytes that are not UTF-8 as U+FFFD.
TEST_F(Snapshots, ListedNamesAreWrittenAsTheJsonWriterWritesThem) {
    std::vector<std::string> names;
    // NUL and the slash are left out because a file name cannot hold them.
    for (int c = 1; c < 0x80; ++c)
        if (c != '/') names.push_back("a" + std::string(1, static_cast<char>(c)) + ".project");
    for (const char* n : {"caf\xC3\xA9.project", "bad \xC3.project", "\xFF\xFE.project", "\xE2\x82.project", "emoji \xF0\x9F\x8E\xAC.project", "\\\"\n.project"})
        names.push_back(n);
    for (const auto& n : names) write_file(root / n, "");
    write_file(root / "not listed.txt", "");
    OrderedJson expected = OrderedJson::array();
    // Names are repaired before they are sorted, so the expected order is that of the text shown
    // in the listing.
    std::vector<std::string> repaired;
    for (const auto& n : names) repaired.push_back(lossy_utf8(n));
    std::sort(repaired.begin(), repaired.end());
    for (const auto& n : repaired) expected.push_back(n);
    EXPECT_EQ(run("list_project_files", {{"projectPath", p()}}), "OK " + Reply::value(expected).body);
}

TEST_F(Snapshots, ReadErrors) {
    EXPECT_EQ(run("list_project_files", {{"projectPath", p()}}), "OK []");
    EXPECT_EQ(run("load_latest_project", {{"projectPath", p() + "/none"}}), "ERR No such file or directory (os error 2)");
    EXPECT_EQ(run("list_project_files", {{"projectPath", p() + "/none"}}), "ERR No such file or directory (os error 2)");
    EXPECT_EQ(save("x", 1, p() + "/none"), "ERR No such file or directory (os error 2)");
    // For a missing file, read_specific_file passes on the system's error, while
    // load_specific_project names the file in its own message.
    EXPECT_EQ(run("read_specific_file", {{"projectPath", p()}, {"fileName", "nope.project"}}), "ERR No such file or directory (os error 2)");
    EXPECT_EQ(run("load_specific_project", {{"projectPath", p()}, {"fileName", "nope.project"}}), "ERR File not found: nope.project");
    write_file(root / "main1.project", "bad \xC3");
    EXPECT_EQ(run("load_latest_project", {{"projectPath", p()}}), "ERR stream did not contain valid UTF-8");
    EXPECT_EQ(run("read_specific_file", {{"projectPath", p()}, {"fileName", "main1.project"}}), "ERR stream did not contain valid UTF-8");
    // The length 14 keeps the NUL after the 13 characters of main1.project. That file exists with
    // bad UTF-8, so a name cut at the NUL would give the UTF-8 error instead.
    EXPECT_EQ(run("load_specific_project", {{"projectPath", p()}, {"fileName", std::string("main1.project\0", 14)}}),
              "ERR File not found: " + std::string("main1.project\0", 14));
}

TEST_F(Snapshots, KeepsTheFiftyThousandNewestNames) {
    // Names counted up from this base all have 13 digits, so name order and number order agree
    // among them.
    const std::uint64_t base = 1000000000000;
    for (std::uint64_t i = 0; i < store::kSnapshotLimit; ++i) {
        // Each descriptor is closed at once, as this many open together could exceed the process
        // limit.
        int fd = ::open((root / ("main" + std::to_string(base + i) + ".project")).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    write_file(root / ".project", "not counted");
    fs::create_directory(root / "main0000.project"); // the lowest name, and not a file: stays
    // With the folder, this save brings the counted names to the limit plus two. The two lowest
    // are due to go: main0000.project, which stays because it is a folder, and the file for base.
    EXPECT_EQ(save("newest", base + store::kSnapshotLimit), "OK null");
    EXPECT_TRUE(fs::is_directory(root / "main0000.project"));
    EXPECT_FALSE(fs::exists(root / ("main" + std::to_string(base) + ".project")));
    EXPECT_TRUE(fs::exists(root / ("main" + std::to_string(base + 1) + ".project")));
    EXPECT_TRUE(fs::exists(root / ".project"));
    std::size_t count = 0;
    for (const auto& e : fs::directory_iterator(root)) count += store::has_project_extension(e.path().filename().string());
    // The folder that would not go stays on top of the limit; nothing else is removed for it.
    EXPECT_EQ(count, store::kSnapshotLimit + 1);
    // A save whose name sorts below all the others is removed at once.
    EXPECT_EQ(save("old", 1), "OK null");
    // main1.project sorts below main1000000000001.project because a dot comes before the digit 0.
    EXPECT_FALSE(fs::exists(root / "main1.project"));
    EXPECT_TRUE(fs::exists(root / ("main" + std::to_string(base + 2) + ".project")));
    EXPECT_EQ(run("load_latest_project", {{"projectPath", p()}}), ok_text("newest"));
}

// A writer killed in the middle of a save leaves the previous snapshot as the latest.
TEST_F(Snapshots, AKilledWriterLeavesThePreviousSnapshotLoadable) {
    ASSERT_EQ(save("previous", 1718000000000), "OK null");
    std::string big(5 * 1024 * 1024, 'x');
    Json args{{"projectPath", p()}, {"data", big}, {"timestamp", 1718000000001}};
    // The arguments lie beside root so that they are not among its entries. TearDown does not
    // reach them there, hence the removal below.
    std::string args_file = (root.parent_path() / (root.filename().string() + "-args.json")).string();
    write_file(args_file, args.dump());
    // A file size limit survives exec and applies to the whole process, so it is set in a child.
    // Set in the test process, it would also hit the later saves.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The kernel ends the writer once it passes 1 MiB, halfway through its file.
        rlimit limit{1024 * 1024, 1024 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        int in = ::open(args_file.c_str(), O_RDONLY);
        ::dup2(in, 0);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execl(TRIMLARK_INVOKE, TRIMLARK_INVOKE, "save_project_data", "-", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    fs::remove(args_file);
    // If execl fails, the child exits with 127, which is not a signal, so that case fails here.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer was not stopped mid-write: " << status;
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    // The stopped save has the higher timestamp, so a partial file under its final name would be
    // loaded as the latest.
    EXPECT_EQ(run("load_latest_project", {{"projectPath", p()}}), ok_text("previous"));
    EXPECT_EQ(run("list_project_files", {{"projectPath", p()}}), R"(OK ["main1718000000000.project"])");
    // The next save goes through as usual.
    EXPECT_EQ(save("next", 1718000000002), "OK null");
    EXPECT_EQ(run("load_latest_project", {{"projectPath", p()}}), ok_text("next"));
}

} // namespace
