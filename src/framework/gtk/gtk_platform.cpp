#include "gtk_platform.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "framework/content_policy.h"
#include "framework/dropped_files.h"

extern "C" const char nurvo_page_api_js[];

namespace nurvo::gtk {

namespace {

constexpr const char* kScheme = "nurvo";
constexpr const char* kPageOrigin = "nurvo://app/";
constexpr const char* kBridgeName = "nurvo";
constexpr GdkWindowTypeHint kParkedType = GDK_WINDOW_TYPE_HINT_SPLASHSCREEN;

std::thread::id g_main_thread;

bool on_main_thread() { return std::this_thread::get_id() == g_main_thread; }

bool is_web_address(const std::string& url) { return url.starts_with("http://") || url.starts_with("https://"); }

// "scheme://host/*" of an address: the pages a start-up script may run in.
// WebKit's patterns carry no port, so a test page on a loopback port matches by its host.
std::string origin_pattern(const std::string& url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string::npos) return "";
    const auto host_start = scheme_end + 3;
    auto host_end = url.find_first_of("/?#", host_start);
    if (host_end == std::string::npos) host_end = url.size();
    std::string host = url.substr(host_start, host_end - host_start);
    if (auto at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
    if (!host.starts_with("[")) host = host.substr(0, host.find(':'));
    return url.substr(0, scheme_end) + "://" + host + "/*";
}

bool starts_with(const char* text, const char* prefix) {
    return text && g_str_has_prefix(text, prefix);
}

// Runs fn from the GTK main loop, later, whatever thread asks.
void post_to_main(std::function<void()> fn) {
    auto* heap = new std::function<void()>(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            try {
                (*static_cast<std::function<void()>*>(data))();
            } catch (const std::exception& e) {
                g_warning("nurvo: a main-thread job failed: %s", e.what());
            } catch (...) {
                g_warning("nurvo: a main-thread job failed");
            }
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::string text_opt(const fw::Json& opts, const char* name, const std::string& fallback = "") {
    auto it = opts.find(name);
    return it != opts.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool bool_opt(const fw::Json& opts, const char* name) {
    auto it = opts.find(name);
    return it != opts.end() && it->is_boolean() && it->get<bool>();
}

std::string replace_all(std::string text, const std::string& marker, const std::string& value) {
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size()))
        text.replace(at, marker.size(), value);
    return text;
}

std::string json_text(const fw::Json& value) { return value.dump(-1, ' ', true, fw::Json::error_handler_t::replace); }

// Answers are made in one context of the program's own, made and used on
// the main thread only and kept for the program's life. Holding WebKit's
// shared context (the one the message came in) until a worker answered
// kept alive a virtual machine WebKit had let go and tore it down from our
// idle callback: SIGSEGV in JSC::VM::~VM.
JSCContext* reply_context() {
    static JSCContext* context = jsc_context_new();
    return context;
}

// The page's pending promise. Answered and released on the main thread; a
// settle that comes late from a worker only holds a reference until then.
struct PendingReply {
    WebKitScriptMessageReply* reply;

    explicit PendingReply(WebKitScriptMessageReply* r) : reply(webkit_script_message_reply_ref(r)) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    void answer(bool ok, const fw::Json& value) {
        if (!reply) return;
        if (ok) {
            JSCValue* js = jsc_value_new_from_json(reply_context(), json_text(value).c_str());
            if (!js) js = jsc_value_new_null(reply_context());
            webkit_script_message_reply_return_value(reply, js);
            g_object_unref(js);
        } else {
            const std::string text = value.is_string() ? value.get<std::string>() : json_text(value);
            webkit_script_message_reply_return_error_message(reply, text.c_str());
        }
        webkit_script_message_reply_unref(reply);
        reply = nullptr;
    }

    ~PendingReply() {
        if (!reply) return;
        if (on_main_thread()) webkit_script_message_reply_unref(reply);
        else post_to_main([r = reply] { webkit_script_message_reply_unref(r); });
    }
};

GdkPixbuf* pixbuf_from_bytes(const std::string& bytes) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* error = nullptr;
    GdkPixbuf* pixbuf = nullptr;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error) &&
        gdk_pixbuf_loader_close(loader, &error)) {
        pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        if (pixbuf) g_object_ref(pixbuf);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    if (error) g_error_free(error);
    g_object_unref(loader);
    return pixbuf;
}

// The X server's time, so the window manager accepts a focus request as fresh.
guint32 event_time(GtkWidget* widget) {
    guint32 now = gtk_get_current_event_time();
    if (now != GDK_CURRENT_TIME) return now;
#ifdef GDK_WINDOWING_X11
    GdkWindow* window = gtk_widget_get_window(widget);
    if (window && GDK_IS_X11_WINDOW(window)) return gdk_x11_get_server_time(window);
#else
    (void)widget;
#endif
    return GDK_CURRENT_TIME;
}

} // namespace

struct Window {
    GtkPlatform::Impl* owner = nullptr;
    std::string label;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    bool local = false;         // one of the program's own pages
    guint32 press_time = GDK_CURRENT_TIME;
    // The URI list of the drag now over the view (WebKit asks for it on the
    // first move), and a drop waiting for a list it asked for itself.
    GdkDragContext* drag = nullptr;
    std::vector<std::string> drag_uris;
    GdkDragContext* drop_waiting = nullptr;
    double drop_x = 0, drop_y = 0;
};

