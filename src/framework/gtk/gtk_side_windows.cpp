// Windows holding an outside web page (WhatsApp and the like): made, placed,
// parked and navigated.
#include "gtk_internal.h"

#include <algorithm>

namespace nurvo::gtk {

namespace {

// A start-up script for top pages of the address's host, or, with a script
// domain, for every frame on that domain and the hosts under it.
void add_start_script(WebKitUserContentManager* content, const fw::OutsideWindow& def) {
    std::vector<std::string> patterns;
    WebKitUserContentInjectedFrames frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
    if (def.script_domain.empty()) {
        patterns.push_back(origin_pattern(def.url));
    } else {
        const std::string scheme = def.url.substr(0, def.url.find(':'));
        patterns.push_back(scheme + "://" + def.script_domain + "/*");
        patterns.push_back(scheme + "://*." + def.script_domain + "/*");
        frames = WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES;
    }
    std::vector<const gchar*> allow;
    for (const auto& p : patterns) allow.push_back(p.c_str());
    allow.push_back(nullptr);
    WebKitUserScript* script = webkit_user_script_new(def.start_script.c_str(), frames,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

// A pop-up's record: the opener's rule, its own window once it is ready.
// Owned by its GtkWindow (or, before that is made, by its web view).
std::unique_ptr<Window> popup_of(Window* opener, WebKitWebView* view) {
    auto w = std::make_unique<Window>();
    w->owner = opener->owner;
    w->label = opener->label;  // for the record only: a pop-up is never found by label
    w->view = view;
    w->allow = opener->allow;
    w->window = opener->window;  // the opener's, until its own is made; cleared if it goes first
    g_object_add_weak_pointer(G_OBJECT(w->window), reinterpret_cast<gpointer*>(&w->window));
    return w;
}

// Shown once WebKit says so, with the size the page asked for, in front of
// its opener and closed with it.
void show_popup(WebKitWebView* view, gpointer data) {
    auto* w = static_cast<Window*>(data);
    GtkWindow* opener = w->window;
    if (opener) g_object_remove_weak_pointer(G_OBJECT(opener), reinterpret_cast<gpointer*>(&w->window));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    w->window = GTK_WINDOW(window);
    GdkRectangle asked{};
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &asked);
    gtk_window_set_default_size(w->window, asked.width > 0 ? asked.width : 460, asked.height > 0 ? asked.height : 640);
    // Titled by its own page, as a browser's window is; the opener's title until the page has one.
    const char* title = webkit_web_view_get_title(view);
    gtk_window_set_title(w->window, title && *title ? title : opener ? gtk_window_get_title(opener) : "");
    g_signal_connect(view, "notify::title", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer record) {
                         const char* now = webkit_web_view_get_title(v);
                         if (now && *now) gtk_window_set_title(static_cast<Window*>(record)->window, now);
                     }), w);
    if (opener) {
        if (GdkPixbuf* icon = gtk_window_get_icon(opener)) gtk_window_set_icon(w->window, icon);
        gtk_window_set_transient_for(w->window, opener);
        gtk_window_set_destroy_with_parent(w->window, TRUE);
        gtk_window_set_position(w->window, GTK_WIN_POS_CENTER_ON_PARENT);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer record) {
                         auto* popup = static_cast<Window*>(record);
                         g_signal_handlers_disconnect_by_data(popup->view, popup);
                         delete popup;
                     }), w);
    gtk_widget_show_all(window);
}

// The window's frame as it stands, or its size to come before it has one.
GdkRectangle frame_of(GtkWindow* window) {
    GtkWidget* widget = GTK_WIDGET(window);
    GdkRectangle frame{};
    if (GdkWindow* gdk_window = gtk_widget_get_window(widget); gdk_window && gtk_widget_get_mapped(widget)) {
        gdk_window_get_frame_extents(gdk_window, &frame);
        return frame;
    }
    gtk_window_get_position(window, &frame.x, &frame.y);
    gtk_window_get_size(window, &frame.width, &frame.height);
    return frame;
}

bool off_every_monitor(GdkDisplay* display, const GdkRectangle& r) {
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkRectangle screen;
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &screen);
        if (gdk_rectangle_intersect(&screen, &r, nullptr)) return false;
    }
    return true;
}

} // namespace

