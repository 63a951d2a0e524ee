// Shell services the page calls: dialogs, events, window queries and the application's identity.
#include "app/grants.hpp"
#include "platform/files.hpp"
#include "shell/shell_internal.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace trimlark::shell {

namespace {

// contains has to be tested before j[key], because indexing a const Json with a missing key is
// undefined. A value of the wrong type counts as missing: {"title": 5} gives the fallback.
std::string text_of(const Json& j, const char* key, const std::string& fallback = "") {
    if (j.is_object() && j.contains(key) && j[key].is_string()) return j[key].get<std::string>();
    return fallback;
}

// Just a JSON true counts: 1, "true" and a missing key all give false.
bool flag_of(const Json& j, const char* key) {
    return j.is_object() && j.contains(key) && j[key].is_boolean() && j[key].get<bool>();
}

// open and save take their options either under "options" or at the top level.
const Json& options_of(const Json& args) {
    // An "options" that is not an object is passed over. The result refers into args and is good
    // for as long as args is.
    if (args.is_object() && args.contains("options") && args["options"].is_object()) return args["options"];
    return args;
}

// Entries of the wrong type are skipped and the remaining ones still take effect.
void add_filters(GtkFileChooser* chooser, const Json& options) {
    if (!options.contains("filters") || !options["filters"].is_array()) return;
    for (auto& f : options["filters"]) {
        if (!f.is_object()) continue;
        // A new filter is a floating reference that gtk_file_chooser_add_filter takes over. Every
        // filter made here reaches that call, so none is released by hand.
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, text_of(f, "name", "Files").c_str());
        if (f.contains("extensions") && f["extensions"].is_array()) {
            for (auto& e : f["extensions"]) {
                if (!e.is_string()) continue;
                std::string ext = e.get<std::string>();
                if (ext == "*") {
                    gtk_file_filter_add_pattern(filter, "*");
                    continue;
                }
                // Patterns are case-sensitive: match "clip.MP4" as well as "clip.mp4".
                std::string pattern = "*.";
                // "mp4" becomes "*.[mM][pP]4": digits, signs and bytes beyond ASCII are added as
                // they are.
                for (unsigned char c : ext) {
                    if (g_ascii_isalpha(c)) {
                        pattern += '[';
                        pattern += static_cast<char>(g_ascii_tolower(c));
                        pattern += static_cast<char>(g_ascii_toupper(c));
                        pattern += ']';
                    } else {
                        pattern += static_cast<char>(c);
                    }
                }
                gtk_file_filter_add_pattern(filter, pattern.c_str());
            }
        }
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

// What the response handler needs once show_chooser has returned. It is allocated there, and
// on_chooser_response deletes it and drops the reference to native.
struct ChooserCall {
    GtkFileChooserNative* native;
    bool multiple;
    Responder respond;
};

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* call = static_cast<ChooserCall*>(data);
    // Stays null when the user cancels or closes the chooser, so the page gets a null value and
    // not an error.
    Json answer = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        if (call->multiple) {
            answer = Json::array();
            // The list and its strings belong to the caller: each string is freed once copied into
            // the array, then the list itself. With multiple set, a single file also comes back as
            // an array.
            GSList* files = gtk_file_chooser_get_filenames(chooser);
            for (GSList* l = files; l; l = l->next) {
                answer.push_back(static_cast<char*>(l->data));
                g_free(l->data);
            }
            g_slist_free(files);
        } else if (gchar* f = gtk_file_chooser_get_filename(chooser)) {
            answer = f;
            g_free(f);
        }
    }
    call->respond(Reply::value(answer));
    // GTK keeps no reference of its own to a native chooser as it does to a window, so the one
    // from show_chooser has to last until the response.
    g_object_unref(call->native);
    delete call;
}