struct GtkPlatform::Impl {
    GtkPlatform& self;
    fw::App& app;
    Options options;
    AssetStore assets;
    WebKitWebContext* context = nullptr;
    GdkPixbuf* icon = nullptr;
    std::map<std::string, std::unique_ptr<Window>> windows;  // main thread only
    std::mutex labels_mutex;
    std::set<std::string> labels;                             // live windows, for any thread
    std::mutex hop_mutex;                                     // main-thread work waited for by other threads
    std::condition_variable hop_done;
    bool loop_ended = false;

    Impl(GtkPlatform& s, fw::App& a, Options o)
        : self(s), app(a), options(std::move(o)), assets(*options.assets) {}

    Window* find(const std::string& label) {
        auto it = windows.find(label);
        return it == windows.end() ? nullptr : it->second.get();
    }

    void make_context();
    void make_window(const config::WindowDef& def);
    std::string make_outside_window(const fw::OutsideWindow& def);
    void keep(std::unique_ptr<Window> w);

    // fn's answer from the main thread, or fallback once the loop has ended.
    template <class R>
    R hop(std::function<R()> fn, R fallback) {
        if (::nurvo::gtk::on_main_thread()) return fn();
        struct Job {
            std::optional<R> answer;
        };
        auto job = std::make_shared<Job>();
        post_to_main([this, job, fn = std::move(fn)] {
            R answer = fn();
            std::lock_guard lock(hop_mutex);
            job->answer = std::move(answer);
            hop_done.notify_all();
        });
        std::unique_lock lock(hop_mutex);
        hop_done.wait(lock, [&] { return job->answer.has_value() || loop_ended; });
        return job->answer ? std::move(*job->answer) : fallback;
    }
    void forget(Window* w);
    std::string page_api_for(const std::string& label) const;

    static void serve(WebKitURISchemeRequest* request, gpointer data);
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer data);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data);
    static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data);
    static void on_drag_data(GtkWidget*, GdkDragContext* drag, gint, gint, GtkSelectionData* data, guint, guint time,
                             gpointer window);
    static gboolean on_drag_drop(GtkWidget* view, GdkDragContext* drag, gint x, gint y, guint time, gpointer window);
    static void on_download(WebKitWebContext*, WebKitDownload* download, gpointer data);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
    static void on_destroy(GtkWidget*, gpointer data);
};

// ---- Page files over nurvo://app/ ----

void GtkPlatform::Impl::serve(WebKitURISchemeRequest* request, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<Asset> asset;
    std::string path;
    if (starts_with(uri, kPageOrigin)) {
        std::string rest = uri + std::char_traits<char>::length(kPageOrigin);
        rest = rest.substr(0, rest.find_first_of("?#"));
        if (char* decoded = g_uri_unescape_string(rest.c_str(), nullptr)) {
            path = decoded;
            g_free(decoded);
            if (path.empty()) path = "index.html";
            asset = impl->assets.find(path);
        }
    }

    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    std::string body, mime;
    int status = 200;
    if (asset) {
        body = std::move(asset->bytes);
        mime = asset->mime;
        const bool text = mime.rfind("text/", 0) == 0 || mime == "application/json" || mime == "image/svg+xml";
        soup_message_headers_append(headers, "Content-Type", (text ? mime + "; charset=utf-8" : mime).c_str());
        if (mime == "text/html") soup_message_headers_append(headers, "Content-Security-Policy", fw::content_policy(body).c_str());
    } else {
        status = 404;
        mime = "text/plain";
        body = "There is no file " + (path.empty() ? std::string(uri ? uri : "") : path) + " in this program.";
        soup_message_headers_append(headers, "Content-Type", "text/plain; charset=utf-8");
    }

    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_status(response, status, status == 200 ? "OK" : "Not Found");
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void GtkPlatform::Impl::make_context() {
    gchar* data_dir = g_build_filename(g_get_user_data_dir(), "nurvo-pharmacy", "webdata", nullptr);
    gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), "nurvo-pharmacy", "webcache", nullptr);
    g_mkdir_with_parents(data_dir, 0700);
    g_mkdir_with_parents(cache_dir, 0700);
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
    g_free(data_dir);
    g_free(cache_dir);

    context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_register_uri_scheme(context, kScheme, &Impl::serve, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    g_signal_connect(context, "download-started", G_CALLBACK(&Impl::on_download), this);

    if (auto png = assets.find("img/app-icon.png")) icon = pixbuf_from_bytes(png->bytes);
}

// ---- The page API ----

std::string GtkPlatform::Impl::page_api_for(const std::string& label) const {
    std::string source = nurvo_page_api_js;
    source = replace_all(std::move(source), "__NURVO_COMMAND_KEY__", json_text(app.command_key()));
    source = replace_all(std::move(source), "__NURVO_SERVER_URL__", json_text(app.definition().server_url));
    return replace_all(std::move(source), "__NURVO_WINDOW_LABEL__", json_text(label));
}

