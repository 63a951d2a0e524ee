/*
 * Checks folder listing, whole-file reads, atomic writes, copies and temporary names against real
 * files, with the tests that write working in a TempDir of their own. Calls that can fail answer
 * with no value on success and with the system's error text otherwise, while reads carry the text
 * in an error field. Writes go to a hidden temporary beside the target, which is then renamed over
 * it. Temporary names hold the process number and a counter that runs through the whole process,
 * so names differ between calls. The first write into a folder also clears what ended processes
 * left there, so leftovers must be planted before it.
 */
#include "platform/files.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace trimlark::testing;
namespace platform = trimlark::platform;
using platform::FileKind;

namespace {

TEST(ListFolder, KindsFollowLinksAndLinksAreMarked) {
    TempDir dir;
    fs::create_directories(dir / "folder");
    write_text(dir / "file", "x");
    fs::create_symlink(dir / "folder", dir / "to-folder");
    fs::create_symlink(dir / "file", dir / "to-file");
    fs::create_symlink(dir / "missing", dir / "broken");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

    // Listing order is not fixed, so the entries are sorted by name. The table below must stay in
    // that same order, as the two are compared by index.
    std::vector<platform::FolderEntry> entries;
    ASSERT_EQ(platform::list_folder(dir.path(), entries), std::nullopt);
    std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.name < b.name; });
    struct Want {
        const char* name;
        FileKind kind;
        bool link;
    };
    const Want want[] = {{"broken", FileKind::Missing, true},     {"file", FileKind::Regular, false},
                         {"folder", FileKind::Directory, false},  {"pipe", FileKind::Other, false},
                         {"to-file", FileKind::Regular, true},    {"to-folder", FileKind::Directory, true}};
    // This has to stop the test on a mismatch, because the loop uses the entry index on the table.
    ASSERT_EQ(entries.size(), std::size(want));
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].name, want[i].name);
        EXPECT_EQ(entries[i].kind, want[i].kind) << want[i].name;
        EXPECT_EQ(entries[i].link, want[i].link) << want[i].name;
    }

    std::vector<std::string> names;
    EXPECT_EQ(platform::list_folder(dir / "file", names), "Not a directory (os error 20)");
    EXPECT_EQ(platform::list_folder(dir / "nothing", names), "No such file or directory (os error 2)");
    // The explicit length 3 keeps the zero byte in the string. Passed on to the system, such a
    // path would end at the zero and mean "a", so it must be refused.
    EXPECT_EQ(platform::list_folder(std::string("a\0b", 3), names), "file name contained an unexpected NUL byte");
    // A failed listing adds nothing to the output.
    EXPECT_TRUE(names.empty());
}

TEST(AtomicFile, ReplacesWholeOrNotAtAllAndNamesItsTemporaryAsTheHostDoes) {
    TempDir dir;
    std::string target = dir / "settings.json";
    write_text(target, "old");
    {
        // The inner scope ends without a commit, so the destructor has to remove the temporary.
        platform::AtomicFile file(target);
        ASSERT_EQ(file.open(), std::nullopt);
        ASSERT_EQ(file.write("new, but never committed"), std::nullopt);
        auto names = folder_names(dir.path());
        ASSERT_EQ(names.size(), 2u);
        // For process 1234 the name starts with ".settings.json.1234-", followed by the counter
        // and ".tmp".
        EXPECT_EQ(names[0].rfind(".settings.json." + std::to_string(::getpid()) + "-", 0), 0u) << names[0];
        EXPECT_EQ(names[0].substr(names[0].size() - 4), ".tmp");
    }
    // Neither the open nor the write may touch the target before the commit.
    EXPECT_EQ(read_text(target), "old");
    EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"settings.json"});

    // A link is written through; a program is made executable.
    fs::create_symlink(target, dir / "link");
    // Renaming onto the link would replace it with a plain file, so the write has to go to the
    // file it points to. The link must still be one afterwards.
    ASSERT_EQ(platform::write_file_atomically(dir / "link", "through"), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(read_text(target), "through");
    ASSERT_EQ(platform::write_file_atomically(dir / "tool", "#!/bin/sh\n", platform::FileMode::Executable), std::nullopt);
    struct stat st;
    ASSERT_EQ(::stat((dir / "tool").c_str(), &st), 0);
    // The mask leaves the permission bits and drops the file type that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    // A missing parent folder is an error and is not created.
    EXPECT_EQ(platform::write_file_atomically(dir / "no-folder/x", "x"), "No such file or directory (os error 2)");
}

