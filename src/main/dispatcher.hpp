// The page's command handler.
#pragma once
#include "args.hpp"
#include "base/reply.hpp"

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trimlark {

enum class Mode {
    Sync,       // runs on the caller's (main) thread and answers before returning
    Async,      // a task of the short lane: quick file work and probes
    AsyncLong,  // a task of the long lane: ffmpeg runs and large copies, bounded by the cores
    AsyncFrame, // the long lane ahead of its queue: the frames the monitors wait for
    AsyncWait,  // a task of the wait lane: downloads and the exporter, waits of minutes
};

struct ArgInfo {
    const char* key; // null for what the shell supplies
    const char* kind;
};

struct CommandEntry {
    std::string_view name;
    Mode mode;
    std::function<Reply(ArgReader&)> run; // empty: the body has not landed yet
    std::vector<ArgInfo> args;           // in reading order
};

std::span<const CommandEntry> command_table();

struct CommandCall {
    std::string name;
    Json args;
    std::function<void(const Reply&)> respond; // called exactly once
};

// True when the name is a command of the table; the call is then answered, now or later.
// False: nothing was answered and the caller rejects with not_found_text(name).
bool dispatch_command(CommandCall call, HostServices& host);

std::string not_found_text(const std::string& name);

} // namespace trimlark
