// A careful user's worst day: a nearly full disk (a small tmpfs of the test's own, filled to no
// space, about 50 KB and about 200 KB free) and the host killed in the middle of its work. Every
// write of work fails with a clear text and leaves what was there whole and loadable; a kill
// leaves nothing under the final name. Each test prints its figures: tries, clear failures and
// losses (an earlier file damaged or gone, or a part shown as whole).
#include "base/base64.hpp"
#include "platform/host.hpp"
#include "support/files.hpp"
#include "support/invoke.hpp"
#include "support/small_disk.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <algorithm>
#include <iostream>
#include <map>
#include <random>
#include <thread>

using namespace trimlark;
using namespace trimlark::testing;
using namespace std::chrono_literals;

namespace {

// Runs the host's commands through run(), and compares the "OK " or "ERR " replies and the files
// on the disk with what was there before. The tests on the small disk loop over kLevels in a fixed
// order: empty the filler, write the earlier files, call leave_free, run the command, check. The
// earlier files must come before leave_free, since writing them takes room too. The kill tests
// start the driver as a process of its own, poll until a part of its output shows, send SIGKILL,
// then look at the final name and at what a later command finds. A Tally in each test gathers the
// counts.
constexpr const char* kNoSpace = "No space left on device (os error 28)";

struct Level {
    const char* name;
    // In bytes, as handed to leave_free.
    std::uint64_t free;
};
// The largest level is 200 << 10 = 204800 bytes. Data that must fail at each level has to be
// larger than that, which is why the tests use files of 300 KB; a smaller one would fit at the
// last level and succeed.
const Level kLevels[] = {{"no space", 0}, {"about 50 KB free", 50u << 10}, {"about 200 KB free", 200u << 10}};

// The seed fixes the content, so a run can be repeated, and a different seed for each file makes a
// mixed-up or half-replaced file show. The cast keeps the low byte of each 32-bit number.
std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

// Builds the argument object from key and value pairs; a key given twice keeps its last value.
Json args_of(std::initializer_list<std::pair<const std::string, Json>> kv) {
    Json j = Json::object();
    for (auto& [k, v] : kv) j[k] = v;
    return Json::parse(j.dump()); // as the page's text arrives: whole numbers read as unsigned
}

// Puts status and body in one string, so that a single comparison covers both and a failed one
// prints both. A success carries JSON text, as in "OK null", and an error carries plain text.
std::string run(const std::string& name, const Json& args) {
    auto a = invoke(name, args);
    return (a.reply.ok ? "OK " : "ERR ") + a.reply.body;
}

// With a start of 0, rfind tries the first position alone and does not search the rest. A prefix
// longer than the text gives false, an empty one gives true.
bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Hidden names in a folder (the disk's own filler left out): what a write left behind.
std::vector<std::string> hidden_in(const std::string& folder) {
    std::vector<std::string> out;
    // The order is that of folder_names, unsorted; callers compare with an empty list, so it does
    // not matter to them.
    for (auto& n : folder_names(folder))
        if (n[0] == '.' && n != ".filler") out.push_back(n);
    return out;
}

// The numbers are unsigned literals, the type a parsed whole number gets. A different width gives
// a second version that can be told from the first: the save test writes 1280 over 1920.
Json config(const std::string& name, unsigned width = 1920) {
    return Json{{"name", name}, {"width", width}, {"height", 1080u}, {"fps", 24u}, {"backgroundColor", "#000000"}, {"sampleRate", 48000u}};
}

// The figures of one test, printed at its end.
struct Tally {
    std::string what;
    const char* counted = "clear failures"; // what `failures` counts
    // Tests add a bool to `failures`, so a clear failure counts as 1 and anything else as 0.
    int tries = 0, failures = 0, losses = 0;
    // Printing from the destructor gives the figures even when a failed ASSERT returns from the
    // test early.
    ~Tally() { std::cout << "[figures] " << what << ": " << tries << " tries, " << failures << " " << counted << ", " << losses << " losses\n"; }
    // A check of an earlier file: counted as a loss when it does not hold.
    bool whole(bool held, const std::string& why) {
        // ADD_FAILURE does not end the test, so the remaining files and levels are still checked
        // and counted.
        if (!held) {
            ++losses;
            ADD_FAILURE() << why;
        }
        return held;
    }
};

// GoogleTest builds a new fixture for each test, so no test sees another's files. Within one test
// the levels share the disk, hence the numbered folder names.
class FullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ignore_broken_pipe(); // as the host does: an encoder that failed breaks its pipe
        // A skip raised in SetUp keeps the test body from running at all.
        SKIP_WITHOUT_SMALL_DISK(disk);
    }
    // 8 << 20 = 8388608 bytes: room for the earlier files of all three levels, with the filler
    // taking up the rest.
    SmallDisk disk{8u << 20};
    // Sources made here take nothing from the free space under test.
    TempDir outside; // on the machine's own disk
};

