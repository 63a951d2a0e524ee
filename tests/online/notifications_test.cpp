// The notifications feed and its seen list.
#include "online/https_fixture.hpp"
#include "support/invoke.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using trimlark::Json;
using trimlark::testing::HttpsServer;
using trimlark::testing::invoke;
using trimlark::testing::read_text;
using trimlark::testing::Route;
using trimlark::testing::write_text;

namespace {

// Each test sets the served document with feed, runs the command with check, and then compares the
// answer and the seen list on disk. The fixture is built anew for each test, so routes, request
// log and list start fresh.
class FeedTest : public ::testing::Test {
protected:
    void SetUp() override {
        trimlark::testing::use_test_servers(server);
        dir = trimlark::testing::make_temp_dir();
        seen = dir + "/seen_notifications.json";
    }
    void TearDown() override { fs::remove_all(dir); }

    // Replaces what the server answers from the next check on.
    void feed(const std::string& body) { server.route("/notifications.json", Route::ok(body)); }
    trimlark::Reply check() { return invoke("check_notifications", {{"settingsPath", dir}}).reply; }

    HttpsServer server;
    // The path of the list inside the settings folder. Tests write it to prepare a state and read
    // it to see what was recorded.
    std::string dir, seen;
};

// All eight keys are present, in output order and without spaces, so the same text can serve as
// input and as expected answer.
const char* const kFull = R"({"id":"n1","title":"T","type_":"update","description":"D","image":"i.png","link":"https://x","link_text":"Go","repeat":false})";

TEST_F(FeedTest, RequestCarriesTheAppUserAgent) {
    feed(R"({"messages":[]})");
    EXPECT_TRUE(check().ok);
    auto log = server.log();
    // One check makes exactly one request. The assertion stops the test before an empty log is
    // indexed.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].target, "/notifications.json");
    EXPECT_EQ(log[0].user_agent, "Trimlark-App");
}

TEST_F(FeedTest, EntriesAreDecodedIntoAllEightKeysInOrder) {
    struct Case {
        std::string messages;
        std::string answer;
    };
    // Each case holds the value put under "messages" and the exact answer. Answers are compared as
    // text, so key order and the written-out nulls matter. The array form with seven values and
    // the object in place of a list both give an empty list rather than a failure.
    const Case cases[] = {
        {std::string("[") + kFull + "]",
         R"([{"id":"n1","title":"T","type_":"update","description":"D","image":"i.png","link":"https://x","link_text":"Go","repeat":false}])"},
        // "type" without the underscore is another key; missing and null options are null.
        {R"([{"repeat":true,"description":"D","title":"T","id":"n1","type":"urgent","image":null,"extra":5}])",
         R"([{"id":"n1","title":"T","type_":null,"description":"D","image":null,"link":null,"link_text":null,"repeat":true}])"},
        // The array form: exactly eight values in field order.
        {R"([["n1","T",null,"D",null,"https://x",null,false]])",
         R"([{"id":"n1","title":"T","type_":null,"description":"D","image":null,"link":"https://x","link_text":null,"repeat":false}])"},
        // The last of two equal keys counts.
        {R"([{"id":"first","id":"n1","title":"T","description":"D","repeat":false}])",
         R"([{"id":"n1","title":"T","type_":null,"description":"D","image":null,"link":null,"link_text":null,"repeat":false}])"},
        // One bad entry empties the list.
        {std::string("[") + kFull + R"(,{"id":"n2","description":"D","repeat":false},)" + kFull + "]", "[]"},
        {R"([{"id":1,"title":"T","description":"D","repeat":false}])", "[]"},
        {R"([{"id":"n1","title":"T","description":"D","repeat":"yes"}])", "[]"},
        {R"([{"id":"n1","title":"T","description":"D","repeat":false,"image":3}])", "[]"},
        {R"([["n1","T",null,"D",null,null,false]])", "[]"},
        {R"([5])", "[]"},
        {R"({"a":1})", "[]"},
        {"null", "[]"},
    };
    for (const auto& c : cases) {
        // Without this, n1 would already be seen after the first case and, as it does not repeat,
        // would be left out of the following answers.
        fs::remove(seen);
        // The unknown key "other" must be ignored.
        feed(R"({"other":1,"messages":)" + c.messages + "}");
        auto r = check();
        ASSERT_TRUE(r.ok) << c.messages << ": " << r.body;
        EXPECT_EQ(r.body, c.answer) << c.messages;
    }
}

TEST_F(FeedTest, DocumentWithoutMessagesAnswersEmptyAndRewritesTheListUnchanged) {
    // All four are valid JSON, so they count as a feed with nothing in it, whatever their
    // top-level type. Text that is not JSON is a failure instead.
    for (const char* doc : {"{}", R"({"messages":null})", "[1,2]", "\"text\""}) {
        write_text(seen, R"(["old"])");
        feed(doc);
        auto r = check();
        ASSERT_TRUE(r.ok) << doc;
        EXPECT_EQ(r.body, "[]") << doc;
        EXPECT_EQ(read_text(seen), R"(["old"])") << doc;
    }
    // The list is written even when there was none.
    fs::remove(seen);
    feed("{}");
    EXPECT_TRUE(check().ok);
    // This shows that the write really takes place; an unchanged list alone could also mean that
    // nothing was written.
    EXPECT_EQ(read_text(seen), "[]");
}

TEST_F(FeedTest, SeenItemsAreDeliveredAgainOnlyWhenTheyRepeat) {
    feed(R"({"messages":[
        {"id":"n1","title":"A","description":"a","repeat":false},
        {"id":"n2","title":"B","description":"b","repeat":true}]})");
    // With no list yet, both items are new: both are delivered and both ids are recorded.
    auto r = check();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(Json::parse(r.body).size(), 2u);
    EXPECT_EQ(read_text(seen), R"(["n1","n2"])");

    // Now n1 is seen and dropped, while n2 is delivered again because it repeats. Its id must not
    // be added a second time.
    r = check();
    auto items = Json::parse(r.body);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["id"], "n2");
    EXPECT_EQ(read_text(seen), R"(["n1","n2"])");

