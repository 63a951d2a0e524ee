/*
 * Checks how a command call becomes a reply. The first tests go through invoke, which finds a
 * command by name and reports whether it was handled, and they walk the real command table to
 * provoke argument errors. The Readers suite builds a single row around echo and runs it directly,
 * so the exact error texts can be compared without a real command. The rest covers how results are
 * written as JSON, and the shared TaskRunner that carries out posted tasks.
 */
#include "command_row.hpp"
#include "runtime.hpp"
#include "support/invoke.hpp"

#include <gtest/gtest.h>

using namespace trimlark;
using trimlark::testing::invoke;

namespace {

// Names match exactly, including case and length. The reply repeats the name as given, so the
// empty one yields two spaces in a row: "Command  not found".
TEST(Dispatcher, UnknownNamesAreNotHandled) {
    for (const char* name : {"Get_duration", "get_durationx", "GET_DURATION", "", "plugin:dialog|open", "nothing"}) {
        auto a = invoke(name, Json::object());
        EXPECT_FALSE(a.handled) << name;
        EXPECT_EQ(a.reply.body, std::string("Command ") + name + " not found");
    }
}

// Every command that has landed: a non-object argument, an empty object and a wrong type
// for its first key are rejected with the exact texts, and the host goes on.
TEST(Dispatcher, EveryBuiltCommandRejectsBadArguments) {
    for (const auto& e : command_table()) {
        // A row may have no function to run; there is nothing to call for it.
        if (!e.run) continue;
        const ArgInfo* first = nullptr;
        // Picks the first argument whose absence is an error. Arguments without a key have nothing
        // to be missing, and an optional u32 reads as null when left out.
        for (const auto& a : e.args)
            if (a.key && std::string(a.kind) != "optional u32") {
                first = &a;
                break;
            }
        if (!first) continue;
        std::string name(e.name);
        std::string missing = "invalid args `" + std::string(first->key) + "` for command `" + name +
                              "`: command " + name + " missing required key " + first->key;
        // Values that are not objects hold no keys, so they must give the same missing key text as
        // an empty object or one with only a foreign key.
        for (const Json& args : {Json::array(), Json::object(), Json("text"), Json(nullptr), Json{{"other", 1}}}) {
            auto a = invoke(name, args);
            ASSERT_TRUE(a.handled) << name;
            EXPECT_FALSE(a.reply.ok) << name;
            EXPECT_EQ(a.reply.body, missing) << name << " " << args.dump();
        }
        // A json argument accepts a value of whatever type, so no wrong type exists to try.
        if (std::string(first->kind) == "json") continue;
        // A value of a kind no reader takes for this argument.
        Json wrong = std::string(first->kind) == "text" ? Json(5) : Json("5");
        if (std::string(first->kind) == "settings") wrong = Json(5);
        auto a = invoke(name, Json{{first->key, wrong}});
        EXPECT_FALSE(a.reply.ok) << name;
        std::string prefix = "invalid args `" + std::string(first->key) + "` for command `" + name + "`: invalid type: ";
        // Only the start is compared, since the ending names the value and the expected type,
        // which differ by kind.
        EXPECT_EQ(a.reply.body.substr(0, prefix.size()), prefix) << a.reply.body;
    }
}

// The readers on their own, through a small table of our own making.
Reply echo(std::string s, std::uint32_t n, std::optional<std::uint32_t> w, double f) {
    OrderedJson j;
    // OrderedJson keeps insertion order, so the expected texts list s, n, w, f rather than sorted
    // keys.
    j["s"] = s;
    j["n"] = n;
    j["w"] = w ? OrderedJson(*w) : OrderedJson(nullptr);
    j["f"] = f;
    return Reply::value(j);
}

struct ReaderCase {
    const char* args;
    const char* expected; // "OK <json>" or "ERR <text>"
};

class Readers : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(Readers, ReadInOrderWithTheReaderTexts) {
    // The readers line up with echo's parameters by position, and that order also decides which
    // fault is reported first.
    auto entry = row("echo_cmd", Mode::Sync, echo, Text{"s"}, U32{"n"}, OptU32{"w"}, F64{"f"});
    HostServices host;
    Json args = Json::parse(GetParam().args);
    ArgReader reader("echo_cmd", args, host);
    Reply r;
    try {
        r = entry.run(reader);
    } catch (const ArgError& e) {
        r = Reply::fail(invalid_args_text("echo_cmd", e));
    }
    EXPECT_EQ((r.ok ? "OK " : "ERR ") + r.body, GetParam().expected);
}

// 4294967295 is the largest u32, so one more is an invalid value, while 1920.0 is an invalid type
// although it is whole. The f64 reader does take the integer 2 and gives 2.0. Where two arguments
// are bad, as in {"n":"x"} without s, the earlier one is reported.
INSTANTIATE_TEST_SUITE_P(
    Cases, Readers,
    ::testing::Values(
        ReaderCase{R"({"s":"a","n":1,"f":2})", R"(OK {"s":"a","n":1,"w":null,"f":2.0})"},
        ReaderCase{R"({"s":"a","n":1,"w":null,"f":1e308,"extra":[1]})", R"(OK {"s":"a","n":1,"w":null,"f":1e+308})"},
        ReaderCase{R"({"s":"a","n":4294967295,"w":7,"f":-0.5})", R"(OK {"s":"a","n":4294967295,"w":7,"f":-0.5})"},
        ReaderCase{R"({"n":"x"})", "ERR invalid args `s` for command `echo_cmd`: command echo_cmd missing required key s"},
        ReaderCase{R"({"s":5})", "ERR invalid args `s` for command `echo_cmd`: invalid type: integer `5`, expected a string"},
        ReaderCase{R"({"s":"a","n":-1})", "ERR invalid args `n` for command `echo_cmd`: invalid value: integer `-1`, expected u32"},
        ReaderCase{R"({"s":"a","n":4294967296})", "ERR invalid args `n` for command `echo_cmd`: invalid value: integer `4294967296`, expected u32"},
        ReaderCase{R"({"s":"a","n":23.976})", "ERR invalid args `n` for command `echo_cmd`: invalid type: floating point `23.976`, expected u32"},
        ReaderCase{R"({"s":"a","n":1920.0})", "ERR invalid args `n` for command `echo_cmd`: invalid type: floating point `1920.0`, expected u32"},
        ReaderCase{R"({"s":"a","n":"1"})", "ERR invalid args `n` for command `echo_cmd`: invalid type: string \"1\", expected u32"},
        ReaderCase{R"({"s":"a","n":1,"w":-3,"f":1})", "ERR invalid args `w` for command `echo_cmd`: invalid value: integer `-3`, expected u32"},
        ReaderCase{R"({"s":"a","n":1,"f":true})", "ERR invalid args `f` for command `echo_cmd`: invalid type: boolean `true`, expected f64"},
        ReaderCase{R"({"s":"a","n":1,"f":[]})", "ERR invalid args `f` for command `echo_cmd`: invalid type: sequence, expected f64"},
        ReaderCase{R"({"s":{},"n":true})", "ERR invalid args `s` for command `echo_cmd`: invalid type: map, expected a string"}),
    [](const auto& info) { return std::to_string(info.index); });

// JSON has no notation for infinity or NaN.
TEST(Results, NonFiniteNumbersAreWrittenAsNull) {
    OrderedJson j = OrderedJson::array({1.5, std::numeric_limits<double>::infinity(), std::nan("")});
    EXPECT_EQ(Reply::value(j).body, "[1.5,null,null]");
}

TEST(Results, PassedThroughJsonHasSortedKeys) {
    Json j = Json::parse(R"({"b":1,"a":{"d":2,"c":3}})");
    EXPECT_EQ(Reply::value(j).body, R"({"a":{"c":3,"d":2},"b":1})");
}

// The lone byte 0xff becomes U+FFFD, the bytes EF BF BD. The literals are split before b because b
// is a hex digit and would otherwise extend the escape.
TEST(Results, InvalidUtf8IsReplacedNotThrown) {
    EXPECT_EQ(Reply::text(std::string("a\xff") + "b").body, "\"a\xEF\xBF\xBD" "b\"");
}

TEST(Dispatcher, AsyncAnswersArriveInTheOrderTasksEnd) {
    // Exercised through the pool directly: a slow task posted first ends last.
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> order;
    TaskRunner& runner = TaskRunner::shared();
    runner.post(Lane::Short, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Locked only after the sleep; held during it, the lock would keep the second task from
        // recording its 2 first.
        std::lock_guard l(m);
        order.push_back(1);
        cv.notify_all();
    });
    runner.post(Lane::Long, [&] {
        std::lock_guard l(m);
        order.push_back(2);
        cv.notify_all();
    });
    std::unique_lock l(m);
    // The predicate also covers tasks that finished before the wait began. If five seconds pass,
    // order is still short and the comparison fails.
    cv.wait_for(l, std::chrono::seconds(5), [&] { return order.size() == 2; });
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
}

// An exception escaping a worker thread would terminate the process. The second task, posted to
// the same lane, shows that the lane still runs; it gets about two seconds, 100 polls of 20 ms.
TEST(Dispatcher, AThrowingTaskDoesNotEndTheProcess) {
    std::atomic<bool> after{false};
    TaskRunner::shared().post(Lane::Short, [] { throw std::runtime_error("boom"); });
    TaskRunner::shared().post(Lane::Short, [&] { after = true; });
    for (int i = 0; i < 100 && !after; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(after);
}

} // namespace