gboolean GtkPlatform::Impl::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                       gpointer data) {
    auto* w = static_cast<Window*>(data);
    // Only the program's own pages reach the host, whatever a frame posts.
    if (!starts_with(webkit_web_view_get_uri(w->view), kPageOrigin)) {
        webkit_script_message_reply_return_error_message(reply, "This page may not call the program.");
        return TRUE;
    }
    gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
    fw::Json message = fw::Json::parse(text ? text : "", nullptr, false);
    g_free(text);
    if (message.is_discarded() || !message.is_object()) {
        webkit_script_message_reply_return_error_message(reply, "The call could not be read.");
        return TRUE;
    }

    fw::CommandMessage m;
    m.name = text_opt(message, "cmd");
    m.key = text_opt(message, "key");
    m.window = w->label;
    m.raw = bool_opt(message, "raw");
    if (m.raw) {
        const std::string b64 = text_opt(message, "bytes");
        gsize size = 0;
        guchar* bytes = g_base64_decode(b64.c_str(), &size);
        m.bytes.assign(bytes, bytes + size);
        g_free(bytes);
        if (auto h = message.find("headers"); h != message.end() && h->is_object())
            for (auto& [name, v] : h->items())
                if (v.is_string()) m.headers[name] = v.get<std::string>();
    } else if (auto a = message.find("args"); a != message.end() && !a->is_null()) {
        if (!a->is_object()) {
            webkit_script_message_reply_return_error_message(
                reply, ("The arguments of " + m.name + " must be an object of named values.").c_str());
            return TRUE;
        }
        m.args = *a;
    }

    auto pending = std::make_shared<PendingReply>(reply);
    m.resolver = fw::Resolver([pending](bool ok, const fw::Json& answer) {
        post_to_main([pending, ok, answer] { pending->answer(ok, answer); });
    });
    w->owner->app.handle(std::move(m));
    return TRUE;
}

// ---- Navigation ----

gboolean GtkPlatform::Impl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                             WebKitPolicyDecisionType type, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));

    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // No second web view: a web address goes to the system's browser.
        if (starts_with(uri, "http://") || starts_with(uri, "https://")) w->owner->self.open_uri(uri);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // An outside page stays on the web: never the program's own files.
    if (!w->local) {
        if (is_web_address(uri ? uri : "")) return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // The program's pages stay on their own files; frames may still hold
    // blank, blob and data documents of the page's own making.
    if (starts_with(uri, kPageOrigin) || starts_with(uri, "about:") || starts_with(uri, "blob:") ||
        starts_with(uri, "data:"))
        return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// A page's own download (a file the page made, when the save box failed)
// lands in the Downloads folder, made when missing, never over another file.
void GtkPlatform::Impl::on_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(+[](WebKitDownload* d, gchar* suggested, gpointer) {
                         const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
                         gchar* folder = special ? g_strdup(special)
                                                 : g_build_filename(g_get_home_dir(), "Downloads", nullptr);
                         g_mkdir_with_parents(folder, 0755);
                         gchar* base = g_path_get_basename(suggested && *suggested ? suggested : "download");
                         gchar* path = g_build_filename(folder, base, nullptr);
                         const std::string name = base;
                         const auto dot = name.rfind('.');
                         const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
                         const std::string ext = stem.size() == name.size() ? "" : name.substr(dot);
                         for (int n = 2; g_file_test(path, G_FILE_TEST_EXISTS) && n < 1000; ++n) {
                             g_free(path);
                             path = g_build_filename(folder, (stem + " (" + std::to_string(n) + ")" + ext).c_str(), nullptr);
                         }
                         webkit_download_set_destination(d, path);
                         g_free(path);
                         g_free(base);
                         g_free(folder);
                         return TRUE;
                     }),
                     nullptr);
}

// ---- Windows ----

gboolean GtkPlatform::Impl::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    static_cast<Window*>(data)->press_time = event->time;
    return FALSE;
}

// ---- Files dropped from other programs ----

namespace {

constexpr const char* kUriList = "text/uri-list";
constexpr const char* kDropEvent = "drop://files";

void hold_drag(GdkDragContext*& slot, GdkDragContext* drag) {
    if (drag) g_object_ref(drag);
    if (slot) g_object_unref(slot);
    slot = drag;
}

bool offers_uri_list(GdkDragContext* drag) {
    for (GList* t = gdk_drag_context_list_targets(drag); t; t = t->next) {
        gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(t->data));
        const bool uris = name && std::string(name) == kUriList;
        g_free(name);
        if (uris) return true;
    }
    return false;
}

// The files of a drop handed to the page; false leaves the drop to WebKit.
bool hand_over(Window* w, GdkDragContext* drag, const std::vector<std::string>& uris, double x, double y,
               guint time) {
    auto paths = fw::dropped_paths(uris);
    if (!paths) return false;
    const double zoom = webkit_web_view_get_zoom_level(w->view);
    const double scale = zoom > 0 ? zoom : 1;
    w->owner->self.deliver_event(w->label, kDropEvent, fw::dropped_files(*paths, x / scale, y / scale));
    gtk_drag_finish(drag, TRUE, FALSE, time);
    return true;
}

} // namespace

void GtkPlatform::Impl::on_drag_data(GtkWidget*, GdkDragContext* drag, gint, gint, GtkSelectionData* data, guint,
                                     guint time, gpointer window) {
    auto* w = static_cast<Window*>(window);
    gchar* target = gdk_atom_name(gtk_selection_data_get_target(data));
    const bool uri_list = target && std::string(target) == kUriList;
    g_free(target);
    if (!uri_list) return;
    std::vector<std::string> uris;
    if (gchar** list = gtk_selection_data_get_uris(data)) {
        for (gchar** u = list; *u; ++u) uris.emplace_back(*u);
        g_strfreev(list);
    }
    hold_drag(w->drag, drag);
    w->drag_uris = uris;
    if (w->drop_waiting != drag) return;  // WebKit's own request, during the drag
    hold_drag(w->drop_waiting, nullptr);
    g_signal_stop_emission_by_name(w->view, "drag-data-received");
    if (!hand_over(w, drag, uris, w->drop_x, w->drop_y, time)) gtk_drag_finish(drag, FALSE, FALSE, time);
}