// Each level tries a name the library already has (clip.mp4) and a new one (other.mp4). Both
// sources are 307200 bytes, more than the 204800 of the roomiest level, so all six tries must
// fail.
TEST_F(FullDisk, AFailedImportLeavesTheAssetAndTheLibraryAsTheyWere) {
    Tally tally{"import_asset"};
    const std::string old_asset = random_bytes(120 << 10, 1);
    write_text(outside / "clip.mp4", random_bytes(300 << 10, 2));
    write_text(outside / "other.mp4", random_bytes(300 << 10, 3));
    const std::string small = random_bytes(100 << 10, 4);
    write_text(outside / "small.mp4", small);
    int i = 0;
    for (const auto& level : kLevels) {
        SCOPED_TRACE(level.name);
        disk.empty_filler();
        // A new project for each level, so that the listing checked below cannot be met by an
        // earlier level's files.
        std::string project = disk / ("P" + std::to_string(i++));
        fs::create_directories(project + "/videos");
        write_text(project + "/videos/clip.mp4", old_asset);
        disk.leave_free(level.free);
        for (const char* name : {"clip.mp4", "other.mp4"}) {
            ++tally.tries;
            auto r = run("import_asset", args_of({{"projectPath", project}, {"filePath", outside / name}}));
            EXPECT_EQ(r, std::string("ERR ") + kNoSpace) << name;
            tally.failures += r == std::string("ERR ") + kNoSpace;
            tally.whole(read_text(project + "/videos/clip.mp4") == old_asset, "the existing asset was changed");
            // The same single entry is expected for both names: clip.mp4 must not vanish and
            // other.mp4 must not appear.
            tally.whole(run("list_assets", args_of({{"projectPath", project}})) == "OK [\"clip.mp4\"]", "the library changed");
            EXPECT_EQ(hidden_in(project + "/videos"), std::vector<std::string>{});
        }
        // The file is 102400 bytes and the margin 40960, together 143360, so this runs at the
        // 204800 level and not at 0 or 51200. It also shows that the two failed imports gave their
        // space back: remains of either that filled the disk would leave no room for this one.
        if (level.free >= small.size() + (40 << 10)) {
            // What fits is imported whole.
            EXPECT_EQ(run("import_asset", args_of({{"projectPath", project}, {"filePath", outside / "small.mp4"}})),
                      "OK " + Json(project + "/videos/small.mp4").dump());
            EXPECT_EQ(read_text(project + "/videos/small.mp4"), small);
        }
    }
}