// Window managers place a mapping window themselves, and keep an ordinary
// one partly on screen (openbox leaves a tenth of it showing). A window is
// put wholly off screen by making it a kind they leave where it is asked to
// be (set_taskbar_button), which they read only when it maps, and by moving
// it again once mapped: so a window whose kind changed maps anew.
void GtkPlatform::Impl::place_outside(Window* w, int x, int y, bool centred) {
    GtkWidget* widget = GTK_WIDGET(w->window);
    GdkRectangle at = frame_of(w->window);
    at.x = x;
    at.y = y;
    w->parked_at = off_every_monitor(gtk_widget_get_display(widget), at) ? std::optional<GdkPoint>(GdkPoint{x, y})
                                                                       : std::nullopt;
    w->centred = centred;
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    if (gdk_window && gtk_widget_get_mapped(widget) && gdk_window_get_type_hint(gdk_window) != w->mapped_as) {
        // Shown again only once the window manager has let go of it (it
        // removes WM_STATE): sooner, it wipes what the new map tells it.
        const bool managed = gdk_property_get(gdk_window, gdk_atom_intern_static_string("WM_STATE"), GDK_NONE, 0, 1,
                                              FALSE, nullptr, nullptr, nullptr, nullptr);
        gtk_widget_hide(widget);
        if (!managed) {
            map_again(w);
        } else {
            w->remapping = true;
            // A window manager that never says so is not waited for long.
            g_timeout_add_full(G_PRIORITY_DEFAULT, 3000, +[](gpointer label) -> gboolean {
                auto* self = static_cast<std::pair<Impl*, std::string>*>(label);
                if (Window* again = self->first->find(self->second); again && again->remapping) self->first->map_again(again);
                return G_SOURCE_REMOVE;
            }, new std::pair<Impl*, std::string>(this, w->label), +[](gpointer label) {
                delete static_cast<std::pair<Impl*, std::string>*>(label);
            });
        }
    }
    gtk_window_move(w->window, x, y);
}

void GtkPlatform::Impl::map_again(Window* w) {
    w->remapping = false;
    gtk_window_set_focus_on_map(w->window, !w->parked_at);  // a window going away takes no focus
    gtk_widget_show(GTK_WIDGET(w->window));
    gtk_window_set_focus_on_map(w->window, TRUE);
    if (w->focus_when_shown && !w->parked_at) self.focus(w->label);
    w->focus_when_shown = false;
}

gboolean GtkPlatform::Impl::on_outside_property(GtkWidget*, GdkEventProperty* event, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (w->remapping && event->atom == gdk_atom_intern_static_string("WM_STATE")) w->owner->map_again(w);
    return FALSE;
}

void GtkPlatform::Impl::centre_outside(Window* w) {
    Window* main = find("main");
    auto area = work_area_of(GTK_WIDGET(main ? main->window : w->window));
    if (!area) return;
    GdkRectangle frame = frame_of(w->window);
    if (frame.width > area->width || frame.height > area->height) {
        int width = 0, height = 0;
        gtk_window_get_size(w->window, &width, &height);
        const int extra_width = frame.width - width, extra_height = frame.height - height;  // the frame's own
        frame.width = std::min(frame.width, area->width);
        frame.height = std::min(frame.height, area->height);
        gtk_window_resize(w->window, std::max(1, frame.width - extra_width), std::max(1, frame.height - extra_height));
    }
    place_outside(w, area->x + (area->width - frame.width) / 2, area->y + (area->height - frame.height) / 2, true);
}

// Mapped, and so placed by the window manager: put back where it was asked
// to be, a centred one by its frame now that it has one.
gboolean GtkPlatform::Impl::on_outside_map(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    w->mapped_as = gdk_window_get_type_hint(gdk_window);
    // Said again: a window manager slow to let go of the window it was can
    // wipe what the new map tells it.
    gdk_window_set_skip_taskbar_hint(gdk_window, gtk_window_get_skip_taskbar_hint(w->window));
    gdk_window_set_skip_pager_hint(gdk_window, gtk_window_get_skip_pager_hint(w->window));
    if (w->parked_at) gtk_window_move(w->window, w->parked_at->x, w->parked_at->y);
    else if (w->centred) w->owner->centre_outside(w);
    return FALSE;
}