// Runs before WebKit's own drop: a drop of local files from another program
// is ours (WebKit would give the page no files); anything else is WebKit's.
gboolean GtkPlatform::Impl::on_drag_drop(GtkWidget* view, GdkDragContext* drag, gint x, gint y, guint time,
                                         gpointer window) {
    auto* w = static_cast<Window*>(window);
    if (gtk_drag_get_source_widget(drag) || !offers_uri_list(drag)) return FALSE;
    if (w->drag == drag) return hand_over(w, drag, w->drag_uris, x, y, time);
    hold_drag(w->drop_waiting, drag);
    w->drop_x = x;
    w->drop_y = y;
    gtk_drag_get_data(view, drag, gdk_atom_intern_static_string(kUriList), time);
    return TRUE;
}

gboolean GtkPlatform::Impl::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->owner->app.window_event(w->label, fw::WindowEvent::CloseRequested);
    return FALSE;  // the close always goes ahead
}

void GtkPlatform::Impl::on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    Impl* impl = w->owner;
    const std::string label = w->label;
    impl->forget(w);  // w is gone from here on
    impl->app.window_event(label, fw::WindowEvent::Destroyed);
    if (label == "main") gtk_main_quit();
}

void GtkPlatform::Impl::forget(Window* w) {
    g_signal_handlers_disconnect_by_data(w->window, w);
    g_signal_handlers_disconnect_by_data(w->view, w);
    g_signal_handlers_disconnect_by_data(w->content, w);
    g_object_unref(w->content);
    hold_drag(w->drag, nullptr);
    hold_drag(w->drop_waiting, nullptr);
    {
        std::lock_guard lock(labels_mutex);
        labels.erase(w->label);
    }
    windows.erase(w->label);
}

void GtkPlatform::Impl::make_window(const config::WindowDef& def) {
    auto w = std::make_unique<Window>();
    w->owner = this;
    w->label = def.label;
    w->local = true;

    w->content = webkit_user_content_manager_new();
    const gchar* const allow[] = {"nurvo://app/*", nullptr};
    const std::string api = page_api_for(def.label);
    WebKitUserScript* script = webkit_user_script_new(api.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(w->content, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(w->content, kBridgeName, nullptr);
    g_signal_connect(w->content, "script-message-with-reply-received::nurvo", G_CALLBACK(&Impl::on_message), w.get());

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, options.console_to_stdout);

    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                           w->content, "settings", settings, nullptr));
    g_object_unref(settings);
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), w.get());
    g_signal_connect(w->view, "button-press-event", G_CALLBACK(&Impl::on_button_press), w.get());
    g_signal_connect(w->view, "drag-data-received", G_CALLBACK(&Impl::on_drag_data), w.get());
    g_signal_connect(w->view, "drag-drop", G_CALLBACK(&Impl::on_drag_drop), w.get());

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    w->window = GTK_WINDOW(window);
    gtk_window_set_title(w->window, def.title.c_str());
    gtk_window_set_role(w->window, def.label.c_str());  // lets the window system tell the windows apart
    if (icon) gtk_window_set_icon(w->window, icon);
    if (def.resizable) {
        gtk_window_set_default_size(w->window, def.width, def.height);
    } else {
        gtk_widget_set_size_request(GTK_WIDGET(w->view), def.width, def.height);
        gtk_window_set_resizable(w->window, FALSE);
    }
    if (def.min_width || def.min_height) {
        GdkGeometry geometry{};
        geometry.min_width = def.min_width.value_or(1);
        geometry.min_height = def.min_height.value_or(1);
        gtk_window_set_geometry_hints(w->window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    if (def.centred) gtk_window_set_position(w->window, GTK_WIN_POS_CENTER);
    gtk_window_set_decorated(w->window, def.decorations);
    gtk_window_set_deletable(w->window, def.closable);
    gtk_window_set_keep_above(w->window, def.always_on_top);
    gtk_window_set_keep_below(w->window, def.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(w->window, def.skip_taskbar);
    gtk_window_set_skip_pager_hint(w->window, def.skip_taskbar);
    gtk_window_set_accept_focus(w->window, def.focus);
    if (def.maximized) gtk_window_maximize(w->window);
    if (def.fullscreen) gtk_window_fullscreen(w->window);

    GdkRGBA ground;
    if (def.background && gdk_rgba_parse(&ground, def.background->c_str())) {
        webkit_web_view_set_background_color(w->view, &ground);
        GtkCssProvider* css = gtk_css_provider_new();
        const std::string rule = "window { background-color: " + *def.background + "; }";
        gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
        gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(css);
    }

    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(w->view));
    gtk_widget_show(GTK_WIDGET(w->view));
    g_signal_connect(window, "delete-event", G_CALLBACK(&Impl::on_delete), w.get());
    g_signal_connect(window, "destroy", G_CALLBACK(&Impl::on_destroy), w.get());

    webkit_web_view_load_uri(w->view, (std::string(kPageOrigin) + def.page).c_str());
    if (def.visible) gtk_widget_show(window);
    keep(std::move(w));
}

void GtkPlatform::Impl::keep(std::unique_ptr<Window> w) {
    {
        std::lock_guard lock(labels_mutex);
        labels.insert(w->label);
    }
    const std::string label = w->label;
    windows[label] = std::move(w);
}

// An outside page in a window of its own: its own content manager holding
// only the given start-up script, no message handler, so the page can never
// reach the program; the host's evaluations are the only channel.
std::string GtkPlatform::Impl::make_outside_window(const fw::OutsideWindow& def) {
    if (find(def.label)) return "A window labelled \"" + def.label + "\" is already open.";
    if (!is_web_address(def.url)) return "Only web addresses (http or https) can be opened in the window \"" + def.label + "\".";
    auto w = std::make_unique<Window>();
    w->owner = this;
    w->label = def.label;
    w->local = false;

    w->content = webkit_user_content_manager_new();
    if (!def.start_script.empty()) {
        const std::string pattern = origin_pattern(def.url);
        const gchar* const allow[] = {pattern.c_str(), nullptr};
        WebKitUserScript* script = webkit_user_script_new(def.start_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
        webkit_user_content_manager_add_script(w->content, script);
        webkit_user_script_unref(script);
    }
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, options.console_to_stdout);
    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                           w->content, "settings", settings, nullptr));
    g_object_unref(settings);
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), w.get());

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    w->window = GTK_WINDOW(window);
    gtk_window_set_title(w->window, def.title.c_str());
    gtk_window_set_role(w->window, def.label.c_str());
    if (icon) gtk_window_set_icon(w->window, icon);
    gtk_window_set_default_size(w->window, def.inner.width, def.inner.height);
    const int scale = gtk_widget_get_scale_factor(window);
    gtk_window_set_position(w->window, GTK_WIN_POS_NONE);
    gtk_window_move(w->window, def.position.x / scale, def.position.y / scale);
    gtk_window_set_skip_taskbar_hint(w->window, !def.taskbar_button);
    gtk_window_set_skip_pager_hint(w->window, !def.taskbar_button);
    gtk_window_set_type_hint(w->window, def.taskbar_button ? GDK_WINDOW_TYPE_HINT_NORMAL : kParkedType);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(w->view));
    gtk_widget_show(GTK_WIDGET(w->view));
    g_signal_connect(window, "delete-event", G_CALLBACK(&Impl::on_delete), w.get());
    g_signal_connect(window, "destroy", G_CALLBACK(&Impl::on_destroy), w.get());
    webkit_web_view_load_uri(w->view, def.url.c_str());
    gtk_widget_show(window);
    keep(std::move(w));
    return "";
}