// The source is on another file system than the target, so a plain rename cannot do the move and
// the bytes have to be copied. The files come to over 1350000 bytes, so no level holds them all,
// though small ones may get across before the space runs out.
TEST_F(FullDisk, AMovedWorkspaceKeepsEveryFileWholeInOnePlaceOrTheOther) {
    Tally tally{"transfer_folder_content"};
    // Relative path to content: one table both writes the workspace and checks it afterwards.
    const std::map<std::string, std::string> files = {
        {"A/projectConfig.json", config("A").dump(2)},  {"A/main1.project", random_bytes(400000, 5)},
        {"A/main2.project", random_bytes(400000, 6)},   {"A/videos/v.mp4", random_bytes(150000, 7)},
        {"B/projectConfig.json", config("B").dump(2)},  {"B/main3.project", random_bytes(400000, 8)},
    };
    int i = 0;
    for (const auto& level : kLevels) {
        SCOPED_TRACE(level.name);
        disk.empty_filler();
        std::string from = outside / ("ws" + std::to_string(i));
        // The counter goes up here and not on the line before, so source and target carry the same
        // number.
        std::string to = disk / ("ws" + std::to_string(i++));
        for (const auto& [rel, content] : files) {
            fs::create_directories(fs::path(from + "/" + rel).parent_path());
            write_text(from + "/" + rel, content);
        }
        disk.leave_free(level.free);
        ++tally.tries;
        auto r = run("transfer_folder_content", args_of({{"oldPath", from}, {"newPath", to}}));
        // Both halves are required: the prefix says which step failed, the system's text says why.
        bool clear = starts_with(r, "ERR Error in moving the directory: ") && r.find(kNoSpace) != std::string::npos;
        EXPECT_TRUE(clear) << r;
        tally.failures += clear;
        // Each file whole where it now is: moved, or still at its old place.
        for (const auto& [rel, content] : files) {
            // Exactly one of the two must hold. Both true means a copy whose source was not
            // removed, both false means a lost file; in either case && stops before the content is
            // read.
            bool moved = fs::exists(to + "/" + rel), stayed = fs::exists(from + "/" + rel);
            tally.whole(moved != stayed && read_text((moved ? to : from) + "/" + rel) == content, rel + " is not whole in one place");
        }
        // The empty name stands for the workspace folder itself; the others are the folders used
        // in `files`.
        for (const char* folder : {"", "/A", "/A/videos", "/B"}) EXPECT_EQ(hidden_in(to + folder), std::vector<std::string>{}) << folder;
        // With room again the move finishes.
        disk.empty_filler();
        // This call starts from the half-moved state, with some files perhaps already in the
        // target, so a target that exists must not be refused.
        EXPECT_EQ(run("transfer_folder_content", args_of({{"oldPath", from}, {"newPath", to}})), "OK null");
        for (const auto& [rel, content] : files) tally.whole(read_text(to + "/" + rel) == content, rel + " after the move");
        // Gives the room back before the next level fills the disk again.
        fs::remove_all(to);
    }
}

// The new project is small, so a level with some space may let it succeed. The test accepts either
// reply and checks that the disk and the project list agree with it.
TEST_F(FullDisk, ANewProjectIsMadeWholeOrNotAtAll) {
    Tally tally{"create_project_setup"};
    int i = 0;
    for (const auto& level : kLevels) {
        SCOPED_TRACE(level.name);
        disk.empty_filler();
        std::string ws = disk / ("ws" + std::to_string(i++));
        // Made while there is room. It is an ASSERT because the later checks on the earlier
        // project mean nothing without it.
        ASSERT_EQ(run("create_project_setup", args_of({{"rootPath", ws}, {"projectName", "Old"}, {"config", config("Old")}})),
                  "OK " + Json(ws + "/Old").dump());
        disk.leave_free(level.free);
        ++tally.tries;
        auto r = run("create_project_setup", args_of({{"rootPath", ws}, {"projectName", "New"}, {"config", config("New")}}));
        std::vector<std::string> projects;
        // substr(3) cuts off "OK ". An error reply would leave text that is not JSON, and the
        // exception from parse would fail the test.
        auto listed = Json::parse(run("list_projects", args_of({{"rootPath", ws}})).substr(3));
        for (auto& p : listed) projects.push_back(p["name"]);
        // Sorted so that the comparisons below do not depend on the order of the listing.
        std::sort(projects.begin(), projects.end());
        if (starts_with(r, "OK ")) {
            // Made whole: it opens.
            EXPECT_TRUE(fs::is_directory(ws + "/New/videos") && fs::is_directory(ws + "/New/exports"));
            tally.whole(starts_with(run("load_project_config", args_of({{"path", ws + "/New"}})), "OK "), "the new project does not open");
            EXPECT_EQ(projects, (std::vector<std::string>{"New", "Old"}));
        } else {
            // Space can run out while the folder is made or while the configuration is written, so
            // either prefix counts as clear.
            bool clear = (starts_with(r, "ERR Failed to write config file: ") || starts_with(r, "ERR Failed to create directory: ")) &&
                         r.find(kNoSpace) != std::string::npos;
            EXPECT_TRUE(clear) << r;
            tally.failures += clear;
            tally.whole(!fs::exists(ws + "/New"), "a project folder was left without its configuration");
            tally.whole(projects == std::vector<std::string>{"Old"}, "the manager lists a project that does not open");
        }
        EXPECT_EQ(hidden_in(ws), std::vector<std::string>{});
        // Checked after both outcomes, since a successful creation must not harm the neighbour
        // either.
        tally.whole(starts_with(run("load_project_config", args_of({{"path", ws + "/Old"}})), "OK "), "the earlier project does not open");
    }
}