// A pop-up of a window that takes them: a web view related to its opener's
// (same process, same content manager, so no page API here either), under
// the opener's rule, shown when ready and gone when its page closes it.
GtkWidget* GtkPlatform::Impl::on_create_popup(WebKitWebView* opener, WebKitNavigationAction*, gpointer data) {
    auto* parent = static_cast<Window*>(data);
    if (!parent->allow) return nullptr;
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(opener));
    Window* w = popup_of(parent, view).release();
    g_signal_connect(view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), w);
    g_signal_connect(view, "create", G_CALLBACK(&Impl::on_create_popup), w);
    g_signal_connect(view, "ready-to-show", G_CALLBACK(show_popup), w);
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView* v, gpointer record) {
                         auto* popup = static_cast<Window*>(record);
                         if (gtk_widget_get_parent(GTK_WIDGET(v))) {
                             gtk_widget_destroy(GTK_WIDGET(popup->window));  // its destroy frees the record
                         } else {
                             g_signal_handlers_disconnect_by_data(v, popup);  // closed before it was shown
                             if (popup->window)
                                 g_object_remove_weak_pointer(G_OBJECT(popup->window),
                                                              reinterpret_cast<gpointer*>(&popup->window));
                             delete popup;
                             gtk_widget_destroy(GTK_WIDGET(v));
                         }
                     }), w);
    return GTK_WIDGET(view);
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
    if (!def.start_script.empty()) add_start_script(w->content, def);
    WebKitSettings* settings = view_settings(options, static_cast<bool>(def.navigation_allowed));
    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                           w->content, "settings", settings, nullptr));
    g_object_unref(settings);
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), w.get());
    if (def.navigation_allowed) {
        w->allow = def.navigation_allowed;
        g_signal_connect(w->view, "create", G_CALLBACK(&Impl::on_create_popup), w.get());
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    w->window = GTK_WINDOW(window);
    gtk_window_set_title(w->window, def.title.c_str());
    gtk_window_set_role(w->window, def.label.c_str());
    if (icon) gtk_window_set_icon(w->window, icon);
    gtk_window_set_default_size(w->window, def.inner.width, def.inner.height);
    if (def.least.width > 0 || def.least.height > 0) {
        // On the web view: a window's own hints would count its title bar too.
        gtk_widget_set_size_request(GTK_WIDGET(w->view), def.least.width, def.least.height);
    }
    const int scale = gtk_widget_get_scale_factor(window);
    gtk_window_set_position(w->window, GTK_WIN_POS_NONE);
    gtk_window_set_skip_taskbar_hint(w->window, !def.taskbar_button);
    gtk_window_set_skip_pager_hint(w->window, !def.taskbar_button);
    gtk_window_set_type_hint(w->window, def.taskbar_button ? GDK_WINDOW_TYPE_HINT_NORMAL : kParkedType);
    if (def.centred) centre_outside(w.get());
    else place_outside(w.get(), def.position.x / scale, def.position.y / scale, false);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(w->view));
    gtk_widget_show(GTK_WIDGET(w->view));
    g_signal_connect(window, "delete-event", G_CALLBACK(&Impl::on_delete), w.get());
    g_signal_connect(window, "destroy", G_CALLBACK(&Impl::on_destroy), w.get());
    g_signal_connect(window, "map-event", G_CALLBACK(&Impl::on_outside_map), w.get());
    gtk_widget_add_events(window, GDK_PROPERTY_CHANGE_MASK);
    g_signal_connect(window, "property-notify-event", G_CALLBACK(&Impl::on_outside_property), w.get());
    webkit_web_view_load_uri(w->view, def.url.c_str());
    gtk_widget_show(window);
    keep(std::move(w));
    return "";
}

// ---- Outside windows ----

std::string GtkPlatform::open_outside_window(const fw::OutsideWindow& def) {
    return impl_->hop<std::string>([this, def] { return impl_->make_outside_window(def); },
                                   "The program is closing; the window was not made.");
}

std::optional<std::string> GtkPlatform::current_url(const std::string& label) {
    using Answer = std::optional<std::string>;
    return impl_->hop<Answer>([this, label]() -> Answer {
        Window* w = impl_->find(label);
        if (!w) return std::nullopt;
        const char* uri = webkit_web_view_get_uri(w->view);
        return std::string(uri ? uri : "");
    }, std::nullopt);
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
        Window* w = impl_->find(label);
        if (!w) return false;
        if (!w->local) {
            impl_->centre_outside(w);
            return true;
        }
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

} // namespace nurvo::gtk