// ---- GtkPlatform ----

GtkPlatform::GtkPlatform(fw::App& app, Options options) {
    if (!options.assets) throw std::invalid_argument("GtkPlatform needs the embedded page files.");
    g_main_thread = std::this_thread::get_id();
    impl_ = std::make_unique<Impl>(*this, app, std::move(options));
    // F10 and Alt with a letter belong to the page, not to GTK's menu keys.
    g_object_set(gtk_settings_get_default(), "gtk-menu-bar-accel", "", nullptr);
    impl_->make_context();
    if (!impl_->options.overlay_folders.empty()) impl_->assets.set_overlays(impl_->options.overlay_folders);
    app.set_platform(this);
}

GtkPlatform::~GtkPlatform() {
    // Quietly: the app may already be winding down, so no more window events.
    while (!impl_->windows.empty()) {
        Window* w = impl_->windows.begin()->second.get();
        GtkWidget* window = GTK_WIDGET(w->window);
        impl_->forget(w);
        gtk_widget_destroy(window);
    }
    if (impl_->icon) g_object_unref(impl_->icon);
    if (impl_->context) g_object_unref(impl_->context);
}

void GtkPlatform::make_windows() {
    for (const auto& def : impl_->app.definition().windows) impl_->make_window(def);
}

bool GtkPlatform::exists(const std::string& label) {
    std::lock_guard lock(impl_->labels_mutex);
    return impl_->labels.contains(label);
}

std::optional<bool> GtkPlatform::visible(const std::string& label) {
    Window* w = impl_->find(label);
    if (!w) return std::nullopt;
    return gtk_widget_get_visible(GTK_WIDGET(w->window)) != FALSE;
}

bool GtkPlatform::show(const std::string& label) {
    Window* w = impl_->find(label);
    if (!w) return false;
    gtk_widget_show(GTK_WIDGET(w->window));
    return true;
}

bool GtkPlatform::hide(const std::string& label) {
    Window* w = impl_->find(label);
    if (!w) return false;
    gtk_widget_hide(GTK_WIDGET(w->window));
    return true;
}

bool GtkPlatform::focus(const std::string& label) {
    if (!::nurvo::gtk::on_main_thread()) return impl_->hop<bool>([this, label] { return focus(label); }, false);
    Window* w = impl_->find(label);
    if (!w || !gtk_widget_get_visible(GTK_WIDGET(w->window))) return false;
    gtk_window_present_with_time(w->window, event_time(GTK_WIDGET(w->window)));
    gtk_widget_grab_focus(GTK_WIDGET(w->view));
    return true;
}

