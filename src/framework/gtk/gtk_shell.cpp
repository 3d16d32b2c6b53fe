// The system's own handlers: the default browser and the file manager.
#include "gtk_internal.h"

namespace nurvo::gtk {

// ---- The system's handlers ----

std::string GtkPlatform::open_uri(const std::string& uri) {
    // GLib fills this in only on failure and the caller then owns it, so its message is copied
    // into the sentence before it is freed. An empty answer means success.
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return "";
    std::string sentence = "The address could not be opened: " + std::string(error ? error->message : "no program for it") + ".";
    if (error) g_error_free(error);
    return sentence;
}

std::string GtkPlatform::reveal_file(const std::string& path) {
    // The test follows symbolic links, so a dangling link counts as missing, while a folder
    // passes.
    if (path.empty() || !g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) return "There is no file at " + path + ".";
    GFile* file = g_file_new_for_path(path.c_str());
    gchar* uri = g_file_get_uri(file);
    // A new reference of its own, still valid after file is released; null when path is the root
    // "/".
    GFile* parent = g_file_get_parent(file);
    g_object_unref(file);

    // The file manager that can select the file does so; otherwise its folder opens.
    bool shown = false;
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        GVariantBuilder items;
        g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
        g_variant_builder_add(&items, "s", uri);
        // Blocks for up to 3000 ms. A timeout or an error reply gives null, which leads to the
        // folder instead. Building the arguments uses up items, so it needs no clearing.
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
        // For "/" there is no folder address: the launch is skipped, error stays null and the
        // sentence ends in "no file manager".
        if (!folder_uri || !g_app_info_launch_default_for_uri(folder_uri, nullptr, &error))
            sentence = "The folder of " + path + " could not be opened: " +
                       std::string(error ? error->message : "no file manager") + ".";
        if (error) g_error_free(error);
        g_free(folder_uri);
    }
    if (parent) g_object_unref(parent);
    return sentence;
}

} // namespace nurvo::gtk