TEST(TemporaryPath, HiddenBesideItsPlaceKeepingTheExtensionWhenAsked) {
    std::string pid = std::to_string(::getpid());
    // The folder's trailing slash must not be doubled.
    auto plain = platform::temporary_path("/p/", "main1.project");
    EXPECT_EQ(plain.rfind("/p/.main1.project." + pid + "-", 0), 0u) << plain;
    EXPECT_EQ(plain.substr(plain.size() - 4), ".tmp");
    // With the extension kept, it moves behind the number: "my.holiday.mp3" in process 1234
    // becomes ".my.holiday.1234-N.mp3". Only the part after the last dot counts as extension.
    auto media = platform::temporary_path("/p/extracted_audios", "my.holiday.mp3", true);
    EXPECT_EQ(media.rfind("/p/extracted_audios/.my.holiday." + pid + "-", 0), 0u) << media;
    EXPECT_EQ(media.substr(media.size() - 4), ".mp3");
    // The same arguments never give the same name twice, because the counter moves on with each
    // call.
    EXPECT_NE(platform::temporary_path("/p", "a"), platform::temporary_path("/p", "a"));
}

TEST(ReadFile, WholeFilesAndTheSystemTextOtherwise) {
    TempDir dir;
    std::string bytes(200000, '\0');
    // The values wrap around at 256, so the data holds every byte value, zero included. This
    // checks that reading is not cut at a zero byte.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    write_text(dir / "data", bytes);
    auto c = platform::read_file(dir / "data");
    ASSERT_TRUE(c.ok) << c.error;
    EXPECT_EQ(c.bytes, bytes);
    EXPECT_EQ(platform::read_file(dir.path()).error, "Is a directory (os error 21)");
    EXPECT_EQ(platform::read_file(dir / "none").error, "No such file or directory (os error 2)");
    // Byte 19 is 133, or 0x85, which UTF-8 allows only after a lead byte. Byte 18 is 126, plain
    // ASCII, so the text reader must refuse the data.
    EXPECT_EQ(platform::read_text_file(dir / "data").error, "stream did not contain valid UTF-8");

    platform::InputFile file;
    ASSERT_EQ(file.open(dir / "data"), std::nullopt);
    EXPECT_EQ(file.size(), bytes.size());
    std::string part;
    // 64 bytes are asked for at 199990 of 200000, so 10 come back, and that is no error.
    ASSERT_EQ(file.read_at(199990, 64, part), std::nullopt);
    EXPECT_EQ(part, bytes.substr(199990)); // fewer at the end
}

// A pipe opens without waiting for its other end and is refused, as is a device; neither is
// read or written.
TEST(ReadFile, PipesAndDevicesAreRefusedWithoutWaiting) {
    TempDir dir;
    std::string pipe = dir / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    // Runs the call on another thread and waits up to ten seconds. The call must return a
    // std::string, since both return statements have to agree on one type.
    auto within = [&](auto f) {
        auto done = std::async(std::launch::async, f);
        if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return done.get();
        // Let the blocked open go, so the test fails instead of hanging.
        int fd = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);
        // On Linux, opening a pipe for both reading and writing does not wait and supplies the
        // missing end. The blocked call can then finish, so its result is fetched before the
        // descriptor is closed. The added "(blocked)" makes the comparison fail.
        std::string late = done.get();
        if (fd >= 0) ::close(fd);
        return "(blocked) " + late;
    };
    std::string refused = "Not a regular file: " + pipe;
    EXPECT_EQ(within([&] { return platform::read_file(pipe).error; }), refused);
    EXPECT_EQ(within([&] {
        platform::InputFile f;
        return f.open(pipe).value_or("opened");
    }),
              refused);
    // No reader: the open itself fails at once.
    EXPECT_EQ(within([&] { return platform::write_file(pipe, "x").value_or("written"); }),
              "No such device or address (os error 6)");
    // A reader waiting: refused, and the reader gets nothing.
    int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    // A non-blocking open for reading succeeds although there is no writer yet.
    ASSERT_GE(reader, 0);
    // With a reader present the open no longer fails by itself, so the refusal has to come from
    // the check of the file type.
    EXPECT_EQ(within([&] { return platform::write_file(pipe, "x").value_or("written"); }), refused);
    char byte;
    // Zero means that no writer is left, and -1 that there is no data. A result of 1 would mean
    // that a byte got through.
    EXPECT_LE(::read(reader, &byte, 1), 0);
    ::close(reader);

    EXPECT_EQ(platform::read_file("/dev/null").error, "Not a regular file: /dev/null");
    EXPECT_EQ(platform::refuse_special_file("/dev/zero"), "Not a regular file: /dev/zero");
    EXPECT_EQ(platform::refuse_special_file(pipe), refused);
    // Folders and missing paths pass this check, so the operation that follows reports its own
    // error for them.
    for (std::string fine : {dir.path(), dir / "missing"}) EXPECT_EQ(platform::refuse_special_file(fine), std::nullopt);
}

