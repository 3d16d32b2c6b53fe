// Files dropped on a window from other programs.
#include "gtk_internal.h"

#include "framework/dropped_files.h"

namespace nurvo::gtk {

void hold_drag(GdkDragContext*& slot, GdkDragContext* drag) {
    if (drag) g_object_ref(drag);
    if (slot) g_object_unref(slot);
    slot = drag;
}

namespace {

constexpr const char* kUriList = "text/uri-list";
constexpr const char* kDropEvent = "drop://files";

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

} // namespace nurvo::gtk