// Each level makes three saves over three earlier versions. The snapshot and the settings are too
// big for any level and must fail; the configuration is small and may fit.
TEST_F(FullDisk, SavesFailClearlyAndTheEarlierVersionsStayLoadable) {
    Tally tally{"snapshot, projectConfig and settings saves"};
    // Valid JSON, padded past 100000 bytes so that a cut tail would show when it is loaded back
    // and compared in full.
    const std::string snapshot = R"({"projectName":"P","assets":[],"clips":[],"tracks":[],"lastModified":1,"pad":")" +
                                 std::string(100000, 'x') + "\"}";
    const std::string settings = R"({"workspace":"/w","gpu":"","shortcuts":{}})";
    int i = 0;
    for (const auto& level : kLevels) {
        SCOPED_TRACE(level.name);
        disk.empty_filler();
        std::string ws = disk / ("ws" + std::to_string(i));
        std::string settings_folder = disk / ("settings" + std::to_string(i++));
        ASSERT_TRUE(starts_with(run("create_project_setup", args_of({{"rootPath", ws}, {"projectName", "P"}, {"config", config("P")}})), "OK "));
        std::string project = ws + "/P";
        // The timestamp is lower than the 2000 of the save that fails below. If that save left a
        // part behind as a newer snapshot, load_latest_project could pick it and the comparison
        // would fail.
        ASSERT_EQ(run("save_project_data", args_of({{"projectPath", project}, {"data", snapshot}, {"timestamp", 1000}})), "OK null");
        fs::create_directories(settings_folder);
        std::string settings_file = settings_folder + "/trimlark_settings.json";
        ASSERT_EQ(run("save_settings_file", args_of({{"path", settings_file}, {"content", settings}})), "OK null");
        // Read before the disk is filled, to compare byte for byte if the save fails.
        const std::string config_before = read_text(project + "/projectConfig.json");
        disk.leave_free(level.free);

        // 300000 bytes, over the 204800 of the roomiest level.
        const std::string big(300000, 'y');
        // Nine tries over the three levels. The failures may come to fewer, as a configuration
        // that fits is no failure.
        tally.tries += 3;
        auto r = run("save_project_data", args_of({{"projectPath", project}, {"data", big}, {"timestamp", 2000}}));
        EXPECT_EQ(r, std::string("ERR ") + kNoSpace);
        tally.failures += r == std::string("ERR ") + kNoSpace;
        // The snapshot was handed over as a string, so the reply holds it as a JSON string, quoted
        // and escaped; dump() builds the same form.
        tally.whole(run("load_latest_project", args_of({{"projectPath", project}})) == "OK " + Json(snapshot).dump(), "the earlier snapshot");

        r = run("save_project_config", args_of({{"path", project}, {"config", config("P", 1280)}}));
        if (starts_with(r, "ERR ")) {
            EXPECT_EQ(r, std::string("ERR Erro ao gravar projectConfig.json: ") + kNoSpace);
            tally.failures += r == std::string("ERR Erro ao gravar projectConfig.json: ") + kNoSpace;
            tally.whole(read_text(project + "/projectConfig.json") == config_before, "the earlier configuration");
        }
        // Runs after success and failure alike: whichever version is there, it has to load.
        tally.whole(starts_with(run("load_project_config", args_of({{"path", project}})), "OK "), "the configuration does not load");

        r = run("save_settings_file", args_of({{"path", settings_file}, {"content", big}}));
        EXPECT_EQ(r, std::string("ERR ") + kNoSpace);
        tally.failures += r == std::string("ERR ") + kNoSpace;
        tally.whole(run("read_settings_file", args_of({{"path", settings_file}})) == "OK " + Json(settings).dump(), "the earlier settings");
        EXPECT_EQ(hidden_in(project), std::vector<std::string>{});
        EXPECT_EQ(hidden_in(settings_folder), std::vector<std::string>{});
    }
}

