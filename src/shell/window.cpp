// The window and its web view, configured from the application record.
#include "shell/shell_internal.hpp"

#include "platform/host.hpp"
#include "platform/process.hpp"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace trimlark::shell {

namespace {

constexpr const char* kStartUri = "trimlark://localhost/";

// Without a GPU render node (a machine or display without a GPU, such as Xvfb) every frame of
// the window is drawn by the CPU, and what it costs decides how fast the monitors play and an
// export runs. Chosen before GTK starts, since GDK reads its rendering mode then.
bool software_painting = false;

void choose_software_painting() {
    if (platform::gpu_render_node_present()) return;
    software_painting = true;
    // WebKit's GPU painting threads would run on Mesa's software rasterizer beside the
    // compositor, and their GL state's teardown as a thread ends corrupted the heap.
    g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
    // GDK's double buffer on X11 is otherwise a server-side pixmap the size of the window, made
    // anew for every frame; the X server's fresh memory for it cost more than drawing the frame.
    g_setenv("GDK_RENDERING", "image", FALSE);
    platform::console_line("No GPU render node: the page paints on the CPU");
}

// Painting on the CPU, two of WebKit's choices cost more than they save:
// - The compositor draws again only the parts of the window that changed (a moving playhead, a
//   progress bar), not the whole window for each of them.
// - A scrolled box is painted into the window's own layer rather than a layer of its own. Its
//   own layer holds far more than shows (all of a timeline's rows), and a change of its content,
//   a zoom step, painted all of it again; in place only what shows is painted.
void tune_software_painting(WebKitSettings* settings) {
    WebKitFeatureList* all = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(all); ++i) {
        WebKitFeature* f = webkit_feature_list_get(all, i);
        const char* id = webkit_feature_get_identifier(f);
        if (g_strcmp0(id, "UseDamagingInformationForCompositing") == 0) webkit_settings_set_feature_enabled(settings, f, TRUE);
        if (g_strcmp0(id, "AsyncOverflowScrolling") == 0) webkit_settings_set_feature_enabled(settings, f, FALSE);
    }
    webkit_feature_list_unref(all);
}

struct MainCall {
    std::function<void()> fn;
};

gboolean run_main_call(gpointer data) {
    auto* call = static_cast<MainCall*>(data);
    try {
        call->fn();
    } catch (...) {
        // A failing answer must not end the editor.
    }
    return G_SOURCE_REMOVE;
}

void free_main_call(gpointer data) { delete static_cast<MainCall*>(data); }

bool starts_with(const char* s, const char* prefix) { return s && std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        open_outside(uri);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (starts_with(uri, kStartUri) || (uri && std::strcmp(uri, "about:blank") == 0)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // Never leave the page origin; a clicked web link opens in the browser instead.
    if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) open_outside(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
    open_outside(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    return nullptr;
}

void page_gone(Shell& shell) {
    if (shell.options.page_gone) shell.options.page_gone();
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // A new document registers its listeners anew; what the old one was driving is over.
    if (event != WEBKIT_LOAD_COMMITTED) return;
    static_cast<Shell*>(data)->events.forget_all();
    page_gone(*static_cast<Shell*>(data));
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer) {
    // alert and confirm go through the dialog service; WebKit's blocking dialogs are never shown.
    return TRUE;
}

// The page's process can die under it (a graphics driver fault, memory). Work is autosaved, so
// load the page again rather than leave an empty window; the marker tells the page to take the
// person back to the project they had open.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    page_gone(*static_cast<Shell*>(data));
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory" : "crashed";
    std::fprintf(stderr, "the page's process %s; loading the page again\n", why);
    webkit_web_view_load_uri(view, restarted_uri(static_cast<Shell*>(data)->start_uri).c_str());
}

void on_view_close(WebKitWebView*, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    if (shell->window) gtk_widget_destroy(shell->window);
}

void on_window_destroy(GtkWidget*, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    shell->window = nullptr;
    gtk_main_quit();
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<Shell*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    auto* info = webkit_application_info_new();
    webkit_application_info_set_name(info, shell->context.product_name.c_str());
    auto& v = shell->context.package.version;
    webkit_application_info_set_version(info, v.major, v.minor, v.patch);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), shell);
}