// Shows the chooser and returns without waiting; the answer goes out from on_chooser_response. The
// options are read in full before the return, as args is not kept.
void show_chooser(Shell& shell, bool save, const Json& args, Responder respond) {
    const Json& o = options_of(args);
    // A save names one file, so both flags are ignored for it.
    bool directory = !save && flag_of(o, "directory");
    bool multiple = !save && flag_of(o, "multiple");
    GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                       : (directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN);
    std::string title = text_of(o, "title", save ? "Save" : (directory ? "Choose a folder" : "Open"));
    GtkFileChooserNative* native = gtk_file_chooser_native_new(title.c_str(), GTK_WINDOW(shell.window), action,
                                                               save ? "_Save" : (directory ? "_Select" : "_Open"),
                                                               "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    std::string def = text_of(o, "defaultPath");
    if (!def.empty()) {
        // An existing folder is opened as such. For a save, "/work/clip.mp4" is split into the
        // folder "/work" and the proposed name "clip.mp4", so the file need not exist yet; for an
        // open, the whole path is preselected.
        if (platform::is_directory(def)) {
            gtk_file_chooser_set_current_folder(chooser, def.c_str());
        } else if (save) {
            gchar* dir = g_path_get_dirname(def.c_str());
            gchar* base = g_path_get_basename(def.c_str());
            // For a bare "clip.mp4" g_path_get_dirname gives ".", which is a folder too; the slash
            // test keeps that from moving the chooser to the working folder.
            if (platform::is_directory(dir) && def.find('/') != std::string::npos) gtk_file_chooser_set_current_folder(chooser, dir);
            gtk_file_chooser_set_current_name(chooser, base);
            g_free(dir);
            g_free(base);
        } else {
            gtk_file_chooser_set_filename(chooser, def.c_str());
        }
    }
    add_filters(chooser, o);
    auto* call = new ChooserCall{native, multiple, std::move(respond)};
    g_signal_connect(native, "response", G_CALLBACK(on_chooser_response), call);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

// buttons is kept because GTK reports a response code, and the label for it depends on which set
// was shown.
struct MessageCall {
    std::string buttons;
    Responder respond;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* call = static_cast<MessageCall*>(data);
    std::string label;
    // Closing the dialog without a button gives another code, such as GTK_RESPONSE_DELETE_EVENT.
    // It lands on the declining side, "No" or "Cancel", or on "Ok" where that is the one button.
    if (call->buttons == "YesNo")
        label = response == GTK_RESPONSE_YES ? "Yes" : "No";
    else if (call->buttons == "OkCancel")
        label = response == GTK_RESPONSE_OK ? "Ok" : "Cancel";
    else
        label = "Ok";
    call->respond(Reply::text(label));
    gtk_widget_destroy(GTK_WIDGET(dialog));
    delete call;
}

// {message, title?, kind?: "info"|"warning"|"error", buttons?: "Ok"|"OkCancel"|"YesNo"} -> the chosen button.
void show_message(Shell& shell, const Json& args, Responder respond) {
    std::string kind = text_of(args, "kind", "info");
    std::string buttons = text_of(args, "buttons", "Ok");
    // Unknown text becomes "Ok" here, so the choices below and in on_message_response see one of
    // three values.
    if (buttons != "YesNo" && buttons != "OkCancel") buttons = "Ok";
    // kind is tested first: YesNo with "warning" shows as a warning. The question type appears
    // when kind is anything but "warning" or "error", the default "info" included.
    GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING
                          : kind == "error" ? GTK_MESSAGE_ERROR
                          : buttons == "YesNo" ? GTK_MESSAGE_QUESTION
                                               : GTK_MESSAGE_INFO;
    GtkButtonsType set = buttons == "YesNo" ? GTK_BUTTONS_YES_NO : buttons == "OkCancel" ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK;
    std::string message = text_of(args, "message");
    // The message is passed through "%s" because this parameter is a printf format: a text such as
    // "100% done" would otherwise be read as one.
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(shell.window), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               type, set, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), text_of(args, "title", shell.context.product_name).c_str());
    auto* call = new MessageCall{buttons, std::move(respond)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), call);
    gtk_widget_show(dialog);
}

std::string unavailable_text(const std::string& name) { return "Command " + name + " is not available"; }

Json size_json(int w, int h) { return Json{{"width", w}, {"height", h}}; }
Json position_json(int x, int y) { return Json{{"x", x}, {"y", y}}; }

} // namespace

// ---- dialog test hook ----------------------------------------------------------------------

ScriptedDialogs* ScriptedDialogs::from_environment() {
    // Null leaves the real dialogs in use. Once the variable is set the hook is on, even when the
    // file cannot be read.
    const char* file = std::getenv("TRIMLARK_TEST_DIALOGS");
    if (!file || !*file) return nullptr;
    auto* s = new ScriptedDialogs;
    s->log_path_ = std::string(file) + ".log";
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    // The false turns parse exceptions off: bad or empty text gives a discarded value, which is
    // not an array, so the answers stay empty and dialog calls fail without opening a window.
    Json list = Json::parse(text.str(), nullptr, false);
    if (list.is_array())
        for (auto& a : list) s->answers_.push_back(a);
    return s;
}