bool GtkPlatform::unminimize(const std::string& label) {
    if (!::nurvo::gtk::on_main_thread()) return impl_->hop<bool>([this, label] { return unminimize(label); }, false);
    Window* w = impl_->find(label);
    if (!w) return false;
    gtk_window_deiconify(w->window);
    return true;
}

bool GtkPlatform::minimize(const std::string& label) {
    Window* w = impl_->find(label);
    if (!w) return false;
    gtk_window_iconify(w->window);
    return true;
}

bool GtkPlatform::toggle_maximize(const std::string& label) {
    Window* w = impl_->find(label);
    if (!w) return false;
    if (gtk_window_is_maximized(w->window)) gtk_window_unmaximize(w->window);
    else gtk_window_maximize(w->window);
    return true;
}

bool GtkPlatform::close(const std::string& label) {
    if (!impl_->find(label)) return false;
    // GTK's own close does nothing for a window never shown, so the close is
    // done here: the request first, then the window goes, as from the title bar.
    post_to_main([impl = impl_.get(), label] {
        Window* w = impl->find(label);
        if (!w) return;
        GtkWidget* window = GTK_WIDGET(w->window);
        impl->app.window_event(label, fw::WindowEvent::CloseRequested);
        if (impl->find(label) == w) gtk_widget_destroy(window);
    });
    return true;
}

bool GtkPlatform::start_drag(const std::string& label) {
    Window* w = impl_->find(label);
    if (!w || !gtk_widget_get_realized(GTK_WIDGET(w->window))) return false;
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(w->window))));
    if (!pointer) return false;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(w->window, 1, x, y, w->press_time);
    return true;
}

std::optional<fw::Rect> GtkPlatform::monitor_work_area(const std::string& label) {
    Window* w = impl_->find(label);
    if (!w) return std::nullopt;
    GtkWidget* widget = GTK_WIDGET(w->window);
    GdkDisplay* display = gtk_widget_get_display(widget);
    gtk_widget_realize(widget);  // a hidden window has no monitor until it is realized
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    GdkMonitor* monitor = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window) : nullptr;
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return std::nullopt;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    return fw::Rect{area.x * scale, area.y * scale, area.width * scale, area.height * scale};
}

std::optional<fw::Size> GtkPlatform::outer_size(const std::string& label) {
    Window* w = impl_->find(label);
    if (!w) return std::nullopt;
    GtkWidget* widget = GTK_WIDGET(w->window);
    const int scale = gtk_widget_get_scale_factor(widget);
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    if (gdk_window && gtk_widget_get_mapped(widget)) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdk_window, &frame);
        return fw::Size{frame.width * scale, frame.height * scale};
    }
    int width = 0, height = 0;
    gtk_window_get_size(w->window, &width, &height);  // the size it will be given when shown
    return fw::Size{width * scale, height * scale};
}

bool GtkPlatform::set_size(const std::string& label, fw::Size size) {
    Window* w = impl_->find(label);
    if (!w || size.width <= 0 || size.height <= 0) return false;
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w->window));
    gtk_window_resize(w->window, std::max(1, size.width / scale), std::max(1, size.height / scale));
    return true;
}

bool GtkPlatform::set_position(const std::string& label, int x, int y) {
    if (!::nurvo::gtk::on_main_thread())
        return impl_->hop<bool>([this, label, x, y] { return set_position(label, x, y); }, false);
    Window* w = impl_->find(label);
    if (!w) return false;
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w->window));
    gtk_window_set_position(w->window, GTK_WIN_POS_NONE);
    gtk_window_move(w->window, x / scale, y / scale);
    return true;
}

void GtkPlatform::run_on_main(std::function<void()> fn) { post_to_main(std::move(fn)); }

// ---- Outside windows ----

std::string GtkPlatform::open_outside_window(const fw::OutsideWindow& def) {
    return impl_->hop<std::string>([this, def] { return impl_->make_outside_window(def); },
                                   "The program is closing; the window was not made.");
}

std::optional<fw::Point> GtkPlatform::outer_position(const std::string& label) {
    using Answer = std::optional<fw::Point>;
    return impl_->hop<Answer>([this, label]() -> Answer {
        Window* w = impl_->find(label);
        if (!w) return std::nullopt;
        GtkWidget* widget = GTK_WIDGET(w->window);
        const int scale = gtk_widget_get_scale_factor(widget);
        GdkWindow* gdk_window = gtk_widget_get_window(widget);
        if (gdk_window && gtk_widget_get_mapped(widget)) {
            GdkRectangle frame;
            gdk_window_get_frame_extents(gdk_window, &frame);
            return fw::Point{frame.x * scale, frame.y * scale};
        }
        int x = 0, y = 0;
        gtk_window_get_position(w->window, &x, &y);
        return fw::Point{x * scale, y * scale};
    }, std::nullopt);
}

std::optional<bool> GtkPlatform::has_focus(const std::string& label) {
    using Answer = std::optional<bool>;
    return impl_->hop<Answer>([this, label]() -> Answer {
        Window* w = impl_->find(label);
        if (!w) return std::nullopt;
        return gtk_window_is_active(w->window) != FALSE;
    }, std::nullopt);
}

