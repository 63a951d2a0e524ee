// trimlark-invoke: the real dispatcher without a window, for tests and for people.
//   trimlark-invoke CMD [ARGS_JSON|-]      one call; last line "OK <json>" or "ERR <text>"
//   trimlark-invoke --lines OUT_FILE       JSON lines {"cmd":..,"args":..} on stdin, answers
//                                          and events as JSON lines in OUT_FILE; state such as
//                                          the running exporter is kept across the calls
//   trimlark-invoke --commands             the command table as JSON, from which the page's
//                                          copy is generated (scripts/gen-command-table.mjs)
#include "dispatcher.hpp"
#include "host_startup.hpp"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>

using namespace trimlark;

namespace {

class PrintingSink final : public EventSink {
public:
    explicit PrintingSink(std::function<void(const std::string&)> out) : out_(std::move(out)) {}
    void emit(const std::string& event, const std::string& payload) override { out_(event + " " + payload); }

private:
    std::function<void(const std::string&)> out_;
};

std::string compact(const OrderedJson& j) { return j.dump(-1, ' ', false, OrderedJson::error_handler_t::replace); }

int run_one(const std::string& name, const std::string& args_text) {
    Json args;
    try {
        args = args_text.empty() ? Json::object() : Json::parse(args_text);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "arguments are not JSON: %s\n", e.what());
        return 2;
    }
    PrintingSink sink([](const std::string& line) { std::printf("EVENT %s\n", line.c_str()); });
    ExportState state;
    HostServices host{&sink, &state};

    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    Reply answer;
    CommandCall call{name, std::move(args), [&](const Reply& r) {
                         std::lock_guard lock(m);
                         answer = r;
                         done = true;
                         cv.notify_all();
                     }};
    if (!dispatch_command(std::move(call), host)) {
        answer = Reply::fail(not_found_text(name));
        done = true;
    }
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
    std::fflush(stdout);
    if (answer.ok) {
        std::printf("OK %s\n", answer.body.c_str());
    } else {
        std::printf("ERR %s\n", answer.body.c_str());
    }
    std::fflush(stdout);
    return answer.ok ? 0 : 1;
}

int run_lines(const std::string& out_path) {
    std::ofstream out(out_path, std::ios::trunc);
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", out_path.c_str());
        return 2;
    }
    std::mutex m;
    std::condition_variable cv;
    std::set<int> pending;
    // Lines are made by their callers; the lock covers the write alone, so a small answer
    // never waits while a frame of megabytes is turned into text.
    std::mutex out_mutex;
    auto write_line = [&](const std::string& line) {
        std::lock_guard lock(out_mutex);
        out << line << '\n';
        out.flush();
    };
    PrintingSink sink([&](const std::string& line) {
        auto space = line.find(' ');
        OrderedJson j;
        j["event"] = line.substr(0, space);
        j["payload"] = Json::parse(line.substr(space + 1), nullptr, false);
        write_line(compact(j));
    });
    ExportState state;
    HostServices host{&sink, &state};

    std::string line;
    int id = 0;
    while (std::getline(std::cin, line)) {
        if (line.empty()) continue;
        Json request = Json::parse(line, nullptr, false);
        bool wait_ok = request.is_object() && (!request.contains("wait") || request["wait"].is_boolean());
        if (request.is_discarded() || !wait_ok || !request.contains("cmd") || !request["cmd"].is_string()) {
            std::fprintf(stderr, "not a request line: %s\n", line.c_str());
            continue;
        }
        int this_id = id++;
        auto respond = [&, this_id](const Reply& r) {
            // The body is compact JSON already: it goes in as it is.
            std::string text = "{\"id\":" + std::to_string(this_id) + ",";
            if (r.ok) {
                text += "\"ok\":";
                text += r.body.empty() ? std::string("null") : r.body;
            } else {
                text += "\"err\":" + compact(OrderedJson(r.body));
            }
            text += '}';
            write_line(text);
            std::lock_guard lock(m);
            pending.erase(this_id);
            cv.notify_all();
        };
        {
            std::lock_guard lock(m);
            pending.insert(this_id);
        }
        std::string name = request["cmd"].get<std::string>();
        Json args = request.contains("args") ? std::move(request["args"]) : Json::object();
        CommandCall call{name, std::move(args), respond};
        if (!dispatch_command(std::move(call), host)) respond(Reply::fail(not_found_text(name)));
        // "wait": true makes the next line wait for this answer (start, then cancel), not for
        // the other calls still running.
        if (request.value("wait", false)) {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return !pending.count(this_id); });
        }
    }
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return pending.empty(); });
    return 0;
}

// Where a command runs: "main" (inside the call) or the task lane the dispatcher posts it to.
const char* lane_name(Mode mode) {
    switch (mode) {
    case Mode::Sync: return "main";
    case Mode::Async: return "short";
    case Mode::AsyncLong: return "long";
    case Mode::AsyncFrame: return "frame";
    case Mode::AsyncWait: return "wait";
    }
    return "?";
}

// [{"name":..,"mode":"sync"|"async","lane":..,"args":[{"key":..,"kind":..},..]},..] in table
// order; an argument the shell supplies has the key null. "mode" is what the page sees (answered
// inside the call or by a task), "lane" which lane runs it.
int print_commands() {
    OrderedJson rows = OrderedJson::array();
    for (const auto& e : command_table()) {
        OrderedJson row;
        row["name"] = std::string(e.name);
        row["mode"] = e.mode == Mode::Sync ? "sync" : "async";
        row["lane"] = lane_name(e.mode);
        OrderedJson args = OrderedJson::array();
        for (const auto& a : e.args) {
            OrderedJson arg;
            arg["key"] = a.key ? OrderedJson(a.key) : OrderedJson(nullptr);
            arg["kind"] = a.kind;
            args.push_back(std::move(arg));
        }
        row["args"] = std::move(args);
        rows.push_back(std::move(row));
    }
    std::printf("%s\n", compact(rows).c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    prepare_host_process();
    if (argc >= 3 && std::string(argv[1]) == "--lines") return run_lines(argv[2]);
    if (argc == 2 && std::string(argv[1]) == "--commands") return print_commands();
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: trimlark-invoke CMD [ARGS_JSON|-]\n       trimlark-invoke --lines OUT_FILE\n"
                             "       trimlark-invoke --commands\n");
        return 2;
    }
    std::string args_text = argc == 3 ? argv[2] : "";
    if (args_text == "-") args_text.assign(std::istreambuf_iterator<char>(std::cin), {});
    int code = run_one(argv[1], args_text);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code); // tasks still running end with the process, as in the editor
}