// File drops from outside the window: remember the offered paths, announce them on drop and
// leave the drop to WebKit as well, so in-page drag and drop keeps working.
void on_drag_data_received(GtkWidget* widget, GdkDragContext* ctx, gint, gint, GtkSelectionData* data, guint, guint,
                           gpointer user) {
    auto* shell = static_cast<Shell*>(user);
    if (gtk_drag_get_source_widget(ctx) == widget) return;
    gchar** uris = gtk_selection_data_get_uris(data);
    if (!uris) return;
    shell->drop_context = ctx;
    shell->drop_paths.clear();
    for (gchar** u = uris; *u; ++u) {
        gchar* path = g_filename_from_uri(*u, nullptr, nullptr);
        if (path) {
            shell->drop_paths.emplace_back(path);
            g_free(path);
        }
    }
    g_strfreev(uris);
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y, guint, gpointer user) {
    auto* shell = static_cast<Shell*>(user);
    if (gtk_drag_get_source_widget(ctx) == widget || shell->drop_context != ctx || shell->drop_paths.empty())
        return FALSE;
    OrderedJson payload;
    payload["type"] = "drop";
    payload["paths"] = shell->drop_paths;
    // Physical pixels, as the page expects (it divides by devicePixelRatio).
    int scale = gtk_widget_get_scale_factor(widget);
    payload["position"] = {{"x", x * scale}, {"y", y * scale}};
    shell->drop_context = nullptr;
    shell->drop_paths.clear();
    shell->events.deliver("drag-drop", payload.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
    return FALSE;
}

// GTK's drag-and-drop takes the button release that ends a drag from the page, so WebKit still
// counts the button as held and fires no pointerdown for the next press. Hand the view the
// release it missed once the drag is over.
gboolean release_after_drag(gpointer data) {
    auto* widget = static_cast<GtkWidget*>(data);
    GdkWindow* window = gtk_widget_get_window(widget);
    GdkSeat* seat = window ? gdk_display_get_default_seat(gdk_window_get_display(window)) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer) {
        gdouble x = 0, y = 0;
        GdkModifierType mods{};
        gdk_window_get_device_position_double(window, pointer, &x, &y, &mods);
        gint ox = 0, oy = 0;
        gdk_window_get_origin(window, &ox, &oy);
        GdkEvent* ev = gdk_event_new(GDK_BUTTON_RELEASE);
        ev->button.window = GDK_WINDOW(g_object_ref(window));
        ev->button.send_event = TRUE;
        ev->button.time = GDK_CURRENT_TIME;
        ev->button.x = x;
        ev->button.y = y;
        ev->button.x_root = ox + x;
        ev->button.y_root = oy + y;
        ev->button.state = static_cast<guint>(mods) | GDK_BUTTON1_MASK;
        ev->button.button = 1;
        gdk_event_set_device(ev, pointer);
        gtk_widget_event(widget, ev);
        gdk_event_free(ev);
    }
    g_object_unref(widget);
    return G_SOURCE_REMOVE;
}

void on_drag_end(GtkWidget* widget, GdkDragContext*, gpointer) {
    g_idle_add(release_after_drag, g_object_ref(widget));
}

} // namespace

std::string restarted_uri(const std::string& uri) {
    auto hash = uri.find('#');
    std::string head = uri.substr(0, hash);
    std::string tail = hash == std::string::npos ? "" : uri.substr(hash);
    head += head.find('?') == std::string::npos ? '?' : '&';
    return head + kRestartMarker + tail;
}

bool open_outside(const char* uri) {
    // Only web links leave the editor, and only to the user's browser.
    if (!starts_with(uri, "http://") && !starts_with(uri, "https://")) return false;
    GError* err = nullptr;
    if (g_app_info_launch_default_for_uri(uri, nullptr, &err)) return true;
    if (err) g_error_free(err);
    return !platform::open_on_desktop(uri);
}

void post_to_main(std::function<void()> fn) {
    GMainContext* main = g_main_context_default();
    // Inside the main loop's own dispatch: answer at once, in order.
    if (g_main_context_is_owner(main)) {
        MainCall call{std::move(fn)};
        run_main_call(&call);
        return;
    }
    // Never g_main_context_invoke from a worker: it runs the function right there whenever the
    // main loop is between two iterations, and WebKit, JSC and GTK are not thread-safe.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_main_call, new MainCall{std::move(fn)}, free_main_call);
    g_source_attach(source, main);
    g_source_unref(source);
}

