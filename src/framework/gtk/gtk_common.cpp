// The small helpers the GTK backend's files share.
#include "gtk_internal.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace nurvo::gtk {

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

bool choose_painting() {
    constexpr const char* kCpu = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
    constexpr const char* kShm = "WEBKIT_DMABUF_RENDERER_FORCE_SHM";
    if (const char* set = g_getenv(kCpu)) {
        if (*set && std::strcmp(set, "0") != 0) return true;
        g_unsetenv(kCpu);  // "0" asks for the GPU: the engine would read any value as yes
        return false;
    }
    bool gpu = false;
    if (GDir* dri = g_dir_open("/dev/dri", 0, nullptr)) {
        while (const char* name = g_dir_read_name(dri)) gpu = gpu || g_str_has_prefix(name, "renderD");
        g_dir_close(dri);
    }
    if (gpu) return false;
    // Frames painted on the CPU reach the window fastest through shared
    // memory, and GTK replays them straight onto the window rather than
    // through a copy on the X server first.
    g_setenv(kCpu, "1", FALSE);
    g_setenv(kShm, "1", FALSE);
    g_setenv("GDK_RENDERING", "recording", FALSE);
    return true;
}

// The acceleration policies by the names the options give them.
constexpr std::pair<const char*, WebKitHardwareAccelerationPolicy> kPolicies[] = {
    {"always", WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS},
    {"on-demand", WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND},
    {"never", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER},
};

// The engine's feature of that name in `all`, or null when this engine has none.
static WebKitFeature* feature_named(WebKitFeatureList* all, std::string_view name) {
    for (gsize i = 0; i < webkit_feature_list_get_length(all); i++) {
        WebKitFeature* feature = webkit_feature_list_get(all, i);
        if (name == webkit_feature_get_identifier(feature)) return feature;
    }
    return nullptr;
}

WebKitSettings* view_settings(const Options& options, bool open_windows) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, open_windows ? TRUE : FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, options.console_to_stdout);
    auto policy = WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
    for (const auto& [name, value] : kPolicies)
        if (options.acceleration == name) policy = value;
    webkit_settings_set_hardware_acceleration_policy(settings, policy);
    // Painted on the CPU, a box that scrolls in the compositor is one more
    // surface painted and composited on the processor whenever it appears:
    // the counter's list of matches then missed its frame on one key in three.
    // Such boxes scroll with the page instead; the features the options name stand.
    std::vector<std::pair<std::string, bool>> features;
    if (options.cpu_painting) features.emplace_back(kOverflowScrolling, false);
    features.insert(features.end(), options.features.begin(), options.features.end());
    WebKitFeatureList* all = webkit_settings_get_all_features();
    for (const auto& [name, on] : features)
        if (WebKitFeature* feature = feature_named(all, name)) webkit_settings_set_feature_enabled(settings, feature, on);
    webkit_feature_list_unref(all);
    return settings;
}

bool feature_of(WebKitWebView* view, const char* name) {
    WebKitFeatureList* all = webkit_settings_get_all_features();
    WebKitFeature* feature = feature_named(all, name);
    const bool on = feature && webkit_settings_get_feature_enabled(webkit_web_view_get_settings(view), feature);
    webkit_feature_list_unref(all);
    return on;
}

const char* acceleration_of(WebKitWebView* view) {
    const auto policy = webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(view));
    for (const auto& [name, value] : kPolicies)
        if (policy == value) return name;
    return "always";
}

std::string text_opt(const fw::Json& opts, const char* name, const std::string& fallback) {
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

} // namespace nurvo::gtk
