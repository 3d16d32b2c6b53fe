// The native message, open and save dialogs.
#include "gtk_internal.h"

namespace nurvo::gtk {

// ---- Dialogs ----

namespace {

// Dialogs sit over the counter, or over the launch window while it is alone.
GtkWindow* dialog_parent(GtkPlatform::Impl* impl) {
    // The order is the preference: "main" wins when both are visible. A hidden window is passed
    // over, and with neither visible the dialog opens without a parent.
    for (const char* label : {"main", "splash"}) {
        Window* w = impl->find(label);
        if (w && gtk_widget_get_visible(GTK_WIDGET(w->window))) return w->window;
    }
    return nullptr;
}

// What a dialog's response handler needs, allocated when the signal is connected. The handler
// takes ownership through a unique_ptr, so it must run no more than once for each dialog.
struct DialogDone {
    std::function<void(fw::Json)> done;
    bool multiple = false;
};

// Filters come as an array of objects with a name and a list of extensions. Entries of the wrong
// type are skipped rather than refused, so a malformed option still leaves a working dialog.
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
                // The bare star stands for every file; sent through the code below it would become
                // "*.*", which misses names without a dot.
                if (ext == "*") {
                    gtk_file_filter_add_pattern(filter, "*");
                    continue;
                }
                // Patterns are matched by case, so each extension goes in twice: "Pdf" adds
                // "*.pdf" and "*.PDF". A file ending in ".Pdf" matches neither.
                gchar* lower = g_ascii_strdown(ext.c_str(), -1);
                gchar* upper = g_ascii_strup(ext.c_str(), -1);
                gtk_file_filter_add_pattern(filter, (std::string("*.") + lower).c_str());
                gtk_file_filter_add_pattern(filter, (std::string("*.") + upper).c_str());
                g_free(lower);
                g_free(upper);
            }
        }
        // The chooser takes over the new filter's floating reference, so nothing is released here.
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

// The answer is null when the user cancels or closes the box, a path string for a single choice,
// and an array of paths when several were allowed, even if just one was picked.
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
    // The names had to be read while the chooser existed. It is destroyed before the callback
    // runs, so the callback may open another dialog without this one still on screen.
    gtk_widget_destroy(GTK_WIDGET(dialog));
    done->done(std::move(answer));
}

} // namespace

// Returns at once; the answer reaches done from the main loop as a boolean. OK and Yes give true,
// while Cancel, No and closing the box give false, even when OK is the only button.
void GtkPlatform::message_dialog(const fw::Json& opts, std::function<void(fw::Json)> done) {
    const std::string kind = text_opt(opts, "kind", "info");
    const std::string buttons = text_opt(opts, "buttons", "ok");
    // An unknown kind falls back to an information box, and an unknown button set below to a
    // single OK.
    GtkMessageType type = kind == "error" ? GTK_MESSAGE_ERROR : kind == "warning" ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
    GtkButtonsType set = buttons == "okcancel" ? GTK_BUTTONS_OK_CANCEL : buttons == "yesno" ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK;
    // The message is passed as an argument to "%s", so a percent sign in it is shown as text and
    // not read as a format.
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

// Returns before the user has chosen; on_chooser_response later delivers the result and frees the
// state allocated here.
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
        // A folder is opened so that its contents show; any other path is taken as a file to
        // select within its own folder.
        if (g_file_test(start.c_str(), G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, start.c_str());
        else gtk_file_chooser_set_filename(chooser, start.c_str());
    }
    g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), (new DialogDone{std::move(done), multiple}));
    gtk_widget_show(dialog);
}

// The native box: the desktop portal's where one runs, else GTK's own.
void GtkPlatform::save_dialog(const fw::Json& opts, std::function<void(fw::Json)> done) {
    const std::string title = text_opt(opts, "title");
    // A null title or button label leaves the wording to GTK.
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(),
                                                               dialog_parent(impl_.get()), GTK_FILE_CHOOSER_ACTION_SAVE,
                                                               nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // GTK asks before an existing file is chosen, so an accepted path may name a file the user has
    // agreed to replace.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    add_filters(chooser, opts);
    const std::string start = text_opt(opts, "defaultPath");
    if (!start.empty()) {
        gchar* folder = g_path_get_dirname(start.c_str());
        gchar* name = g_path_get_basename(start.c_str());
        // A bare "report.pdf" has "." as its folder, which would point the box at the process's
        // working directory; the slash test leaves the starting folder to GTK.
        // "/home/docs/report.pdf" opens in "/home/docs", if that exists.
        if (start.find('/') != std::string::npos && g_file_test(folder, G_FILE_TEST_IS_DIR))
            gtk_file_chooser_set_current_folder(chooser, folder);
        // The name is set as text because the file need not exist yet, which selecting it by path
        // would expect.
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
                         // A native chooser is a plain object and not a widget, so the reference
                         // from its creation is dropped here instead of a destroy call. The path
                         // was copied into answer first.
                         g_object_unref(d);
                         done->done(std::move(answer));
                     }),
                     (new DialogDone{std::move(done), false}));
    // Showing does not block, so the reference from creation must stay held until the response
    // handler drops it.
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

} // namespace nurvo::gtk