// A process number that was just in use and whose process has ended.
long ended_process() {
    // The single quotes keep $$ for the inner sh, which prints its own number and exits. The
    // conversion stops at the newline after the digits.
    std::string out = sh_output("sh -c 'echo $$'");
    return std::stol(out);
}

// The first write into a folder removes what killed hosts left there, and nothing else.
TEST(TemporaryPath, TheFirstWriteInAFolderRemovesTheTemporariesOfEndedHosts) {
    TempDir dir;
    std::string dead = std::to_string(ended_process());
    std::string me = std::to_string(::getpid());
    // Alive, though another user's: init.
    std::string alive = "1";
    // These must go: a dot, a name, an ended process, a counter, and an ending such as .tmp, .png,
    // .mp3 or .mp4. The name itself may contain dots and spaces.
    const char* gone[] = {".main1.project.{dead}-0.tmp", ".snapshot 1.json.{dead}-17.tmp", ".clip.mp4-2.{dead}-3.png",
                          ".my.holiday.{dead}-0.mp3", ".final export.{dead}-2.mp4"};
    // Each of these misses one condition. In turn: a living process, this process, no leading dot,
    // no name before the number, another extension, a number with a leading zero, a counter that
    // is no number, no counter, something after .tmp, and a plain file.
    const char* kept[] = {".main1.project.{alive}-0.tmp", ".main1.project.{me}-99.tmp", "main1.project.{dead}-0.tmp",
                          ".{dead}-0.tmp", ".notes.{dead}-0.txt", ".a.0{dead}-0.tmp", ".a.{dead}-x.tmp",
                          ".a.{dead}.tmp", ".a.{dead}-0.tmp.bak", "notes.txt"};
    // Puts the real process numbers into the patterns. A key that is absent is skipped, and the
    // first occurrence is replaced, which is enough as no pattern uses a key twice.
    auto named = [&](std::string name) {
        for (auto [key, value] : {std::pair<std::string, std::string>{"{dead}", dead}, {"{alive}", alive}, {"{me}", me}})
            if (auto at = name.find(key); at != std::string::npos) name.replace(at, key.size(), value);
        return name;
    };
    for (const char* n : gone) write_text(dir / named(n), "stale");
    for (const char* n : kept) write_text(dir / named(n), "keep");
    // A project a killed host was making (its configuration and empty folders) goes; a folder
    // named as ours that holds more, and a link, are never removed.
    fs::create_directories(dir / named(".Project.{dead}-4.tmp/videos"));
    fs::create_directories(dir / named(".Project.{dead}-4.tmp/exports"));
    write_text(dir / named(".Project.{dead}-4.tmp/projectConfig.json"), "{}");
    // This folder has a fitting name and an ended process, but a clip lies inside, so removing it
    // would lose work.
    fs::create_directories(dir / named(".folder.{dead}-1.tmp/videos"));
    write_text(dir / named(".folder.{dead}-1.tmp/videos/clip.mp4"), "work");
    fs::create_directories(dir / named(".big.{dead}-5.tmp"));
    // The file has 1048577 bytes, one more than 1 MiB, and that is enough for its folder to be
    // kept.
    write_text(dir / named(".big.{dead}-5.tmp/main1.project"), std::string((1 << 20) + 1, 'x'));
    fs::create_symlink(dir / "notes.txt", dir / named(".link.{dead}-2.tmp"));

    // The cleaning is a side effect of this write, so everything above has to be in place first.
    ASSERT_EQ(platform::write_file_atomically(dir / "settings.json", "{}"), std::nullopt);

    std::vector<std::string> expected{"settings.json", named(".folder.{dead}-1.tmp"), named(".big.{dead}-5.tmp"), named(".link.{dead}-2.tmp")};
    for (const char* n : kept) expected.push_back(named(n));
    std::sort(expected.begin(), expected.end());
    auto names = folder_names(dir.path());
    // Both lists are sorted before they are compared as a whole. A leftover too many, a lost file
    // or this write's own temporary would each break the equality.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(read_text(dir / named(".folder.{dead}-1.tmp/videos/clip.mp4")), "work");
}

