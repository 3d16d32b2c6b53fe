// The GTK backend's windows and their lifecycle: made from the compiled-in
// definition, shown, hidden, focused, moved and closed, always on the main
// thread. The other concerns are in the gtk_*.cpp files beside this one.
#include "gtk_internal.h"
#include "gtk_page_printer.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <stdexcept>

namespace nurvo::gtk {

// ---- Windows ----

gboolean GtkPlatform::Impl::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    // start_drag hands this time to the window system with the move. Returning FALSE lets the web
    // view handle the press as usual.
    static_cast<Window*>(data)->press_time = event->time;
    return FALSE;
}

gboolean GtkPlatform::Impl::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    // The app hears of the request while the window is still there. FALSE then lets GTK destroy
    // it, which brings on_destroy.
    w->owner->app.window_event(w->label, fw::WindowEvent::CloseRequested);
    return FALSE;  // the close always goes ahead
}

// Runs for a title-bar close and for GtkPlatform::close alike. The label is copied first because
// forget frees w. The app is told after that, so exists(label) is already false when Destroyed
// arrives, and the empty check comes last to count what is left.
void GtkPlatform::Impl::on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    Impl* impl = w->owner;
    const std::string label = w->label;
    impl->forget(w);  // w is gone from here on
    impl->app.window_event(label, fw::WindowEvent::Destroyed);
    // The program lives while any of its windows does: a voucher window outlives the counter.
    if (impl->windows.empty()) gtk_main_quit();
}

// Cuts every tie to w before freeing it. Handlers that carry w as their data go first, or a later
// signal would reach a freed Window. It leaves the GTK window itself standing: on_destroy runs
// while that is already going, and the destructor destroys it afterwards.
void GtkPlatform::Impl::forget(Window* w) {
    g_signal_handlers_disconnect_by_data(w->window, w);
    g_signal_handlers_disconnect_by_data(w->view, w);
    g_signal_handlers_disconnect_by_data(w->content, w);
    // This gives back the reference from webkit_user_content_manager_new; the view holds its own.
    g_object_unref(w->content);
    hold_drag(w->drag, nullptr);
    hold_drag(w->drop_waiting, nullptr);
    {
        std::lock_guard lock(labels_mutex);
        labels.erase(w->label);
    }
    // Erasing the entry destroys the Window, so this stays the last use of w.
    windows.erase(w->label);
}

// The computer's location (through GeoClue) goes only to our own page, for the
// store's "Use this computer's location"; other requests keep WebKit's default.
gboolean GtkPlatform::Impl::on_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    if (!WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return FALSE;
    const gchar* uri = webkit_web_view_get_uri(view);
    // The closing slash matters: without it an address whose host merely begins with "app" would
    // match too.
    if (uri && g_str_has_prefix(uri, "nurvo://app/"))
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    return TRUE;
}

