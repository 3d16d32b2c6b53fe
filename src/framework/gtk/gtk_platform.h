// The framework's one backend: windows and web views on GTK 3 + WebKitGTK 4.1.
// It serves the embedded page files over nurvo://app/, injects the page API
// into the program's own pages and turns their calls into App::handle.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "embedded_assets.h"
#include "framework/app.h"
#include "framework/platform.h"

typedef struct _WebKitWebView WebKitWebView;

namespace nurvo::gtk {

struct Options {
    const EmbeddedTable* assets = nullptr;               // the web folder, built in
    std::vector<std::filesystem::path> overlay_folders;  // searched first (test builds only)
    bool console_to_stdout = false;                      // page console on stdout (test builds only)
    // The web views' hardware acceleration policy: "always", "on-demand" or "never".
    std::string acceleration = "always";
    // Engine features set apart from their defaults, by the engine's own names.
    std::vector<std::pair<std::string, bool>> features;
    bool cpu_painting = false;  // what choose_painting() answered
};

// Before GTK starts: a computer without a GPU render node gives the engine
// only software GL, through which its Skia paints slower than on the CPU, so
// it is told to paint on the CPU and hand its frames over in shared memory,
// which GTK draws without a server-side copy; a GPU keeps the engine's own
// way. A choice already in the environment stands. Answers whether the CPU paints.
bool choose_painting();

// Window calls, dialogs and quit belong to the GTK main thread; exists(),
// run_on_main(), deliver_event() and the calls platform.h marks as such may
// be called from any thread (they hop to the main thread and wait).
class GtkPlatform final : public fw::Platform {
public:
    // gtk_init_check() must have succeeded. Registers itself with the app.
    GtkPlatform(fw::App& app, Options options);
    ~GtkPlatform() override;
    GtkPlatform(const GtkPlatform&) = delete;
    GtkPlatform& operator=(const GtkPlatform&) = delete;

    // Makes every window of the definition and starts loading its page.
    void make_windows();

    bool exists(const std::string& label) override;
    std::optional<bool> visible(const std::string& label) override;
    bool show(const std::string& label) override;
    bool hide(const std::string& label) override;
    bool focus(const std::string& label) override;
    bool unminimize(const std::string& label) override;
    bool minimize(const std::string& label) override;
    bool toggle_maximize(const std::string& label) override;
    bool close(const std::string& label) override;
    bool start_drag(const std::string& label) override;
    std::optional<fw::Rect> monitor_work_area(const std::string& label) override;
    std::optional<fw::Size> outer_size(const std::string& label) override;
    bool set_size(const std::string& label, fw::Size size) override;
    bool set_position(const std::string& label, int x, int y) override;

    std::string open_outside_window(const fw::OutsideWindow& def) override;
    std::optional<fw::Point> outer_position(const std::string& label) override;
    std::optional<bool> has_focus(const std::string& label) override;
    bool set_taskbar_button(const std::string& label, bool shown) override;
    bool centre(const std::string& label) override;
    std::string navigate(const std::string& label, const std::string& url) override;
    bool evaluate(const std::string& label, const std::string& script) override;
    bool evaluate_at(const std::string& label, const std::string& at, const std::string& script,
                     std::function<void(const std::string&)> answer) override;
    bool evaluate_with_answer(const std::string& label, const std::string& script,
                              std::function<void(const std::string& json)> answer) override;
    std::optional<std::string> current_url(const std::string& label) override;
    std::string read_cookies(const std::string& label, std::vector<fw::CookieFacts>& out) override;  // gtk_cookies.cpp
    std::string forget_cookies(std::function<bool(const std::string&)> whose) override;             // gtk_cookies.cpp
    bool on_main_thread() override;

    // Once the main loop has ended: a thread waiting for main-thread work
    // gets the failure answer at once instead of waiting for ever.
    void end_main_work();

    void run_on_main(std::function<void()> fn) override;
    void deliver_event(const std::string& label, const std::string& event, const fw::Json& payload) override;

    void message_dialog(const fw::Json& opts, std::function<void(fw::Json)> done) override;
    void open_dialog(const fw::Json& opts, std::function<void(fw::Json)> done) override;
    void save_dialog(const fw::Json& opts, std::function<void(fw::Json)> done) override;

    std::string open_uri(const std::string& uri) override;
    std::string reveal_file(const std::string& path) override;

    void quit() override;

    // The web view of a window, or null; main thread only (page printing).
    WebKitWebView* web_view(const std::string& label);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace nurvo::gtk