// Frames of noise: they compress badly, so the encoder's video soon fills what is left.
std::vector<std::string> noise_frames(const std::string& folder, int count, const std::string& size) {
    // ffmpeg numbers its images from 1, so the first is n001.png. The loop below starts at 1 and
    // repeats this pattern; the two must change together.
    std::string pattern = folder + "/n%03d.png";
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_EQ(sh("ffmpeg -v error -nostdin -y -f lavfi -i nullsrc=size=" + size + ",format=rgb24,noise=alls=60:allf=t -frames:v " +
                 std::to_string(count) + " " + shq(pattern)),
              0);
    std::vector<std::string> out;
    for (int n = 1; n <= count; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/n%03d.png", n);
        out.push_back("data:image/png;base64," + base64_encode(read_text(folder + name)));
    }
    return out;
}

// An earlier export, whole, to be kept.
std::string earlier_export(const std::string& path) {
    // Needs free space itself, so callers run it before leave_free. The bytes returned are what
    // the target is compared with later.
    EXPECT_EQ(sh("ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=64x48:rate=10 -frames:v 5 -pix_fmt yuv420p " + shq(path)), 0);
    return read_text(path);
}

// Project and target are both on the small disk, so the encoder runs out of space on the video it
// makes from the frames. That may show while frames are still being sent or at the assembly; both
// must give the same kind of error.
TEST_F(FullDisk, AnExportStopsWithTheEncodersTextAndTheEarlierExportStaysWhole) {
    Tally tally{"export (frames on the full disk)"};
    // Made once, outside the small disk, and kept in memory, so that the frames themselves use
    // none of its space.
    auto frames = noise_frames(outside.path(), 90, "320x240");
    int i = 0;
    for (const auto& level : kLevels) {
        SCOPED_TRACE(level.name);
        disk.empty_filler();
        std::string project = disk / ("proj" + std::to_string(i));
        std::string out = disk / ("out" + std::to_string(i++));
        fs::create_directories(project);
        fs::create_directories(out);
        std::string target = out + "/final.mp4";
        std::string earlier = earlier_export(target);
        disk.leave_free(level.free);
        ++tally.tries;
        std::string failure;
        // -1 means that no frame was refused; 0 is a real frame index.
        int stopped_at = -1;
        // Stops at the first refused frame, since an empty `failure` is part of the condition.
        for (int f = 0; f < static_cast<int>(frames.size()) && failure.empty(); ++f) {
            auto r = run("save_export_frame", args_of({{"projectPath", project}, {"frameIndex", f}, {"pngBase64", frames[f]}}));
            if (starts_with(r, "ERR ")) {
                failure = r;
                stopped_at = f;
            }
        }
        // Reached when all frames were taken: 90 frames at 30 per second make the 3.0 seconds
        // given. The reply is stored even if it is an "OK", which then fails the check below.
        if (failure.empty())
            failure = run("assemble_exported_video", args_of({{"projectPath", project}, {"targetPath", target}, {"fps", 30},
                                                            {"duration", 3.0}, {"width", 320}, {"height", 240}}));
        std::cout << "[figures] " << level.name << ": the export stopped "
                  << (stopped_at >= 0 ? "at frame " + std::to_string(stopped_at) + " of " + std::to_string(frames.size()) : std::string("at the assembly"))
                  << "\n";
        // Looks for the words without "(os error 28)", because this text comes from ffmpeg and not
        // from the host's own error.
        bool clear = starts_with(failure, "ERR FFmpeg (frames→video) erro: ") && failure.find("No space left on device") != std::string::npos;
        EXPECT_TRUE(clear) << failure;
        tally.failures += clear;
        tally.whole(read_text(target) == earlier, "the earlier export was changed");
        EXPECT_EQ(hidden_in(out), std::vector<std::string>{});
        // The next export starts over.
        disk.empty_filler();
        EXPECT_EQ(run("save_export_frame", args_of({{"projectPath", project}, {"frameIndex", 0}, {"pngBase64", frames[0]}})), "OK null");
        // Ends the export that frame 0 has just begun, so the next level does not start with one
        // under way.
        EXPECT_EQ(run("cancel_export", Json::object()), "OK null");
    }
}