// Builds one window from its definition: the script bridge, then the view that uses it, then the
// GTK window around the view. Signal handlers get the raw w.get(), which stays valid when keep
// takes over the unique_ptr, since the Window itself does not move.
void GtkPlatform::Impl::make_window(const config::WindowDef& def) {
    auto w = std::make_unique<Window>();
    w->owner = this;
    w->label = def.label;
    w->local = true;

    w->content = webkit_user_content_manager_new();
    // The page API goes only into the top frame of the program's own pages, so a storefront shown
    // in a frame does not get it. Injection at document start puts it in place before the page's
    // own scripts run.
    const gchar* const allow[] = {"nurvo://app/*", nullptr};
    const std::string api = page_api_for(def.label);
    WebKitUserScript* script = webkit_user_script_new(api.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(w->content, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(w->content, kBridgeName, nullptr);
    // The word after "::" is the signal's detail, and WebKit fills it with the registered handler
    // name. It has to stay the same as kBridgeName, or page messages reach no one.
    g_signal_connect(w->content, "script-message-with-reply-received::nurvo", G_CALLBACK(&Impl::on_message), w.get());

    WebKitSettings* settings = view_settings(options, false);

    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                           w->content, "settings", settings, nullptr));
    g_object_unref(settings);
    // What the engine took, not what was asked: it overrules a policy it cannot draw with.
    g_printerr("nurvo: window %s draws with hardware acceleration %s, painting on the %s, boxes scrolled by the %s\n",
               def.label.c_str(), acceleration_of(w->view), options.cpu_painting ? "CPU" : "GPU",
               feature_of(w->view, kOverflowScrolling) ? "compositor" : "page");
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), w.get());
    // This handler gets no Window, as it needs only the view. forget disconnects by data and so
    // leaves it connected.
    g_signal_connect(w->view, "permission-request", G_CALLBACK(&Impl::on_permission), nullptr);
    g_signal_connect(w->view, "button-press-event", G_CALLBACK(&Impl::on_button_press), w.get());
    g_signal_connect(w->view, "drag-data-received", G_CALLBACK(&Impl::on_drag_data), w.get());
    g_signal_connect(w->view, "drag-drop", G_CALLBACK(&Impl::on_drag_drop), w.get());
    tell_page_how_its_print_ended(w->view);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    w->window = GTK_WINDOW(window);
    gtk_window_set_title(w->window, def.title.c_str());
    gtk_window_set_role(w->window, def.label.c_str());  // lets the window system tell the windows apart
    if (icon) gtk_window_set_icon(w->window, icon);
    // A window that cannot be resized takes its size from what its content asks for, so the fixed
    // size is requested on the view. A resizable one gets only a starting size.
    if (def.resizable) {
        gtk_window_set_default_size(w->window, def.width, def.height);
    } else {
        gtk_widget_set_size_request(GTK_WIDGET(w->view), def.width, def.height);
        gtk_window_set_resizable(w->window, FALSE);
    }
    if (def.min_width || def.min_height) {
        GdkGeometry geometry{};
        // One minimum may be given without the other. With min_width 800 and no min_height the
        // hint is 800 by 1, which leaves the height free.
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
    // A lasting hint, not just a choice for the first showing: with focus false the window asks
    // the window manager for no keyboard input.
    gtk_window_set_accept_focus(w->window, def.focus);
    if (def.maximized) gtk_window_maximize(w->window);
    if (def.fullscreen) gtk_window_fullscreen(w->window);

    GdkRGBA ground;
    // A colour that does not parse is skipped for both the view and the window, so the style rule
    // below is built only from text GDK could read. The view shows the colour until its page
    // paints, the window wherever the view does not cover it.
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
    // gtk_widget_show does not reach children, so the view is shown here and appears whenever the
    // window does.
    gtk_widget_show(GTK_WIDGET(w->view));
    g_signal_connect(window, "delete-event", G_CALLBACK(&Impl::on_delete), w.get());
    g_signal_connect(window, "destroy", G_CALLBACK(&Impl::on_destroy), w.get());

    // The page loads even when the window starts hidden, so a later show finds it under way or
    // ready.
    webkit_web_view_load_uri(w->view, (std::string(kPageOrigin) + def.page).c_str());
    if (def.visible) gtk_widget_show(window);
    keep(std::move(w));
}

// Files the window in both records. The labels set is guarded by its mutex so that exists can read
// it from another thread; the windows map is not. Labels must be unique: a second window under the
// same label would free the first Window while its handlers still point to it.
void GtkPlatform::Impl::keep(std::unique_ptr<Window> w) {
    {
        std::lock_guard lock(labels_mutex);
        labels.insert(w->label);
    }
    const std::string label = w->label;
    windows[label] = std::move(w);
}

// ---- GtkPlatform ----

