#include "base/bulk_call.hpp"

#include <gtest/gtest.h>

using namespace trimlark;

namespace {

std::string bulk(const std::string& header, const std::string& parts) { return header + "\n" + parts; }

// Both readings (bytes copied out of a view, the last part taking the body's memory) agree.
std::optional<BulkCall> both(const std::string& body) {
    auto viewed = decode_bulk_call(std::string_view(body));
    auto owned = decode_bulk_call(std::string(body));
    EXPECT_EQ(viewed.has_value(), owned.has_value()) << body;
    if (viewed && owned) {
        EXPECT_EQ(viewed->name, owned->name) << body;
        EXPECT_EQ(viewed->args, owned->args) << body;
    }
    return viewed;
}

TEST(BulkCall, PartsBecomeStringArguments) {
    std::string text = "{\"clips\":[1,2],\"name\":\"ca\xC3\xA7\xC3\xA3o\"}\n\\\"";
    auto call = both(bulk("{\"cmd\":\"save_project_data\",\"args\":{\"projectPath\":\"/p\",\"timestamp\":7},\"parts\":[[\"data\"," +
                              std::to_string(text.size()) + "]]}",
                          text));
    ASSERT_TRUE(call);
    EXPECT_EQ(call->name, "save_project_data");
    EXPECT_EQ(call->args["data"].get<std::string>(), text); // bytes as sent: a line break, quotes, UTF-8
    EXPECT_EQ(call->args["projectPath"], "/p");
    EXPECT_EQ(call->args["timestamp"], 7u);

    auto two = both(bulk("{\"cmd\":\"c\",\"parts\":[[\"a\",3],[\"b\",2]]}", "abcde"));
    ASSERT_TRUE(two);
    EXPECT_EQ(two->args["a"], "abc");
    EXPECT_EQ(two->args["b"], "de");

    // Bytes left after the parts are not an argument; a part may be empty.
    auto rest = both(bulk("{\"cmd\":\"c\",\"parts\":[[\"a\",2],[\"e\",0]]}", "abcd"));
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->args["a"], "ab");
    EXPECT_EQ(rest->args["e"], "");
}

TEST(BulkCall, HeadersAndPartsThatDoNotRead) {
    struct Case {
        std::string body;
        bool reads;
    } cases[] = {
        {"", false},
        {"not json\nabc", false},
        {"[1]\n", false},
        {"{\"args\":{}}\n", false},
        {"{\"cmd\":5}\n", false},
        {"{\"cmd\":\"c\",\"parts\":[[\"a\",4]]}\nabc", false}, // runs past the end
        {"{\"cmd\":\"c\",\"parts\":[[\"a\",2],[\"b\",2]]}\nabc", false},
        {"{\"cmd\":\"c\"}", true},                              // no line break, no parts
        {"{\"cmd\":\"c\",\"parts\":[[\"a\",-1]]}\nabc", true},  // a part that is not [key, length] ends the parts
        {"{\"cmd\":\"c\",\"parts\":\"a\"}\nabc", true},
        {"{\"cmd\":\"c\",\"args\":[1],\"parts\":[[\"a\",3]]}\nabc", true}, // arguments that are no object take no parts
    };
    for (const auto& c : cases) EXPECT_EQ(both(c.body).has_value(), c.reads) << c.body;

    auto stopped = both("{\"cmd\":\"c\",\"parts\":[[\"a\",1],[\"b\"],[\"c\",1]]}\nxy");
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->args["a"], "x");
    EXPECT_FALSE(stopped->args.contains("b"));
    EXPECT_FALSE(stopped->args.contains("c"));
    auto listed = both("{\"cmd\":\"c\",\"args\":[1],\"parts\":[[\"a\",3]]}\nabc");
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->args, nlohmann::json::array({1}));
}

} // namespace