void connect_file_drops(Shell& shell) {
    g_signal_connect(shell.view, "drag-data-received", G_CALLBACK(on_drag_data_received), &shell);
    g_signal_connect(shell.view, "drag-drop", G_CALLBACK(on_drag_drop), &shell);
}

// ---- events ---------------------------------------------------------------------------------

void PageEvents::emit(const std::string& event, const std::string& payload_json) {
    post_to_main([this, event, payload_json] { deliver(event, payload_json); });
}

std::uint32_t PageEvents::listen(const std::string& event) {
    auto id = next_id_++;
    listeners_[event].insert(id);
    return id;
}

void PageEvents::unlisten(const std::string& event, std::uint32_t id) {
    auto it = listeners_.find(event);
    if (it == listeners_.end()) return;
    it->second.erase(id);
    if (it->second.empty()) listeners_.erase(it);
}

void PageEvents::forget_all() { listeners_.clear(); }

void PageEvents::deliver(const std::string& event, const std::string& payload_json) {
    if (!listeners_.count(event) || !shell_.view) return;
    if (!Json::accept(payload_json)) return;
    std::string script = "window.__TRIMLARK__&&window.__TRIMLARK__.__emit(" +
                         Json(event).dump(-1, ' ', false, Json::error_handler_t::replace) + "," + payload_json + ")";
    shell_.evaluate(script);
}

// ---- shell ----------------------------------------------------------------------------------

Shell::Shell(app::AppContext ctx, const RunOptions& opts, CommandHandler h, StateStore states)
    : context(std::move(ctx)), options(opts), handler(h) {
    managed.events = &events;
    managed.states = std::move(states);
    scripted_dialogs = ScriptedDialogs::from_environment();
}

bool Shell::page_is_ours() const {
    return view && starts_with(webkit_web_view_get_uri(view), kStartUri);
}

void Shell::evaluate(const std::string& script) {
    if (!view) return;
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void Shell::build_web_context() {
    const auto& w = context.main_window();
    WebKitWebsiteDataManager* data = nullptr;
    if (w.incognito) {
        data = webkit_website_data_manager_new_ephemeral();
    } else {
        std::string base = w.data_directory ? *w.data_directory
                                            : std::string(g_get_user_data_dir()) + "/" + context.identifier;
        std::string cache = std::string(g_get_user_cache_dir()) + "/" + context.identifier;
        data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                               cache.c_str(), nullptr);
    }
    web_context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    if (options.automation) {
        webkit_web_context_set_automation_allowed(web_context, TRUE);
        g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), this);
    }
    register_schemes(*this);
}

void Shell::build_view() {
    const auto& w = context.main_window();
    content_manager = webkit_user_content_manager_new();
    install_bridge(*this);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, !w.javascript_disabled);
    webkit_settings_set_enable_webgl(settings, TRUE);
    webkit_settings_set_enable_media(settings, TRUE);
    webkit_settings_set_enable_webaudio(settings, TRUE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
#ifdef NDEBUG
    bool devtools = w.devtools.value_or(false);
#else
    bool devtools = w.devtools.value_or(true);
#endif
    webkit_settings_set_enable_developer_extras(settings, devtools);
    if (w.user_agent) webkit_settings_set_user_agent(settings, w.user_agent->c_str());
    if (software_painting) tune_software_painting(settings);

    // Sound may start without a gesture: the preview plays on the user's own actions.
    WebKitWebsitePolicies* policies =
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);

    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                        content_manager, "settings", settings, "website-policies", policies,
                                        "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_object_unref(policies);

    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "create", G_CALLBACK(on_create), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), this);
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    if (w.drag_drop_enabled) connect_file_drops(*this);
    g_signal_connect_after(view, "drag-end", G_CALLBACK(on_drag_end), nullptr);
}

