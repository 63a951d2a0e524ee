// Internals of the shell shared by its source files. Everything here runs on the GTK main
// thread unless marked otherwise.
#pragma once
#include "shell/shell.hpp"

#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace trimlark::shell {

// Runs fn on the GTK main thread: at once when already there, otherwise queued. Any thread.
void post_to_main(std::function<void()> fn);

class Shell;

// The page's event listeners and the sink commands emit through.
class PageEvents final : public EventSink {
public:
    explicit PageEvents(Shell& shell) : shell_(shell) {}
    void emit(const std::string& event, const std::string& payload_json) override; // any thread
    // Main thread only.
    std::uint32_t listen(const std::string& event);
    void unlisten(const std::string& event, std::uint32_t id);
    void forget_all();
    void deliver(const std::string& event, const std::string& payload_json);

private:
    Shell& shell_;
    std::map<std::string, std::set<std::uint32_t>> listeners_;
    std::uint32_t next_id_ = 1;
};

// Answers from the dialog test hook (TRIMLARK_TEST_DIALOGS), in order.
class ScriptedDialogs {
public:
    static ScriptedDialogs* from_environment();
    // False when no scripted answer is left.
    bool next(const std::string& command, const Json& args, Json& answer);

private:
    std::string log_path_;
    std::deque<Json> answers_;
};

class Shell {
public:
    Shell(app::AppContext context, const RunOptions& options, CommandHandler handler, StateStore states);

    bool open(std::string& error);
    void run_loop();

    // Routes a call from the page: "plugin:" names through the grants, others to the handler.
    void route(const std::string& name, Json args, Responder respond);

    // Services (services.cpp).
    void call_service(const std::string& name, const Json& args, Responder respond);

    bool page_is_ours() const;
    void evaluate(const std::string& script);

    app::AppContext context;
    RunOptions options;
    CommandHandler handler;
    PageEvents events{*this};
    ManagedState managed;
    ScriptedDialogs* scripted_dialogs = nullptr;

    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitWebContext* web_context = nullptr;
    WebKitUserContentManager* content_manager = nullptr;
    std::string start_uri; // the page the window opened with

    // File drops: URIs offered by the drag in progress, from outside the view.
    GdkDragContext* drop_context = nullptr;
    std::vector<std::string> drop_paths;

private:
    void build_web_context();
    void build_view();
    void build_window();
};

// Scheme handlers (schemes.cpp).
void register_schemes(Shell& shell);
// Message channel (bridge.cpp).
void install_bridge(Shell& shell);
// The injected script, handing our page the media server's key.
std::string bridge_script(const std::string& media_key);
// The page's address loaded again after its process died: the page reads the marker (a query
// parameter) to take the person back to the project they had open.
inline constexpr const char* kRestartMarker = "restarted=1";
std::string restarted_uri(const std::string& uri);
// Opens an http(s) address in the user's browser; false for any other address.
bool open_outside(const char* uri);
// File drops (window.cpp).
void connect_file_drops(Shell& shell);

// Envelope the bridge script unwraps: {"ok":true,"value":...} or {"ok":false,"error":"..."}.
std::string reply_envelope(const Reply& reply);

} // namespace trimlark::shell