GtkPlatform::GtkPlatform(fw::App& app, Options options) {
    if (!options.assets) throw std::invalid_argument("GtkPlatform needs the embedded page files.");
    // The thread that constructs the platform is recorded as the main thread, so this must be the
    // one that runs GTK's loop.
    g_main_thread = std::this_thread::get_id();
    impl_ = std::make_unique<Impl>(*this, app, std::move(options));
    let_requests_on_gone_windows_pass();
    // F10 and Alt with a letter belong to the page, not to GTK's menu keys.
    g_object_set(gtk_settings_get_default(), "gtk-menu-bar-accel", "", nullptr);
    // The icon is read from the assets in here, before the overlay folders are set on the next
    // line, so an overlay's img/app-icon.png does not replace it.
    impl_->make_context();
    if (!impl_->options.overlay_folders.empty()) impl_->assets.set_overlays(impl_->options.overlay_folders);
    app.set_platform(this);
}

GtkPlatform::~GtkPlatform() {
    // Quietly: the app may already be winding down, so no more window events.
    while (!impl_->windows.empty()) {
        Window* w = impl_->windows.begin()->second.get();
        GtkWidget* window = GTK_WIDGET(w->window);
        // forget disconnects on_destroy before the widget is destroyed, so no event is sent and
        // gtk_main_quit is not called. It also frees w, which is why the widget pointer is taken
        // first. Each round removes one entry, so the loop ends.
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
    // Reads the guarded label set rather than the windows map, so the answer does not need the
    // main thread.
    std::lock_guard lock(impl_->labels_mutex);
    return impl_->labels.contains(label);
}

std::optional<bool> GtkPlatform::visible(const std::string& label) {
    Window* w = impl_->find(label);
    // No value means there is no such window; false means there is one and it is hidden.
    if (!w) return std::nullopt;
    return gtk_widget_get_visible(GTK_WIDGET(w->window)) != FALSE;
}

// Does not hop to the main thread as focus does, so it must be called there.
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
    // From another thread the call runs itself again on the main thread, with its own copy of the
    // label and false as the fallback.
    if (!::nurvo::gtk::on_main_thread()) return impl_->hop<bool>([this, label] { return focus(label); }, false);
    Window* w = impl_->find(label);
    // Must come before the visibility test: a window being mapped anew is hidden just then and
    // would be refused, so the wish is kept for when it shows.
    if (w && w->remapping) {
        w->focus_when_shown = true;  // hidden a moment to map anew
        return true;
    }
    if (!w || !gtk_widget_get_visible(GTK_WIDGET(w->window))) return false;
    // Window managers may refuse to raise a window when the request carries no recent event time.
    // The grab that follows puts the keyboard in the page itself.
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
    // This is the state the window system last reported, so a change just asked for may not show
    // yet.
    if (gtk_window_is_maximized(w->window)) gtk_window_unmaximize(w->window);
    else gtk_window_maximize(w->window);
    return true;
}

bool GtkPlatform::close(const std::string& label) {
    // True means the close was accepted, not that the window is gone.
    if (!impl_->find(label)) return false;
    // GTK's own close does nothing for a window never shown, so the close is
    // done here: the request first, then the window goes, as from the title bar.
    post_to_main([impl = impl_.get(), label] {
        // Looked up again by label, since the window may have closed between the posting and this
        // run.
        Window* w = impl->find(label);
        if (!w) return;
        GtkWidget* window = GTK_WIDGET(w->window);
        impl->app.window_event(label, fw::WindowEvent::CloseRequested);
        // The app may have closed the window while handling the request, so w is only compared
        // here, never followed. Destroying the widget directly emits no delete-event, so
        // CloseRequested is sent once; on_destroy then does the rest.
        if (impl->find(label) == w) gtk_widget_destroy(window);
    });
    return true;
}

