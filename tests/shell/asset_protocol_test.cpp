/*
 * Checks two ways of turning a requested address into a file path: decoding an asset URL, and
 * finding a page file within a build folder. The first works on text alone and refuses bad input
 * with an empty result. The second runs against a real folder tree and falls back to index.html
 * for paths that are unknown or lead outside.
 */
#include "shell/asset_protocol.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace trimlark::shell;

TEST(AssetUrl, DecodesTheEncodedAbsolutePath) {
    struct Case {
        const char* url;
        const char* path; // null: refused
    } cases[] = {
        {"asset://localhost/%2Fhome%2Fu%2Fclip%20%C3%A9t%C3%A9%201.webm", "/home/u/clip été 1.webm"},
        {"asset://localhost/%2Ftmp%2Fa%23b%25c.png", "/tmp/a#b%c.png"},
        {"asset://localhost/%2Ftmp%2Fa.png?x=1", "/tmp/a.png"},
        {"asset://localhost/%2Ftmp%2Fa.png#frag", "/tmp/a.png"},
        {"asset://localhost//tmp/a.png", "/tmp/a.png"}, // unencoded slashes work too
        {"asset://localhost/relative%2Fa.png", nullptr},
        {"asset://localhost/", nullptr},
        {"asset://localhost/%2Ftmp%2Fa%00b", nullptr},
        {"asset://localhost/%2Ftmp%2Fa%zz", nullptr},
        {"asset://localhost/%2Ftmp%2Fa%2", nullptr},
        {"asset://evil/%2Fetc%2Fpasswd", nullptr},
        {"trimlark://localhost/%2Fetc", nullptr},
    };
    for (auto& c : cases) {
        auto p = asset_url_path(c.url);
        // A null path marks a refusal, so the value is read only in cases that expect one.
        if (c.path) {
            ASSERT_TRUE(p.has_value()) << c.url;
            EXPECT_EQ(*p, c.path) << c.url;
        } else {
            EXPECT_FALSE(p.has_value()) << c.url;
        }
    }
}

// A page build beside a secret: only the build's own files are ever answered.
TEST(PageFolder, FindsFilesTheEmbeddedWayAndNothingOutside) {
    namespace fs = std::filesystem;
    fs::path top = fs::path(::testing::TempDir()) / "page-folder-test";
    fs::remove_all(top);
    fs::create_directories(top / "dist/assets");
    fs::create_directories(top / "dist/docs");
    // This sibling shares the prefix "dist", so comparing paths as plain text would wrongly take
    // it to be inside the folder.
    fs::create_directories(top / "dist-old");
    auto write = [](const fs::path& p) { std::ofstream(p) << p.filename().string(); };
    for (const char* f : {"dist/index.html", "dist/about.html", "dist/assets/index-1.js", "dist/docs/index.html", "secret.txt",
                          "dist-old/x.js"})
        write(top / f);
    fs::create_symlink(top / "secret.txt", top / "dist/leak.txt");
    // This link leads out to the parent. "/up/secret.txt" therefore ends outside and gets
    // index.html, while "/up/dist/assets/index-1.js" comes back in and is answered with the real
    // file.
    fs::create_directory_symlink(top, top / "dist/up");
    // Resolved first, because the results are compared with paths built from this folder.
    fs::path folder = fs::canonical(top / "dist");

    struct Case {
        const char* path;
        const char* file; // relative to the folder
    } cases[] = {
        {"/assets/index-1.js", "assets/index-1.js"},
        {"/", "index.html"},
        {"", "index.html"},
        {"/about", "about.html"},
        {"/docs/", "docs/index.html"},
        {"/nope.png", "index.html"},
        {"//assets/index-1.js", "assets/index-1.js"},
        {"/../secret.txt", "index.html"},
        {"/assets/../../secret.txt", "index.html"},
        {"/../dist-old/x.js", "index.html"},
        {"/leak.txt", "index.html"},
        {"/up/secret.txt", "index.html"},
        {"/up/dist/assets/index-1.js", "assets/index-1.js"},
    };
    for (auto& c : cases) {
        auto got = page_folder_file(folder, c.path);
        ASSERT_TRUE(got.has_value()) << c.path;
        EXPECT_EQ(*got, folder / c.file) << c.path;
    }
    // The length of 13 counts 11 for "/index.html", the NUL and the "x". A NUL is refused
    // outright, without the fallback.
    EXPECT_FALSE(page_folder_file(folder, std::string("/index.html\0x", 13)).has_value());
    // With index.html gone the fallback has nothing to give, so the answer is empty.
    fs::remove(folder / "index.html");
    EXPECT_FALSE(page_folder_file(folder, "/nope.png").has_value());
    fs::remove_all(top);
}
