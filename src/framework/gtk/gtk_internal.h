// What the GTK backend's files share: the window record, the backend's own
// state and the small helpers every concern uses. Not for use outside gtk/.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gtk_platform.h"

namespace nurvo::gtk {

constexpr const char* kScheme = "nurvo";
constexpr const char* kPageOrigin = "nurvo://app/";
constexpr const char* kBridgeName = "nurvo";
constexpr GdkWindowTypeHint kParkedType = GDK_WINDOW_TYPE_HINT_SPLASHSCREEN;

extern std::thread::id g_main_thread;

bool on_main_thread();
bool is_web_address(const std::string& url);
// "scheme://host/*" of an address: the pages a start-up script may run in.
std::string origin_pattern(const std::string& url);
bool starts_with(const char* text, const char* prefix);
// Runs fn from the GTK main loop, later, whatever thread asks.
void post_to_main(std::function<void()> fn);
std::string text_opt(const fw::Json& opts, const char* name, const std::string& fallback = "");
bool bool_opt(const fw::Json& opts, const char* name);
// A web view's settings: no inspector, console as the options say, drawn the
// way the options' acceleration says; `open_windows` lets script open windows.
WebKitSettings* view_settings(const Options& options, bool open_windows);
// The acceleration policy a web view draws with, read back from the engine.
const char* acceleration_of(WebKitWebView* view);
// The engine's feature for boxes that scroll in the compositor.
inline constexpr const char* kOverflowScrolling = "AsyncOverflowScrolling";
// Whether a web view has the engine feature of that name on, read back from the engine.
bool feature_of(WebKitWebView* view, const char* name);
std::string replace_all(std::string text, const std::string& marker, const std::string& value);
std::string json_text(const fw::Json& value);
GdkPixbuf* pixbuf_from_bytes(const std::string& bytes);
// The X server's time, so the window manager accepts a focus request as fresh.
guint32 event_time(GtkWidget* widget);

// X errors from requests on a window destroyed from outside end nothing (gtk_x_errors.cpp).
void let_requests_on_gone_windows_pass();
// Holds a reference on drag in slot, dropping the one it held.
void hold_drag(GdkDragContext*& slot, GdkDragContext* drag);

struct Window {
    GtkPlatform::Impl* owner = nullptr;
    std::string label;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    bool local = false;         // one of the program's own pages
    // An outside window that takes pop-ups: the rule every address its pages go to must pass.
    std::function<bool(const std::string&)> allow;
    guint32 press_time = GDK_CURRENT_TIME;
    // The URI list of the drag now over the view (WebKit asks for it on the
    // first move), and a drop waiting for a list it asked for itself.
    GdkDragContext* drag = nullptr;
    std::vector<std::string> drag_uris;
    GdkDragContext* drop_waiting = nullptr;
    double drop_x = 0, drop_y = 0;
    // An outside window's place as the program asked for it, held again
    // whenever it maps: a window manager places a mapping window itself.
    std::optional<GdkPoint> parked_at;  // logical pixels, off every monitor
    bool centred = false;
    GdkWindowTypeHint mapped_as = GDK_WINDOW_TYPE_HINT_NORMAL;  // the kind the window manager knows it as
    bool remapping = false;         // hidden, to map anew once the window manager lets go
    bool focus_when_shown = false;  // focus asked meanwhile
};

// The work area of the monitor the widget's window is on (the primary one
// before it has one), in logical pixels; scale, when asked, gets the monitor's scale.
std::optional<GdkRectangle> work_area_of(GtkWidget* widget, int* scale = nullptr);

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
    // An outside window put at (x, y), logical pixels; `centred` marks it as centred there.
    void place_outside(Window* w, int x, int y, bool centred);
    // Centred on the monitor "main" is on, and made to fit its work area.
    void centre_outside(Window* w);
    void map_again(Window* w);
    static gboolean on_outside_map(GtkWidget*, GdkEvent*, gpointer data);
    static gboolean on_outside_property(GtkWidget*, GdkEventProperty* event, gpointer data);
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
    static gboolean on_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer);
    static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data);
    static void on_drag_data(GtkWidget*, GdkDragContext* drag, gint, gint, GtkSelectionData* data, guint, guint time,
                             gpointer window);
    static gboolean on_drag_drop(GtkWidget* view, GdkDragContext* drag, gint x, gint y, guint time, gpointer window);
    static void on_download(WebKitWebContext*, WebKitDownload* download, gpointer data);
    static GtkWidget* on_create_popup(WebKitWebView* opener, WebKitNavigationAction*, gpointer data);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
    static void on_destroy(GtkWidget*, gpointer data);
};

} // namespace nurvo::gtk