bool GtkPlatform::start_drag(const std::string& label) {
    Window* w = impl_->find(label);
    // The window system can only move a window that has a GdkWindow, which exists once the widget
    // is realized.
    if (!w || !gtk_widget_get_realized(GTK_WIDGET(w->window))) return false;
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(w->window))));
    if (!pointer) return false;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // Button 1 at the pointer's place on the screen, with the time on_button_press kept, ties the
    // move to the press that began it.
    gtk_window_begin_move_drag(w->window, 1, x, y, w->press_time);
    return true;
}

// Tries the window's own monitor, then the primary one, then the first listed, as a display may
// name no primary. The area is in GTK's units, and scale is written only when a monitor is found.
std::optional<GdkRectangle> work_area_of(GtkWidget* widget, int* scale) {
    GdkDisplay* display = gtk_widget_get_display(widget);
    gtk_widget_realize(widget);  // a hidden window has no monitor until it is realized
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    GdkMonitor* monitor = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window) : nullptr;
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return std::nullopt;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    if (scale) *scale = gdk_monitor_get_scale_factor(monitor);
    return area;
}

std::optional<fw::Rect> GtkPlatform::monitor_work_area(const std::string& label) {
    Window* w = impl_->find(label);
    if (!w) return std::nullopt;
    int scale = 1;
    auto area = work_area_of(GTK_WIDGET(w->window), &scale);
    if (!area) return std::nullopt;
    // Turns GTK's units into device pixels. At scale 2, an area of 1920 by 1040 at (0, 27) becomes
    // 3840 by 2080 at (0, 54).
    return fw::Rect{area->x * scale, area->y * scale, area->width * scale, area->height * scale};
}

std::optional<fw::Size> GtkPlatform::outer_size(const std::string& label) {
    Window* w = impl_->find(label);
    if (!w) return std::nullopt;
    GtkWidget* widget = GTK_WIDGET(w->window);
    const int scale = gtk_widget_get_scale_factor(widget);
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    // Only a mapped window has a frame to measure, so the size includes the title bar here but not
    // in the fallback below.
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
    // Device pixels back to GTK's units, rounded down: at scale 2, 1201 gives 600. A size of 1
    // would give 0, which GTK does not accept, hence the floor of 1.
    gtk_window_resize(w->window, std::max(1, size.width / scale), std::max(1, size.height / scale));
    return true;
}

bool GtkPlatform::set_position(const std::string& label, int x, int y) {
    if (!::nurvo::gtk::on_main_thread())
        return impl_->hop<bool>([this, label, x, y] { return set_position(label, x, y); }, false);
    Window* w = impl_->find(label);
    if (!w) return false;
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w->window));
    // Drops the centring make_window may have set, so that it does not compete with the place
    // asked for.
    gtk_window_set_position(w->window, GTK_WIN_POS_NONE);
    if (!w->local) impl_->place_outside(w, x / scale, y / scale, false);
    else gtk_window_move(w->window, x / scale, y / scale);
    return true;
}

void GtkPlatform::run_on_main(std::function<void()> fn) { post_to_main(std::move(fn)); }

// The full name is needed: a bare on_main_thread would mean this method and call itself without
// end.
bool GtkPlatform::on_main_thread() { return ::nurvo::gtk::on_main_thread(); }

void GtkPlatform::end_main_work() {
    std::lock_guard lock(impl_->hop_mutex);
    // Set under the mutex and before the notify, so a thread waiting on hop_done sees it on waking
    // and cannot miss it between its check and its wait.
    impl_->loop_ended = true;
    impl_->hop_done.notify_all();
}

WebKitWebView* GtkPlatform::web_view(const std::string& label) {
    Window* w = impl_->find(label);
    // The view still belongs to its window, so the pointer is good only while that window lives.
    // An unknown label gives null, which GtkPagePrinter::print answers as an error.
    return w ? w->view : nullptr;
}

// Ends only the main loop, and on its own thread. The windows stay until the destructor takes them
// down, without window events.
void GtkPlatform::quit() {
    if (on_main_thread()) gtk_main_quit();
    else post_to_main([] { gtk_main_quit(); });
}

} // namespace nurvo::gtk