    // Another letter case is another id; ids that left the feed stay in the list.
    feed(R"({"messages":[{"id":"N1","title":"A","description":"a","repeat":false}]})");
    r = check();
    EXPECT_EQ(Json::parse(r.body).size(), 1u);
    // N1 differs from n1, so it counts as new and is appended after the older ids.
    EXPECT_EQ(read_text(seen), R"(["n1","n2","N1"])");
}

TEST_F(FeedTest, MembershipIsTestedAgainstTheOldListOnly) {
    feed(R"({"messages":[
        {"id":"d","title":"A","description":"a","repeat":false},
        {"id":"d","title":"B","description":"b","repeat":false}]})");
    // Both entries are compared with the list as it was before this check, which was empty. The
    // first does not hide the second, and the id is recorded twice.
    auto r = check();
    EXPECT_EQ(Json::parse(r.body).size(), 2u);
    EXPECT_EQ(read_text(seen), R"(["d","d"])");
}

TEST_F(FeedTest, AnUnusableSeenListCountsAsEmptyAndIsReplaced) {
    feed(R"({"messages":[{"id":"n1","title":"A","description":"a","repeat":false}]})");
    // In turn: wrong element type, an object, no JSON, an empty file, and a byte 0xFF, which
    // cannot occur in UTF-8. The last one contains n1, yet the item is still delivered, so the
    // broken list is dropped as a whole.
    const std::string bad[] = {"[1,2]", "{\"n1\":1}", "not json", "", std::string("[\"n1\xff\"]")};
    for (const auto& content : bad) {
        write_text(seen, content);
        auto r = check();
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(Json::parse(r.body).size(), 1u) << content;
        EXPECT_EQ(read_text(seen), R"(["n1"])") << content;
    }
    // A folder in its place cannot be read or written: items still delivered every time.
    fs::remove(seen);
    fs::create_directory(seen);
    // The second round proves that nothing was recorded in the first: a non-repeating item comes
    // again.
    for (int i = 0; i < 2; ++i) {
        auto r = check();
        ASSERT_TRUE(r.ok) << r.body;
        EXPECT_EQ(Json::parse(r.body).size(), 1u);
    }
    // A missing settings folder: delivered, nothing recorded.
    auto r = invoke("check_notifications", {{"settingsPath", dir + "/missing"}}).reply;
    EXPECT_TRUE(r.ok);
    // The command must not create the settings folder just to store the list.
    EXPECT_FALSE(fs::exists(dir + "/missing"));
}

TEST_F(FeedTest, FeedFailuresLeaveTheSeenListAlone) {
    write_text(seen, R"(["keep"])");
    feed("<html>");
    auto r = check();
    EXPECT_FALSE(r.ok);
    // The parser's own detail follows this prefix, so only the start is compared.
    EXPECT_EQ(r.body.rfind("error decoding response body: ", 0), 0u) << r.body;
    ::setenv("TRIMLARK_CONTENT_SERVER_BASE", "https://127.0.0.1:1", 1);
    // Now the connection itself fails, before there is a document to decode, and the list must
    // survive that as well.
    r = check();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(read_text(seen), R"(["keep"])");
}

} // namespace