bool GtkPlatform::set_taskbar_button(const std::string& label, bool shown) {
    return impl_->hop<bool>([this, label, shown] {
        Window* w = impl_->find(label);
        if (!w) return false;
        gtk_window_set_skip_taskbar_hint(w->window, !shown);
        gtk_window_set_skip_pager_hint(w->window, !shown);
        // Window managers keep part of an ordinary window on screen; a
        // window without a taskbar button is parked off screen, so it is
        // marked as a kind they leave where it is asked to be.
        if (!w->local) {
            if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w->window)))
                gdk_window_set_type_hint(gdk_window, shown ? GDK_WINDOW_TYPE_HINT_NORMAL : kParkedType);
        }
        return true;
    }, false);
}

bool GtkPlatform::centre(const std::string& label) {
    return impl_->hop<bool>([this, label] {
        if (!impl_->find(label)) return false;
        // A parked window stands near no monitor: centre it on the one "main" is on.
        auto work = monitor_work_area(exists("main") ? "main" : label);
        auto outer = outer_size(label);
        if (!work || !outer) return false;
        return set_position(label, work->x + std::max(0, (work->width - outer->width) / 2),
                            work->y + std::max(0, (work->height - outer->height) / 2));
    }, false);
}

std::string GtkPlatform::navigate(const std::string& label, const std::string& url) {
    return impl_->hop<std::string>([this, label, url]() -> std::string {
        Window* w = impl_->find(label);
        if (!w) return "There is no window labelled \"" + label + "\".";
        if (w->local || !is_web_address(url)) return "Only web addresses (http or https) can be opened in this window.";
        webkit_web_view_load_uri(w->view, url.c_str());
        return "";
    }, "The program is closing; the address was not opened.");
}

bool GtkPlatform::evaluate(const std::string& label, const std::string& script) {
    return evaluate_with_answer(label, script, nullptr);
}

namespace {

using Answer = std::function<void(const std::string&)>;

void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<Answer>> answer(static_cast<std::shared_ptr<Answer>*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    std::string json = "null";  // undefined, a throw, or nothing JSON can carry
    if (value) {
        if (!jsc_value_is_undefined(value)) {
            if (gchar* text = jsc_value_to_json(value, 0)) {
                json = text;
                g_free(text);
            }
        }
        g_object_unref(value);
    }
    const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (error) g_error_free(error);
    if (!cancelled && **answer) (**answer)(json);
}

} // namespace

bool GtkPlatform::evaluate_with_answer(const std::string& label, const std::string& script, Answer answer) {
    return evaluate_at(label, "", script, std::move(answer));
}

bool GtkPlatform::evaluate_at(const std::string& label, const std::string& at, const std::string& script,
                              Answer answer) {
    if (!exists(label)) return false;
    // Shared, so the answer is released (unanswered) however the job ends.
    auto held = std::make_shared<Answer>(std::move(answer));
    post_to_main([impl = impl_.get(), label, at, script, held] {
        Window* w = impl->find(label);
        if (!w || w->local) return;  // the program's own pages are not driven this way
        // Looked at in the same turn that hands the script over: no navigation between.
        if (!at.empty() && !starts_with(webkit_web_view_get_uri(w->view), at.c_str())) return;
        webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, &on_evaluated, new std::shared_ptr<Answer>(held));
    });
    return true;
}

bool GtkPlatform::on_main_thread() { return ::nurvo::gtk::on_main_thread(); }

void GtkPlatform::end_main_work() {
    std::lock_guard lock(impl_->hop_mutex);
    impl_->loop_ended = true;
    impl_->hop_done.notify_all();
}

WebKitWebView* GtkPlatform::web_view(const std::string& label) {
    Window* w = impl_->find(label);
    return w ? w->view : nullptr;
}

void GtkPlatform::deliver_event(const std::string& label, const std::string& event, const fw::Json& payload) {
    auto deliver = [impl = impl_.get(), label, event, payload] {
        Window* w = impl->find(label);
        if (!w || !w->local || !starts_with(webkit_web_view_get_uri(w->view), kPageOrigin)) return;
        const std::string script = "window.__nurvoEvent && window.__nurvoEvent(" + json_text(event) + ", " +
                                   json_text(payload) + ");";
        webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    };
    if (on_main_thread()) deliver();
    else post_to_main(std::move(deliver));
}

// ---- Dialogs ----

namespace {

// Dialogs sit over the counter, or over the launch window while it is alone.
GtkWindow* dialog_parent(GtkPlatform::Impl* impl) {
    for (const char* label : {"main", "splash"}) {
        Window* w = impl->find(label);
        if (w && gtk_widget_get_visible(GTK_WIDGET(w->window))) return w->window;
    }
    return nullptr;
}

struct DialogDone {
    std::function<void(fw::Json)> done;
    bool multiple = false;
};

void add_filters(GtkFileChooser* chooser, const fw::Json& opts) {
    auto filters = opts.find("filters");
    if (filters == opts.end() || !filters->is_array()) return;
    for (const auto& f : *filters) {
        if (!f.is_object()) continue;
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, text_opt(f, "name", "Files").c_str());
        if (auto exts = f.find("extensions"); exts != f.end() && exts->is_array()) {
            for (const auto& e : *exts) {
                if (!e.is_string()) continue;
                std::string ext = e.get<std::string>();
                if (ext == "*") {
                    gtk_file_filter_add_pattern(filter, "*");
                    continue;
                }
                gchar* lower = g_ascii_strdown(ext.c_str(), -1);
                gchar* upper = g_ascii_strup(ext.c_str(), -1);
                gtk_file_filter_add_pattern(filter, (std::string("*.") + lower).c_str());
                gtk_file_filter_add_pattern(filter, (std::string("*.") + upper).c_str());
                g_free(lower);
                g_free(upper);
            }
        }
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

void on_chooser_response(GtkDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<DialogDone> done(static_cast<DialogDone*>(data));
    fw::Json answer = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        if (done->multiple) {
            answer = fw::Json::array();
            GSList* names = gtk_file_chooser_get_filenames(chooser);
            for (GSList* n = names; n; n = n->next) answer.push_back(static_cast<const char*>(n->data));
            g_slist_free_full(names, g_free);
        } else if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
            answer = name;
            g_free(name);
        }
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
    done->done(std::move(answer));
}

} // namespace