// Here the project is on the machine's own disk and the target alone is on the small one. Encoding
// the frames therefore has room, and the failure has to come from the last step, as the expected
// prefix says.
TEST_F(FullDisk, AFailedMuxLeavesTheEarlierExportWhole) {
    Tally tally{"export (the final file on the full disk)"};
    // 60 frames at 30 per second match the 2.0 seconds of the assembly and of the tone. The noise
    // has to make a final file of more than 204800 bytes; fewer or smoother frames could fit at
    // the last level.
    auto frames = noise_frames(outside.path(), 60, "320x240");
    std::string project = outside / "proj";
    fs::create_directories(project);
    ASSERT_EQ(sh("ffmpeg -v error -nostdin -y -f lavfi -i sine=frequency=440:duration=2 -ac 2 -ar 44100 -c:a pcm_s16le " +
                 shq(outside / "mix.wav")),
              0);
    std::string mix = base64_encode(read_text(outside / "mix.wav"));
    int i = 0;
    for (const auto& level : kLevels) {
        SCOPED_TRACE(level.name);
        disk.empty_filler();
        std::string out = disk / ("out" + std::to_string(i++));
        fs::create_directories(out);
        std::string target = out + "/final.mp4";
        std::string earlier = earlier_export(target);
        // The frames and the audio are sent again for each level, from frame 0. A failure here is
        // one of the preparation, so it ends the test.
        for (int f = 0; f < static_cast<int>(frames.size()); ++f)
            ASSERT_EQ(run("save_export_frame", args_of({{"projectPath", project}, {"frameIndex", f}, {"pngBase64", frames[f]}})), "OK null");
        ASSERT_EQ(run("save_export_audio", args_of({{"projectPath", project}, {"wavBase64", mix}})), "OK null");
        disk.leave_free(level.free);
        ++tally.tries;
        auto r = run("assemble_exported_video", args_of({{"projectPath", project}, {"targetPath", target}, {"fps", 30},
                                                       {"duration", 2.0}, {"width", 320}, {"height", 240}}));
        bool clear = starts_with(r, "ERR FFmpeg (mux final) erro: ") && r.find("No space left on device") != std::string::npos;
        EXPECT_TRUE(clear) << r;
        tally.failures += clear;
        tally.whole(read_text(target) == earlier, "the earlier export was changed");
        EXPECT_EQ(hidden_in(out), std::vector<std::string>{});
        // The intermediates stay for another try.
        EXPECT_TRUE(fs::exists(project + "/export_video_only.mp4"));
    }
}

