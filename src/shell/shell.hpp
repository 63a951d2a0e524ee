// The web-view shell: one GTK window with the page, its schemes, the message channel and
// the services the page may call. Built from the application record.
#pragma once
#include "app/app_context.hpp"
#include "media/export_state.hpp"
#include "shell/events.hpp"
#include "store/reply.hpp"

#include <functional>
#include <string>
#include <vector>

namespace trimlark::shell {

// Answers one call exactly once; may be called from any thread.
using Responder = std::function<void(const Reply&)>;

// What the shell hands the command handler besides the call itself.
struct ManagedState {
    EventSink* events = nullptr;
    ExportState* export_state = nullptr;
};

// True when the handler knows the command (it then answers through respond).
using CommandHandler = bool (*)(std::string name, Json args, Responder respond, ManagedState& state);

enum class ServiceKind { ChildProcesses, FileSystem, Dialogs };

struct RunOptions {
    bool automation = false; // lets WebKitWebDriver drive the window
};

class Builder {
public:
    Builder& service(ServiceKind kind);
    Builder& manage(ExportState& state); // once; a second registration throws
    Builder& command_handler(CommandHandler handler);

    // Opens the record's window and runs the event loop until it closes. Returns false with
    // the reason when the application cannot be built or run.
    bool run(app::AppContext context, const RunOptions& options, std::string& error);

private:
    std::vector<ServiceKind> services_;
    ExportState* export_state_ = nullptr;
    CommandHandler handler_ = nullptr;
};

// The page origin every answer of the schemes and the media server names.
inline constexpr const char* kPageOrigin = "trimlark://localhost";

} // namespace trimlark::shell
