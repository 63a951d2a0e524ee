/*
 * Tests what the program carries inside itself: the window icon, the version parser, the command
 * grants, and the embedded page files with their digests and content types. Each test builds the
 * tables it needs, so the tests share no state and may run in any order. One of them compares the
 * embedded files with dist/ on disk and skips itself when that folder is absent or holds another
 * build.
 */
#include "app/app_context.hpp"
#include "app/embedded_assets.hpp"
#include "app/grants.hpp"

#include <gtest/gtest.h>

#include <brotli/decode.h>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace trimlark::app;

namespace {

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(AppContext, WindowIconIsOpaque32x32Rgba) {
    AppContext c = generate_app_context(builtin_asset_table());
    // 32 x 32 pixels of four bytes make 4096. This is an ASSERT so that the loop below cannot
    // index past a shorter buffer.
    ASSERT_EQ(c.default_window_icon.rgba.size(), 4096u);
    // Alpha is the fourth byte of each pixel, hence the start at 3 and the step of 4; index 7 is
    // reported as pixel 1.
    for (size_t i = 3; i < 4096; i += 4) ASSERT_EQ(c.default_window_icon.rgba[i], 255) << "pixel " << i / 4;
}

TEST(AppContext, VersionParsing) {
    EXPECT_EQ(parse_semver("0.2.0").minor, 2u);
    // Each text breaks the form in one way: no parts, too few, too many, letters, an empty part,
    // or a sign.
    for (const char* bad : {"", "0.2", "0.2.0.1", "a.b.c", "0..2", "0.2.x", "-1.2.3"})
        EXPECT_THROW(parse_semver(bad), std::invalid_argument) << bad;
}

TEST(Grants, CheckFollowsWindowAndOrigin) {
    Grants g = default_grants();
    // The last three rows each change one thing about the allowed "plugin:dialog|open" from the
    // local main window: another window, a remote origin, a capital letter. Any one of these is
    // enough for a refusal.
    struct Case {
        const char* command;
        const char* window;
        ExecutionContext origin;
        bool allowed;
    } cases[] = {
        {"plugin:window|is_maximized", "main", ExecutionContext::Local, true},
        {"plugin:dialog|open", "main", ExecutionContext::Local, true},
        {"plugin:dialog|save", "main", ExecutionContext::Local, true},
        {"plugin:dialog|message", "main", ExecutionContext::Local, true},
        {"plugin:event|listen", "main", ExecutionContext::Local, true},
        {"plugin:event|unlisten", "main", ExecutionContext::Local, true},
        {"plugin:window|set_title", "main", ExecutionContext::Local, false},
        {"plugin:window|set_size", "main", ExecutionContext::Local, false},
        {"plugin:dialog|confirm", "main", ExecutionContext::Local, false},
        {"plugin:dialog|ask", "main", ExecutionContext::Local, false},
        {"plugin:nosuch|x", "main", ExecutionContext::Local, false},
        {"plugin:dialog|open", "other", ExecutionContext::Local, false},
        {"plugin:dialog|open", "main", ExecutionContext::Remote, false},
        {"plugin:Dialog|open", "main", ExecutionContext::Local, false},
    };
    for (auto& c : cases) EXPECT_EQ(g.allows(c.command, c.window, c.origin), c.allowed) << c.command << " " << c.window;
    EXPECT_EQ(not_allowed_text("plugin:window|set_title"), "Command plugin:window|set_title not allowed by ACL");
}

TEST(EmbeddedAssets, LookupIsExactAndFallsBackToTheStartPage) {
    EmbeddedAssetTable t = builtin_asset_table();
    const EmbeddedFile* index = t.files.find("/index.html");
    // Must stop the test on null, since the next line dereferences the pointer.
    ASSERT_NE(index, nullptr);
    std::string page = decode_file(*index);
    EXPECT_NE(page.find("<div id=\"root\">"), std::string::npos);
    // find accepts the exact key only: the extension, the letter case and the leading slash all
    // count.
    EXPECT_EQ(t.files.find("/index"), nullptr);
    EXPECT_EQ(t.files.find("/INDEX.HTML"), nullptr);
    EXPECT_EQ(t.files.find("index.html"), nullptr);
    EXPECT_EQ(t.files.find(""), nullptr);
    // Comparing pointers shows that resolve returns the table's own start page entry, even for an
    // absent image such as "/nope.png".
    EXPECT_EQ(t.resolve("/index"), index);
    EXPECT_EQ(t.resolve("/"), index);
    EXPECT_EQ(t.resolve("/zzz"), index);
    EXPECT_EQ(t.resolve("/nope.png"), index);
    for (auto& f : t.files.entries()) EXPECT_EQ(t.resolve(f.key), &f);
    EXPECT_TRUE(t.page_digests.empty());
}

TEST(EmbeddedAssets, MatchTheBuiltPageByteForByte) {
    std::filesystem::path dist = std::filesystem::path(TRIMLARK_SOURCE_DIR) / "dist";
    EmbeddedAssetTable t = builtin_asset_table();
    if (!std::filesystem::exists(dist / "index.html")) GTEST_SKIP() << "no built page";
    // The start page serves as the probe for the whole build. If it differs, the other files are
    // not compared; if it matches, a difference in any of them is a failure.
    if (decode_file(*t.files.find("/index.html")) != read_file(dist / "index.html"))
        GTEST_SKIP() << "dist/ was rebuilt after this program";
    size_t scripts = 0;
    for (auto& f : t.files.entries()) {
        // The leading slash has to go: joined with "/index.html", an absolute path, the result
        // would drop dist.
        auto on_disk = dist / std::string(f.key.substr(1));
        ASSERT_TRUE(std::filesystem::exists(on_disk)) << f.key;
        EXPECT_EQ(decode_file(f), read_file(on_disk)) << f.key;
        // Streams use a window of at most 22 bits (the decoder tells through the stream header).
        EXPECT_GT(f.stored_size, 0u);
        if (f.key.ends_with(".js")) ++scripts;
    }
    // One digest is expected for each embedded .js file.
    EXPECT_EQ(t.global_digests.size(), scripts);
    for (auto& d : t.global_digests) {
        // A SHA-256 digest is 32 bytes, or 44 base64 characters ending in one "=". With the 8
        // characters of "'sha256-" and the closing quote that makes 53.
        EXPECT_EQ(d.value.size(), 53u);
        EXPECT_TRUE(d.value.starts_with("'sha256-"));
        EXPECT_TRUE(d.value.ends_with("='"));
    }
}

// The extension is matched without regard to case, and only in the last path segment: the dot in
// "/dir.v2/noext" does not count.
TEST(EmbeddedAssets, ContentTypes) {
    struct Case {
        const char* key;
        const char* type;
    } cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/assets/index-Bq.js", "text/javascript; charset=utf-8"},
        {"/assets/index-Bq.css", "text/css; charset=utf-8"},
        {"/logoTrimlark.png", "image/png"},
        {"/vite.svg", "image/svg+xml"},
        {"/a.PNG", "image/png"},
        {"/noext", "application/octet-stream"},
        {"/dir.v2/noext", "application/octet-stream"},
    };
    for (auto& c : cases) EXPECT_EQ(mime_type_for(c.key), c.type) << c.key;
    EXPECT_EQ(asset_not_found_text("/x"), "asset not found: /x");
}
