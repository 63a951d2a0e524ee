/*
 * Looks a command up by name and runs its body either inside the call or as a task on the lane its
 * mode selects. Both ways go through run_entry, which turns exceptions from the body into failed
 * replies, so respond still gets an answer. An unknown name or an empty body returns false with
 * respond untouched.
 */
#include "dispatcher.hpp"

#include "runtime.hpp"
#include "base/json_messages.hpp"

#include <memory>

namespace trimlark {

std::string not_found_text(const std::string& name) { return "Command " + name + " not found"; }

static Reply run_entry(const CommandEntry& entry, CommandCall& call, HostServices& host) {
    try {
        if (auto key = too_deep_key(call.args)) throw ArgError{*key, kTooDeepText};
        ArgReader reader(call.name, call.args, host);
        return entry.run(reader);
    } catch (const ArgError& e) {
        return Reply::fail(invalid_args_text(call.name, e));
    } catch (const std::exception& e) {
        return Reply::fail(e.what());
    } catch (...) {
        return Reply::fail("command " + call.name + " failed");
    }
}

bool dispatch_command(CommandCall call, HostServices& host) {
    const CommandEntry* entry = nullptr;
    for (const auto& e : command_table())
        if (e.name == call.name) entry = &e;
    if (!entry || !entry->run) return false;

    if (entry->mode == Mode::Sync) {
        call.respond(run_entry(*entry, call, host));
        return true;
    }
    auto shared = std::make_shared<CommandCall>(std::move(call));
    // The task outlives this call: it shares ownership of the call but only points at entry and
    // host, so both must live until it ends.
    auto task = [entry, shared, &host] {
        Reply reply = run_entry(*entry, *shared, host);
        shared->respond(reply);
    };
    Lane lane = entry->mode == Mode::AsyncLong    ? Lane::Long
                : entry->mode == Mode::AsyncFrame ? Lane::Frame
                : entry->mode == Mode::AsyncWait  ? Lane::Wait
                                                  : Lane::Short;
    TaskRunner::shared().post(lane, std::move(task));
    return true;
}

} // namespace trimlark