void Shell::build_window() {
    const auto& w = context.main_window();
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* win = GTK_WINDOW(window);
    gtk_window_set_title(win, w.title.c_str());
    gtk_window_set_default_size(win, static_cast<int>(w.width), static_cast<int>(w.height));
    if (w.min_width || w.min_height || w.max_width || w.max_height) {
        GdkGeometry hints{};
        int mask = 0;
        if (w.min_width || w.min_height) {
            hints.min_width = static_cast<int>(w.min_width.value_or(0));
            hints.min_height = static_cast<int>(w.min_height.value_or(0));
            mask |= GDK_HINT_MIN_SIZE;
        }
        if (w.max_width || w.max_height) {
            hints.max_width = static_cast<int>(w.max_width.value_or(G_MAXINT16));
            hints.max_height = static_cast<int>(w.max_height.value_or(G_MAXINT16));
            mask |= GDK_HINT_MAX_SIZE;
        }
        gtk_window_set_geometry_hints(win, nullptr, &hints, static_cast<GdkWindowHints>(mask));
    }
    if (w.x && w.y) gtk_window_move(win, static_cast<int>(*w.x), static_cast<int>(*w.y));
    if (w.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(win, w.resizable);
    gtk_window_set_decorated(win, w.decorations);
    gtk_window_set_deletable(win, w.closable);
    gtk_window_set_skip_taskbar_hint(win, w.skip_taskbar);
    gtk_window_set_keep_above(win, w.always_on_top);
    gtk_window_set_keep_below(win, w.always_on_bottom);
    gtk_window_set_accept_focus(win, w.focusable);
    gtk_window_set_focus_on_map(win, w.focus);
    if (w.visible_on_all_workspaces) gtk_window_stick(win);
    if (w.theme) {
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                     *w.theme == app::Theme::Dark ? TRUE : FALSE, nullptr);
    }
    auto icon = context.default_window_icon;
    if (icon.rgba.size() == static_cast<size_t>(icon.width * icon.height * 4)) {
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                     icon.height, icon.width * 4, nullptr, nullptr);
        gtk_window_set_icon(win, pixbuf);
        g_object_unref(pixbuf);
    }
    if (w.maximized) gtk_window_maximize(win);
    if (w.fullscreen) gtk_window_fullscreen(win);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), this);
}

bool Shell::open(std::string& error) {
    const auto& w = context.main_window();
    if (context.build.use_dev_url) {
        error = "this build serves the embedded page only";
        return false;
    }
    build_web_context();
    build_view();
    build_window();
    start_uri = std::string(kStartUri) + w.url;
    webkit_web_view_load_uri(view, start_uri.c_str());
    if (w.visible) {
        gtk_widget_show_all(window);
        gtk_widget_grab_focus(GTK_WIDGET(view));
    } else {
        gtk_widget_show(GTK_WIDGET(view));
    }
    return true;
}

void Shell::run_loop() {
    gtk_main();
    // Let WebKit's helper processes end normally so browser storage reaches the disk.
    if (view) view = nullptr;
    if (content_manager) g_object_unref(content_manager);
    if (web_context) g_object_unref(web_context);
    content_manager = nullptr;
    web_context = nullptr;
    for (int i = 0; i < 50 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
}

// ---- builder --------------------------------------------------------------------------------

Builder& Builder::service(ServiceKind kind) {
    services_.push_back(kind);
    return *this;
}

Builder& Builder::manage_as(std::type_index type, void* state) {
    if (!states_.emplace(type, state).second) throw std::logic_error("state already managed");
    return *this;
}

Builder& Builder::command_handler(CommandHandler handler) {
    handler_ = handler;
    return *this;
}

bool Builder::run(app::AppContext context, const RunOptions& options, std::string& error) {
    g_set_prgname("trimlark");
    g_set_application_name(context.product_name.c_str());
    choose_software_painting();
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = g_getenv("DISPLAY");
        error = std::string("cannot open the display") + (display && *display ? std::string(" ") + display : " (DISPLAY is not set)");
        return false;
    }
    if (!handler_) {
        error = "no command handler installed";
        return false;
    }
    // Lives until the process ends: tasks still running may answer after the loop.
    auto* shell = new Shell(std::move(context), options, handler_, states_);
    if (!shell->open(error)) return false;
    shell->run_loop();
    return true;
}

} // namespace trimlark::shell
