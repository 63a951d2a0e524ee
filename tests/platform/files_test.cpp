#include "platform/files.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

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
    ASSERT_EQ(entries.size(), std::size(want));
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].name, want[i].name);
        EXPECT_EQ(entries[i].kind, want[i].kind) << want[i].name;
        EXPECT_EQ(entries[i].link, want[i].link) << want[i].name;
    }

    std::vector<std::string> names;
    EXPECT_EQ(platform::list_folder(dir / "file", names), "Not a directory (os error 20)");
    EXPECT_EQ(platform::list_folder(dir / "nothing", names), "No such file or directory (os error 2)");
    EXPECT_EQ(platform::list_folder(std::string("a\0b", 3), names), "file name contained an unexpected NUL byte");
    EXPECT_TRUE(names.empty());
}

TEST(AtomicFile, ReplacesWholeOrNotAtAllAndNamesItsTemporaryAsTheHostDoes) {
    TempDir dir;
    std::string target = dir / "settings.json";
    write_text(target, "old");
    {
        platform::AtomicFile file(target);
        ASSERT_EQ(file.open(), std::nullopt);
        ASSERT_EQ(file.write("new, but never committed"), std::nullopt);
        auto names = folder_names(dir.path());
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(names[0].rfind(".settings.json." + std::to_string(::getpid()) + "-", 0), 0u) << names[0];
        EXPECT_EQ(names[0].substr(names[0].size() - 4), ".tmp");
    }
    EXPECT_EQ(read_text(target), "old");
    EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"settings.json"});

    // A link is written through; a program is made executable.
    fs::create_symlink(target, dir / "link");
    ASSERT_EQ(platform::write_file_atomically(dir / "link", "through"), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(read_text(target), "through");
    ASSERT_EQ(platform::write_file_atomically(dir / "tool", "#!/bin/sh\n", platform::FileMode::Executable), std::nullopt);
    struct stat st;
    ASSERT_EQ(::stat((dir / "tool").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    EXPECT_EQ(platform::write_file_atomically(dir / "no-folder/x", "x"), "No such file or directory (os error 2)");
}

TEST(TemporaryPath, HiddenBesideItsPlaceKeepingTheExtensionWhenAsked) {
    std::string pid = std::to_string(::getpid());
    auto plain = platform::temporary_path("/p/", "main1.project");
    EXPECT_EQ(plain.rfind("/p/.main1.project." + pid + "-", 0), 0u) << plain;
    EXPECT_EQ(plain.substr(plain.size() - 4), ".tmp");
    auto media = platform::temporary_path("/p/extracted_audios", "my.holiday.mp3", true);
    EXPECT_EQ(media.rfind("/p/extracted_audios/.my.holiday." + pid + "-", 0), 0u) << media;
    EXPECT_EQ(media.substr(media.size() - 4), ".mp3");
    EXPECT_NE(platform::temporary_path("/p", "a"), platform::temporary_path("/p", "a"));
}

TEST(ReadFile, WholeFilesAndTheSystemTextOtherwise) {
    TempDir dir;
    std::string bytes(200000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    write_text(dir / "data", bytes);
    auto c = platform::read_file(dir / "data");
    ASSERT_TRUE(c.ok) << c.error;
    EXPECT_EQ(c.bytes, bytes);
    EXPECT_EQ(platform::read_file(dir.path()).error, "Is a directory (os error 21)");
    EXPECT_EQ(platform::read_file(dir / "none").error, "No such file or directory (os error 2)");
    EXPECT_EQ(platform::read_text_file(dir / "data").error, "stream did not contain valid UTF-8");

    platform::InputFile file;
    ASSERT_EQ(file.open(dir / "data"), std::nullopt);
    EXPECT_EQ(file.size(), bytes.size());
    std::string part;
    ASSERT_EQ(file.read_at(199990, 64, part), std::nullopt);
    EXPECT_EQ(part, bytes.substr(199990)); // fewer at the end
}

} // namespace
