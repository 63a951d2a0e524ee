// The web-view shell: one GTK window with the page, its schemes, the message channel and
// the services the page may call. Built from the application record.
#pragma once
#include "app/app_context.hpp"
#include "base/events.hpp"
#include "base/reply.hpp"

#include <functional>
#include <map>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace trimlark::shell {

// Answers one call exactly once; may be called from any thread.
using Responder = std::function<void(const Reply&)>;

using StateStore = std::map<std::type_index, void*>;

// What the shell hands the command handler besides the call itself: the page's events and the
// state registered at start-up, by type. The shell only keeps it; what it is, is the host's.
struct ManagedState {
    EventSink* events = nullptr;
    StateStore states;

    // The registered state of type T, or null when none was.
    template <typename T>
    T* get() const {
        auto it = states.find(std::type_index(typeid(T)));
        return it == states.end() ? nullptr : static_cast<T*>(it->second);
    }
};

// True when the handler knows the command (it then answers through respond).
using CommandHandler = bool (*)(std::string name, Json args, Responder respond, ManagedState& state);

enum class ServiceKind { ChildProcesses, FileSystem, Dialogs };

struct RunOptions {
    bool automation = false; // lets WebKitWebDriver drive the window
    std::string media_key;   // handed to the page alone: its proof to the media server
    // Called on the main thread when the page is gone: its process died, or a new document took
    // its place. Work it was driving (an export waiting for frames) will get nothing more.
    void (*page_gone)() = nullptr;
};

class Builder {
public:
    Builder& service(ServiceKind kind);
    // Once per type; a second registration of one type throws.
    template <typename T>
    Builder& manage(T& state) {
        return manage_as(std::type_index(typeid(T)), &state);
    }
    Builder& command_handler(CommandHandler handler);

    // Opens the record's window and runs the event loop until it closes. Returns false with
    // the reason when the application cannot be built or run.
    bool run(app::AppContext context, const RunOptions& options, std::string& error);

private:
    Builder& manage_as(std::type_index type, void* state);
    std::vector<ServiceKind> services_;
    StateStore states_;
    CommandHandler handler_ = nullptr;
};

// The page origin every answer of the schemes and the media server names.
inline constexpr const char* kPageOrigin = "trimlark://localhost";

} // namespace trimlark::shell
