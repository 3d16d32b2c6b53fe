// The program's entry: start-up in its fixed order, then the GTK main loop.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "config/definition.h"
#include "framework/app.h"
#include "framework/updater.h"
#include "framework/z85.h"
#include "gtk_page_printer.h"
#include "gtk_platform.h"
#include "main/commands.h"
#include "main/single_start.h"
#include "main/startup.h"
#include "main/update_commands.h"
#include "print/print_commands.h"
#include "side/runtime.h"

extern const nurvo::gtk::EmbeddedTable nurvo_web_assets;

namespace {

int failed_to_start(const std::string& why) {
    std::cerr << "Nurvo Pharmacy failed to start: " << why << std::endl;
    return 1;
}

#ifdef NURVO_TEST_PAGES
// The non-empty pieces of a list separated by `sep`.
std::vector<std::string> pieces(const std::string& list, char sep) {
    std::vector<std::string> out;
    for (size_t start = 0; start <= list.size();) {
        size_t end = list.find(sep, start);
        if (end == std::string::npos) end = list.size();
        if (end > start) out.emplace_back(list.substr(start, end - start));
        start = end + 1;
    }
    return out;
}
#endif

} // namespace

int main(int argc, char** argv) {
    using namespace nurvo;
    // gtk_init_check takes its own options out of argv; a restart needs them all.
    std::vector<char*> original_argv(argv, argv + argc);
    original_argv.push_back(nullptr);

#ifdef NURVO_TEST_PAGES
    // Tests give a new version less than the usual time to say it is ready.
    if (const char* limit = std::getenv("NURVO_UPDATE_START_LIMIT_MS"))
        fw::updates::set_start_limit(std::chrono::milliseconds(std::atol(limit)));
#endif
    // 0. What an update left: a new version past its time is ended (the
    //    program here is still the old one); one still on trial is waited for.
    if (const std::string place = host::update_settle_at_start(); !place.empty()) {
        execv(place.c_str(), original_argv.data());
        std::cerr << "Nurvo Pharmacy could not start again: " << std::strerror(errno) << std::endl;
        return 1;
    }

    // 1. The run's command key, new at every start.
    std::string key;
    try {
        key = fw::make_command_key();
    } catch (const std::exception& e) {
        return failed_to_start(e.what());
    }

    // 2. The application's own parts. The framework's plug-ins (HTTP,
    //    updater, process, opener, dialogs) come with fw::App itself.
    const fw::App::InvokeHandler gate = host::invoke_handler;
    const fw::App::WindowEventHandler window_rule = host::on_window_event;
    const fw::App::SetupHook setup = [](fw::App& a) { host::setup_hook(a); };

    // 3. The compiled-in definition, on its own thread.
    config::Definition definition;
    try {
        definition = host::start_definition_thread();
    } catch (const std::exception& e) {
        return failed_to_start(e.what());
    }

    // 4. The application from the definition, on the window system.
    auto app = std::make_unique<fw::App>(std::move(definition), std::move(key));
    app->set_invoke_handler(gate);
    app->set_window_event_handler(window_rule);
    app->set_setup_hook(setup);

    // Side windows are parked by position, which only X11 honours: under
    // Wayland GTK takes its X11 backend (XWayland) when there is one.
    if (std::getenv("WAYLAND_DISPLAY") && !std::getenv("GDK_BACKEND")) gdk_set_allowed_backends("x11,*");

    const bool cpu_painting = gtk::choose_painting();
    GError* gtk_error = nullptr;
    if (!gtk_init_with_args(&argc, &argv, nullptr, nullptr, nullptr, &gtk_error)) {
        std::string why = gtk_error ? gtk_error->message : "the window system could not be opened";
        if (gtk_error) g_error_free(gtk_error);
        const char* display = std::getenv("DISPLAY");
        why += display && *display ? " (display \"" + std::string(display) + "\")" : " (DISPLAY is not set)";
        return failed_to_start(why);
    }

    // One program per data folder: a second start brings the first forward and ends.
    gchar* own_folder = g_build_filename(g_get_user_data_dir(), "nurvo-pharmacy", nullptr);
    host::Claim claim = host::claim_folder(own_folder);
    g_free(own_folder);
    if (claim.kind == host::Claim::Kind::HandedOver) return 0;
    if (claim.kind == host::Claim::Kind::Unanswered)
        return failed_to_start("Nurvo Pharmacy is already open on this computer but does not answer. "
                               "Close it (or restart the computer), then open it again.");

    gtk::Options options;
    options.assets = &nurvo_web_assets;
    options.cpu_painting = cpu_painting;
#ifdef NURVO_TEST_PAGES
    if (const char* folders = std::getenv("NURVO_WEB_DIR"))
        for (const auto& folder : pieces(folders, ':')) options.overlay_folders.emplace_back(folder);
    options.console_to_stdout = true;
    // The bench draws the same pages under each policy.
    if (const char* policy = std::getenv("NURVO_WEB_ACCELERATION")) options.acceleration = policy;
    // ... and with engine features set: "Name=0,Other=1".
    if (const char* features = std::getenv("NURVO_WEB_FEATURES"))
        for (const auto& item : pieces(features, ',')) {
            const size_t eq = item.find('=');
            if (eq != std::string::npos) options.features.emplace_back(item.substr(0, eq), item.substr(eq + 1) != "0");
        }
#endif
    std::unique_ptr<gtk::GtkPlatform> platform;
    try {
        platform = std::make_unique<gtk::GtkPlatform>(*app, std::move(options));
    } catch (const std::exception& e) {
        return failed_to_start(e.what());
    }

    gtk::GtkPagePrinter page_printer(*platform);
    print::use_page_printer(&page_printer);

    // 5. Run: the configured windows with their pages, the set-up hook, the loop.
    platform->make_windows();
    app->run_setup_hook();
    guint knocks = 0;
    if (claim.listener >= 0)
        knocks = g_unix_fd_add(claim.listener, G_IO_IN, [](gint fd, GIOCondition, gpointer data) -> gboolean {
            if (host::take_knock(fd)) host::bring_forward(*static_cast<fw::App*>(data));
            return G_SOURCE_CONTINUE;
        }, app.get());
    gtk_main();
    // Ending: a later start waits for this one to go rather than knocking on a
    // program with no window, and a download under way stops at once.
    if (knocks) g_source_remove(knocks);
    host::stop_listening(claim);
    fw::updates::stop_transfers();

    const bool restart = app->restart_requested();
    // Threads waiting for the ended loop give up; the side windows' threads wake and end.
    platform->end_main_work();
    side::stop_and_join();
    print::use_page_printer(nullptr);
    app.reset();       // finishes the queued tasks while the windows' side is still there
    platform.reset();
    if (restart) {
        execv("/proc/self/exe", original_argv.data());
        std::cerr << "Nurvo Pharmacy could not start again: " << std::strerror(errno) << std::endl;
        return 1;
    }
    return 0;
}