// A temporary name left by an earlier host that had this process's number is passed over.
TEST(AtomicFile, ANameLeftByAnEarlierHostOfTheSameNumberIsPassedOver) {
    TempDir dir;
    std::string me = std::to_string(::getpid());
    // The next names this process would pick are taken.
    std::string probe = platform::temporary_path(dir.path(), "x");
    // The number follows the last dash, and the conversion stops at the dot of ".tmp". If the
    // probe ended in 7, the loop would take 8 to 11, and the write would have to go on to a later
    // number. The planted names carry this living process's number, so the cleaning does not
    // remove them.
    int n = std::stoi(probe.substr(probe.rfind('-') + 1));
    for (int k = n + 1; k <= n + 4; ++k) write_text(dir / (".x." + me + "-" + std::to_string(k) + ".tmp"), "old");
    ASSERT_EQ(platform::write_file_atomically(dir / "x", "new"), std::nullopt);
    EXPECT_EQ(read_text(dir / "x"), "new");
}

// A copy lands whole under its name or not at all: it is made beside its place and renamed
// there once complete; a failed one leaves the destination as it was and no temporary.
TEST(CopyFile, WholeOrNotAtAll) {
    TempDir dir;
    std::string content(3 << 20, '\0');
    // Multiplying by 7 alone would repeat every 256 bytes. The added block number shifts each 4
    // KiB block by one, so swapped or repeated neighbouring blocks show up in the comparison.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 4096);
    write_text(dir / "source", content);
    ::chmod((dir / "source").c_str(), 0750);
    std::uint64_t copied = 0;
    ASSERT_EQ(platform::copy_file(dir / "source", dir / "copy", false, &copied), std::nullopt);
    EXPECT_EQ(copied, content.size());
    EXPECT_EQ(read_text(dir / "copy"), content);
    struct stat st;
    ASSERT_EQ(::stat((dir / "copy").c_str(), &st), 0);
    // The copy takes over the permissions of the source, here 0750. The wider mask also covers the
    // set-id and sticky bits, which must stay clear.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    // Without overwrite an existing file stays; with it, it is replaced.
    write_text(dir / "other", "other");
    // Refusing must leave the existing copy whole, which the next line checks.
    EXPECT_EQ(platform::copy_file(dir / "other", dir / "copy", false), "File exists (os error 17)");
    EXPECT_EQ(read_text(dir / "copy"), content);
    ASSERT_EQ(platform::copy_file(dir / "other", dir / "copy", true, &copied), std::nullopt);
    EXPECT_EQ(read_text(dir / "copy"), "other");
    // The count is set anew by each copy and not added up: 5 bytes for "other", after 3 MiB
    // before.
    EXPECT_EQ(copied, 5u);
    // A link at the destination is written through.
    fs::create_symlink(dir / "copy", dir / "link");
    // As with atomic writes, the file behind the link is replaced and the link stays.
    ASSERT_EQ(platform::copy_file(dir / "source", dir / "link", true), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(read_text(dir / "copy"), content);
    // Onto the source itself, through any spelling or link: refused, the source whole.
    EXPECT_EQ(platform::copy_file(dir / "copy", dir / "link", true), "File exists (os error 17)");
    // Overwriting was allowed in that call, yet source and destination are the same file, so it is
    // refused before anything is changed.
    EXPECT_EQ(read_text(dir / "copy"), content);
    EXPECT_EQ(platform::copy_file(dir.path(), dir / "x", true), "Is a directory (os error 21)");
    EXPECT_EQ(platform::copy_file(dir / "none", dir / "x", true), "No such file or directory (os error 2)");
    EXPECT_EQ(platform::copy_file(dir / "source", dir / "no/x", true), "No such file or directory (os error 2)");
    // The failed copies to "x" and "no/x" left neither a file, a folder nor a temporary.
    std::vector<std::string> expected{"copy", "link", "other", "source"};
    EXPECT_EQ(folder_names(dir.path()), expected);
}

} // namespace