void GtkPlatform::message_dialog(const fw::Json& opts, std::function<void(fw::Json)> done) {
    const std::string kind = text_opt(opts, "kind", "info");
    const std::string buttons = text_opt(opts, "buttons", "ok");
    GtkMessageType type = kind == "error" ? GTK_MESSAGE_ERROR : kind == "warning" ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
    GtkButtonsType set = buttons == "okcancel" ? GTK_BUTTONS_OK_CANCEL : buttons == "yesno" ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK;
    GtkWidget* dialog = gtk_message_dialog_new(dialog_parent(impl_.get()),
                                               GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                               set, "%s", text_opt(opts, "message").c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), text_opt(opts, "title", impl_->app.definition().product.name).c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                         std::unique_ptr<DialogDone> done(static_cast<DialogDone*>(data));
                         gtk_widget_destroy(GTK_WIDGET(d));
                         done->done(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
                     }),
                     (new DialogDone{std::move(done), false}));
    gtk_widget_show(dialog);
}

void GtkPlatform::open_dialog(const fw::Json& opts, std::function<void(fw::Json)> done) {
    const bool directory = bool_opt(opts, "directory");
    const bool multiple = bool_opt(opts, "multiple");
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        text_opt(opts, "title", directory ? "Choose a folder" : "Open").c_str(), dialog_parent(impl_.get()),
        directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
        GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    add_filters(chooser, opts);
    const std::string start = text_opt(opts, "defaultPath");
    if (!start.empty()) {
        if (g_file_test(start.c_str(), G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, start.c_str());
        else gtk_file_chooser_set_filename(chooser, start.c_str());
    }
    g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), (new DialogDone{std::move(done), multiple}));
    gtk_widget_show(dialog);
}

// The native box: the desktop portal's where one runs, else GTK's own.
void GtkPlatform::save_dialog(const fw::Json& opts, std::function<void(fw::Json)> done) {
    const std::string title = text_opt(opts, "title");
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(),
                                                               dialog_parent(impl_.get()), GTK_FILE_CHOOSER_ACTION_SAVE,
                                                               nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    add_filters(chooser, opts);
    const std::string start = text_opt(opts, "defaultPath");
    if (!start.empty()) {
        gchar* folder = g_path_get_dirname(start.c_str());
        gchar* name = g_path_get_basename(start.c_str());
        if (start.find('/') != std::string::npos && g_file_test(folder, G_FILE_TEST_IS_DIR))
            gtk_file_chooser_set_current_folder(chooser, folder);
        gtk_file_chooser_set_current_name(chooser, name);
        g_free(folder);
        g_free(name);
    }
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                         std::unique_ptr<DialogDone> done(static_cast<DialogDone*>(data));
                         fw::Json answer = nullptr;
                         if (response == GTK_RESPONSE_ACCEPT) {
                             if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                                 answer = name;
                                 g_free(name);
                             }
                         }
                         g_object_unref(d);
                         done->done(std::move(answer));
                     }),
                     (new DialogDone{std::move(done), false}));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// ---- The system's handlers ----

std::string GtkPlatform::open_uri(const std::string& uri) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return "";
    std::string sentence = "The address could not be opened: " + std::string(error ? error->message : "no program for it") + ".";
    if (error) g_error_free(error);
    return sentence;
}

std::string GtkPlatform::reveal_file(const std::string& path) {
    if (path.empty() || !g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) return "There is no file at " + path + ".";
    GFile* file = g_file_new_for_path(path.c_str());
    gchar* uri = g_file_get_uri(file);
    GFile* parent = g_file_get_parent(file);
    g_object_unref(file);

    // The file manager that can select the file does so; otherwise its folder opens.
    bool shown = false;
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        GVariantBuilder items;
        g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
        g_variant_builder_add(&items, "s", uri);
        GVariant* result = g_dbus_connection_call_sync(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            "ShowItems", g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
        if (result) {
            shown = true;
            g_variant_unref(result);
        }
        g_object_unref(bus);
    }
    g_free(uri);

    std::string sentence;
    if (!shown) {
        gchar* folder_uri = parent ? g_file_get_uri(parent) : nullptr;
        GError* error = nullptr;
        if (!folder_uri || !g_app_info_launch_default_for_uri(folder_uri, nullptr, &error))
            sentence = "The folder of " + path + " could not be opened: " +
                       std::string(error ? error->message : "no file manager") + ".";
        if (error) g_error_free(error);
        g_free(folder_uri);
    }
    if (parent) g_object_unref(parent);
    return sentence;
}

void GtkPlatform::quit() {
    if (on_main_thread()) gtk_main_quit();
    else post_to_main([] { gtk_main_quit(); });
}

} // namespace nurvo::gtk
