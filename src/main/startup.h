// Start-up and the windows' life: the definition's thread, the set-up hook
// that fits "main" and starts the launch fallback, the window-event rule and
// the app's temporary folder.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "config/definition.h"
#include "framework/app.h"

namespace nurvo::host {

// Set once by splash_hold; the fallback then leaves both windows alone.
std::atomic<bool>& splash_held();

// Builds the definition on a thread with an 8 MiB stack and waits for it.
// Throws when the thread cannot be made or the build fails.
config::Definition start_definition_thread();

struct Fit {
    std::optional<fw::Size> new_size;  // set only when the window must shrink
    int x = 0, y = 0;
};
// Where "main" goes in its monitor's work area (physical pixels): shrunk to
// fit, then centred; a window that fills the area sits at its corner.
Fit fit_to_work_area(fw::Rect work, fw::Size outer);

// Run once after the configured windows exist: starts splash_fallback on a
// thread of its own and fits "main" to its screen.
void setup_hook(fw::App& app);
void setup_hook(fw::App& app, std::chrono::milliseconds fallback_delay);

// Unless the launch held it, shows "main" after the delay and closes "splash".
// The window work runs on the main thread.
void splash_fallback(fw::App& app, std::chrono::milliseconds delay = std::chrono::seconds(15));

void on_window_event(fw::App& app, const std::string& label, fw::WindowEvent event);

// This user's own temporary folder for the program (named, not made):
// $XDG_RUNTIME_DIR/Nurvo, else "Nurvo-<user id>" in the temporary folder.
std::filesystem::path app_temp_dir();
// That folder as it must be before anything in it is trusted: a real
// directory (not a link someone made first) of this user's, closed to
// others. Made when absent, closed when open; otherwise nothing.
std::optional<std::filesystem::path> trusted_temp_dir();
// Whether a path from the page names a file inside app_temp_dir(): only
// once that folder is a real directory of this user's closed to others
// (made so when it can be), and only when what exists of the path leads
// inside it through its links.
bool app_owns_path(const std::string& path);

} // namespace nurvo::host