// ---- kills -------------------------------------------------------------------------------

// Running, and not a zombie waiting to be reaped.
bool running(int pid) {
    // Signal 0 sends nothing and just asks whether the process exists. A zombie still answers,
    // hence the look at its state below.
    if (::kill(pid, 0) != 0) return false;
    std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    // The program name stands in parentheses and may itself contain spaces or a ')', so the last
    // ')' is the one that ends it.
    auto close = stat.rfind(')');
    // The state letter is two places further on: in "42 (sh) S" the ')' is at 6 and the S at 8. An
    // empty or cut text gives false.
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// The condition is tested before the clock, so it runs at least once even with a limit of zero.
// The steady clock keeps the limit right when the system time is changed.
template <class Pred>
bool wait_until(Pred pred, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The driver run in the background on `command` and `args`; its process number.
int start_driver(const std::string& driver, const std::string& command, const Json& args) {
    // exec makes the background shell become the driver, so $! is the driver's own number and the
    // kill hits it directly. Its output is redirected because it would otherwise hold the pipe
    // that sh_output reads. `command` is not quoted and must be a plain word.
    return std::stoi(sh_output("exec " + shq(driver) + " " + command + " " + shq(args.dump()) + " >/dev/null 2>&1 & echo $!"));
}

// Killed, and reaped: its number no longer names a process (the host's sweep of its temporaries
// looks for that).
void kill_and_wait(int pid) {
    ::kill(pid, SIGKILL);
    // The driver was started by a shell that has ended, so it is no child of this process and
    // waitpid cannot be used. Polling with signal 0 also waits out the zombie state, which
    // running() would already take as gone.
    wait_until([&] { return ::kill(pid, 0) != 0; }, 20s);
}

// A big import killed while it copies: the asset of that name is still the earlier one and the
// library lists nothing more; the copy's remains go at the next listing.
TEST(Kills, AnImportKilledWhileItCopiesLeavesTheAssetAsItWas) {
    Tally tally{"import_asset killed while it copies", "killed mid-copy"};
    TempDir dir;
    std::string source = dir / "big.mp4";
    { std::ofstream(source, std::ios::binary) << "x"; }
    fs::resize_file(source, 256u << 20); // sparse: quick to make, and the copy writes it all
    // Rounds in which the kill came during the copy; a fast disk may finish some copies first.
    int caught = 0;
    for (int t = 0; t < 3; ++t) {
        std::string project = dir / ("P" + std::to_string(t));
        fs::create_directories(project + "/videos");
        // Rounds 0 and 2 replace an asset, round 1 imports under a new name.
        bool replacing = t != 1; // once for a new name
        if (replacing) write_text(project + "/videos/big.mp4", "the earlier asset");
        ++tally.tries;
        int pid = start_driver(TRIMLARK_INVOKE, "import_asset", Json{{"projectPath", project}, {"filePath", source}});
        // Killed once part of the copy is on the disk, whatever name it is under.
        bool mid = wait_until(
            [&] {
                for (auto& e : fs::directory_iterator(project + "/videos")) {
                    std::error_code ec;
                    // The error code form is used because the driver may rename or remove the file
                    // between the listing and this call.
                    auto size = fs::file_size(e.path(), ec);
                    // The lower bound passes over the short earlier asset, the upper one a
                    // finished copy of 268435456 bytes.
                    if (!ec && size > 4096 && size < (256u << 20)) return true;
                }
                // An ended driver also ends the wait, so a true result does not prove that a part
                // was seen; `was_running` settles that.
                return !running(pid);
            },
            60s);
        // Has to be asked before the kill, after which the answer would be false in any case.
        bool was_running = running(pid);
        kill_and_wait(pid);
        if (!mid || !was_running) continue; // the copy was done before the kill
        ++caught;
        ++tally.failures;
        if (replacing) tally.whole(read_text(project + "/videos/big.mp4") == "the earlier asset", "the earlier asset was changed");
        else tally.whole(!fs::exists(project + "/videos/big.mp4"), "a part of the copy is under the final name");
        // This listing also clears the remains, so it must come before the check for hidden names.
        tally.whole(run("list_assets", Json{{"projectPath", project}}) == (replacing ? "OK [\"big.mp4\"]" : "OK []"), "the library lists a part");
        EXPECT_EQ(hidden_in(project + "/videos"), std::vector<std::string>{}) << "the killed copy's remains";
    }
    // Without a single kill during a copy the checks above were all passed over, and the test
    // would have proved nothing.
    EXPECT_GT(caught, 0);
}

// The export's last step killed while its ffmpeg writes (a stand-in that writes a part and
// hangs): the chosen name holds the earlier export, or nothing.
TEST(Kills, AnExportKilledInItsLastStepLeavesNothingUnderTheChosenName) {
    Tally tally{"export killed in its last step", "killed while writing"};
    TempDir dir;
    fs::create_directories(dir / "bin");
    // PATH is left alone: the driver is copied next to the script, and the test counts on it
    // running the ffmpeg beside itself.
    fs::copy_file(TRIMLARK_INVOKE, dir / "bin/trimlark-invoke");
    // The empty loop leaves the last argument, the output file, in `last`. A run that writes
    // export_video_only.mp4 goes to the real ffmpeg, so the first step succeeds; any other run
    // writes "partial" and sleeps, which holds the last step open for the kill.
    write_script(dir / "bin/ffmpeg", "for last; do :; done\n"
                                     "case \"$last\" in *export_video_only.mp4) exec /usr/bin/ffmpeg \"$@\";; esac\n"
                                     "echo partial > \"$last\"\nexec sleep 60\n");
    std::string project = dir / "proj";
    fs::create_directories(project + "/export_frames");
    // Three frames at 30 per second match the duration of 0.1 given to the assembly.
    ASSERT_EQ(sh("ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=64x48:rate=30 -frames:v 3 " + shq(project + "/export_frames/%06d.png")), 0);
    fs::create_directories(dir / "out");
    std::string target = dir / "out/final.mp4";
    for (int t = 0; t < 3; ++t) {
        bool earlier = t != 1;
        if (earlier) write_text(target, "the earlier export");
        else fs::remove(target);
        ++tally.tries;
        int pid = start_driver(dir / "bin/trimlark-invoke", "assemble_exported_video",
                               Json{{"projectPath", project}, {"targetPath", target}, {"fps", 30u}, {"duration", 0.1}, {"width", 64u}, {"height", 48u}});
        bool writing = wait_until(
            [&] {
                // Goes by content, since the part may be under any name, the chosen one included.
                for (auto& e : fs::directory_iterator(dir / "out"))
                    if (read_text(e.path()) == "partial\n") return true;
                return !running(pid);
            },
            60s);
        // The script sleeps for 60 seconds, so unlike the import there is no race with a finished
        // job, and a round without a hanging last step is an error.
        ASSERT_TRUE(writing && running(pid)) << "the last step never began";
        kill_and_wait(pid);
        ++tally.failures;
        if (earlier) tally.whole(read_text(target) == "the earlier export", "the earlier export was changed");
        else tally.whole(!fs::exists(target), "a part is under the chosen name");
    }
    // The next export into that folder clears what the killed ones left.
    ASSERT_EQ(run("assemble_exported_video", Json::parse(Json{{"projectPath", project}, {"targetPath", target}, {"fps", 30}, {"duration", 0.1},
                                                             {"width", 64}, {"height", 48}}.dump())),
              "OK null");
    // The last round left the earlier export in place, so a different content shows that this run
    // replaced it.
    EXPECT_NE(read_text(target), "the earlier export");
    EXPECT_EQ(hidden_in(dir / "out"), std::vector<std::string>{});
}

} // namespace