// Hands out the answers in file order, one per call whatever the command. Returns false with
// answer untouched when they have run out; the request is logged in that case too.
bool ScriptedDialogs::next(const std::string& command, const Json& args, Json& answer) {
    // Each request is logged so tests can check what the page asked.
    std::ofstream log(log_path_, std::ios::app);
    // Writes one JSON object per line. replace substitutes invalid UTF-8 where dump would
    // otherwise throw.
    log << Json{{"command", command}, {"args", args}}.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
    if (answers_.empty()) return false;
    answer = answers_.front();
    answers_.pop_front();
    return true;
}

// ---- router target -------------------------------------------------------------------------

void Shell::call_service(const std::string& name, const Json& args, Responder respond) {
    // "plugin:dialog|open" gives the service "dialog" and the command "open"; without a bar the
    // whole rest is the service and the command is empty. name must begin with the 7 characters of
    // "plugin:", as they are cut off without a check. Below, respond is answered once or moved
    // into a dialog that answers later, and a command for which no branch returns falls through to
    // the refusal at the end.
    std::string rest = name.substr(7); // after "plugin:"
    auto bar = rest.find('|');
    std::string service = rest.substr(0, bar);
    std::string command = bar == std::string::npos ? "" : rest.substr(bar + 1);

    if (service == "dialog") {
        // With scripted answers no dialog opens, and a command uses one up whether or not it is
        // known. Running out fails the call, so a test does not hang on a dialog waiting for a
        // click.
        if (scripted_dialogs) {
            Json answer;
            if (!scripted_dialogs->next(command, args, answer)) {
                respond(Reply::fail("no scripted dialog answer left for " + name));
                return;
            }
            respond(Reply::value(answer));
            return;
        }
        if (command == "open") return show_chooser(*this, false, args, std::move(respond));
        if (command == "save") return show_chooser(*this, true, args, std::move(respond));
        if (command == "message") return show_message(*this, args, std::move(respond));
    }
    if (service == "event") {
        std::string event = text_of(args, "event");
        if (command == "listen") {
            if (event.empty()) return respond(Reply::fail("listen needs an event name"));
            // The value from events.listen goes to the page, which passes it back as eventId to
            // unlisten.
            return respond(Reply::value(Json(events.listen(event))));
        }
        if (command == "unlisten") {
            // An eventId that is missing, negative or not a number removes nothing, and the page
            // still gets null.
            if (args.contains("eventId") && args["eventId"].is_number_unsigned())
                events.unlisten(event, args["eventId"].get<std::uint32_t>());
            return respond(Reply::null());
        }
        // Both commands are treated alike: event and payload are read from the arguments, and a
        // missing payload is delivered as null.
        if (command == "emit" || command == "emit_to") {
            Json payload = args.contains("payload") ? args["payload"] : Json(nullptr);
            events.deliver(event, payload.dump(-1, ' ', false, Json::error_handler_t::replace));
            return respond(Reply::null());
        }
    }
    // Without a window these commands end in the refusal at the bottom, so the code inside can use
    // window unchecked.
    if (service == "window" && window) {
        GtkWindow* win = GTK_WINDOW(window);
        GdkWindow* gdk = gtk_widget_get_window(window);
        // gdk is null until the window is realized. The state flags then read as 0, and the outer
        // size and both positions are reported as zeros.
        GdkWindowState state = gdk ? gdk_window_get_state(gdk) : static_cast<GdkWindowState>(0);
        // GTK measures in logical units, while the page is given device pixels: 800 by 600 at
        // scale 2 is reported as 1600 by 1200.
        int scale = gtk_widget_get_scale_factor(window);
        const auto& w = context.main_window();
        // gboolean is an int, so without the comparison with TRUE the page would get the number 1
        // where it expects true.
        if (command == "is_maximized") return respond(Reply::value(Json(gtk_window_is_maximized(win) == TRUE)));
        if (command == "is_minimized") return respond(Reply::value(Json((state & GDK_WINDOW_STATE_ICONIFIED) != 0)));
        if (command == "is_fullscreen") return respond(Reply::value(Json((state & GDK_WINDOW_STATE_FULLSCREEN) != 0)));
        if (command == "is_focused") return respond(Reply::value(Json(gtk_window_is_active(win) == TRUE)));
        if (command == "is_visible") return respond(Reply::value(Json(gtk_widget_get_visible(window) == TRUE)));
        if (command == "is_decorated") return respond(Reply::value(Json(gtk_window_get_decorated(win) == TRUE)));
        if (command == "is_resizable") return respond(Reply::value(Json(gtk_window_get_resizable(win) == TRUE)));
        if (command == "is_closable") return respond(Reply::value(Json(gtk_window_get_deletable(win) == TRUE)));
        // This answer and the next two come from context.main_window() and not from the live GTK
        // window, unlike those around them.
        if (command == "is_maximizable") return respond(Reply::value(Json(w.maximizable)));
        if (command == "is_minimizable") return respond(Reply::value(Json(w.minimizable)));
        if (command == "is_always_on_top") return respond(Reply::value(Json(w.always_on_top)));
        if (command == "is_enabled") return respond(Reply::value(Json(gtk_widget_get_sensitive(window) == TRUE)));
        if (command == "title") return respond(Reply::text(gtk_window_get_title(win) ? gtk_window_get_title(win) : ""));
        if (command == "scale_factor") return respond(Reply::value(Json(static_cast<double>(scale))));
        if (command == "inner_size") {
            GtkAllocation a;
            // Measures the web view, so anything else laid out in the window is left out;
            // outer_size takes the frame with the window manager's decorations.
            gtk_widget_get_allocation(GTK_WIDGET(view), &a);
            return respond(Reply::value(size_json(a.width * scale, a.height * scale)));
        }
        if (command == "outer_size") {
            int width = 0, height = 0;
            if (gdk) {
                GdkRectangle r;
                gdk_window_get_frame_extents(gdk, &r);
                width = r.width;
                height = r.height;
            }
            return respond(Reply::value(size_json(width * scale, height * scale)));
        }
        if (command == "inner_position" || command == "outer_position") {
            int x = 0, y = 0;
            if (gdk) {
                // The origin is the corner of the window's own area, while the frame extents start
                // at the outer edge of its decorations, so the two differ by the border and title
                // bar where the window manager draws them.
                if (command == "inner_position") {
                    gdk_window_get_origin(gdk, &x, &y);
                } else {
                    GdkRectangle r;
                    gdk_window_get_frame_extents(gdk, &r);
                    x = r.x;
                    y = r.y;
                }
            }
            return respond(Reply::value(position_json(x * scale, y * scale)));
        }
        if (command == "theme") {
            // Follows the preference flag of the GTK settings, not the colours in use; dark starts
            // as FALSE, so "light" is the answer unless the flag is set.
            gboolean dark = FALSE;
            g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
            return respond(Reply::text(dark ? "dark" : "light"));
        }
        if (command == "internal_toggle_maximize") {
            // Both flags must hold; otherwise the window is left as it is. The page gets null
            // either way and has to ask is_maximized for the outcome.
            if (w.maximizable && w.resizable) {
                if (gtk_window_is_maximized(win))
                    gtk_window_unmaximize(win);
                else
                    gtk_window_maximize(win);
            }
            return respond(Reply::null());
        }
    }
    if (service == "opener" && command == "open_url") {
        std::string url = text_of(args, "url");
        // A blank or line break refuses the address before open_outside is called. A missing url
        // reaches that function as an empty string, and its false gives the same error text.
        if (url.find_first_of(" \t\r\n") != std::string::npos || !open_outside(url.c_str()))
            return respond(Reply::fail("only http and https links open outside the editor"));
        return respond(Reply::null());
    }
    // These answers come straight from the context and need no window, so they work before one
    // exists.
    if (service == "app") {
        if (command == "name") return respond(Reply::text(context.product_name));
        if (command == "version") return respond(Reply::text(context.version));
        if (command == "identifier") return respond(Reply::text(context.identifier));
    }
    // Granted but not served: file system, shell, opener and the rest would only widen what a
    // page script can reach, and the page never calls them.
    respond(Reply::fail(unavailable_text(name)));
}

} // namespace trimlark::shell
