// What the framework core needs of the operating system. One backend
// (gtk/) implements it on GTK 3 + WebKitGTK 4.1; tests use a fake.
// Window calls answer false / nullopt when the window is missing or the
// window system refuses; they never throw.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "types.h"

namespace nurvo::fw {

class Platform {
public:
    virtual ~Platform() = default;

    // Windows, by label ("main", "splash", ...). Sizes and positions are physical pixels.
    virtual bool exists(const std::string& label) = 0;
    virtual std::optional<bool> visible(const std::string& label) = 0;
    virtual bool show(const std::string& label) = 0;
    virtual bool hide(const std::string& label) = 0;
    virtual bool focus(const std::string& label) = 0;
    virtual bool unminimize(const std::string& label) = 0;
    virtual bool minimize(const std::string& label) = 0;
    virtual bool toggle_maximize(const std::string& label) = 0;
    virtual bool close(const std::string& label) = 0;       // asks the window to close (events follow)
    virtual bool start_drag(const std::string& label) = 0;  // the page's own title bar
    virtual std::optional<Rect> monitor_work_area(const std::string& label) = 0;
    virtual std::optional<Size> outer_size(const std::string& label) = 0;
    virtual bool set_size(const std::string& label, Size size) = 0;
    virtual bool set_position(const std::string& label, int x, int y) = 0;

    // Windows for outside pages (WhatsApp Web, PhonePe), driven from plain threads.
    // These calls, and focus, unminimize, set_position and close above, may
    // come from any thread: the backend does the work on the main thread and
    // waits for it. Such a window gets no page API:
    // only its start-up script, and the host's evaluations.
    virtual std::string open_outside_window(const OutsideWindow& def) = 0;  // "" or the error sentence
    virtual std::optional<Point> outer_position(const std::string& label) = 0;
    virtual std::optional<bool> has_focus(const std::string& label) = 0;
    virtual bool set_taskbar_button(const std::string& label, bool shown) = 0;
    virtual bool centre(const std::string& label) = 0;  // on its monitor's work area
    virtual std::string navigate(const std::string& label, const std::string& url) = 0;  // "" or the error
    // Runs a script in the window's page; false when it could not be queued.
    virtual bool evaluate(const std::string& label, const std::string& script) = 0;
    // The same, handing the result's JSON text ("null" for undefined, a throw
    // or a value JSON cannot carry) to answer at most once. A dropped answer
    // (window gone before the script ran) releases the callback unanswered.
    virtual bool evaluate_with_answer(const std::string& label, const std::string& script,
                                      std::function<void(const std::string& json)> answer) = 0;
    // The address the window's web view is on, whatever its page says of itself.
    virtual std::optional<std::string> current_url(const std::string& label) = 0;
    // Every cookie of the window's web view's store, as facts only. Blocks the
    // calling thread (never the main one); "" or the error sentence.
    virtual std::string read_cookies(const std::string& label, std::vector<CookieFacts>& out) = 0;
    // Removes from the web views' one store every cookie of the sites (named by
    // domain) that `whose` picks. Blocks the calling thread (never the main
    // one); "" or the error sentence.
    virtual std::string forget_cookies(std::function<bool(const std::string& site)> whose) = 0;
    // The same, run only while the page shows an address beginning with
    // `at`: what goes into someone's chat goes nowhere else.
    virtual bool evaluate_at(const std::string& label, const std::string& at, const std::string& script,
                             std::function<void(const std::string& json)> answer) = 0;
    // Whether the calling thread is the one the windows' work runs on.
    virtual bool on_main_thread() = 0;

    // Runs fn on the main (GTK) thread; safe to call from any thread.
    virtual void run_on_main(std::function<void()> fn) = 0;

    // Hands a named event to the page of one window (its listeners get {event, payload}).
    virtual void deliver_event(const std::string& label, const std::string& event, const Json& payload) = 0;

    // Native dialogs; done is called once on the main thread.
    // message: {title, message, kind: "info"|"warning"|"error", buttons: "ok"|"okcancel"|"yesno"} -> true/false
    // open: {title, multiple, directory, filters:[{name, extensions:[...]}], defaultPath} -> path, [paths] or null
    // save: {title, filters, defaultPath} -> path or null
    virtual void message_dialog(const Json& opts, std::function<void(Json)> done) = 0;
    virtual void open_dialog(const Json& opts, std::function<void(Json)> done) = 0;
    virtual void save_dialog(const Json& opts, std::function<void(Json)> done) = 0;

    // The system's handlers. Answer an empty string on success, else the error sentence.
    virtual std::string open_uri(const std::string& uri) = 0;      // default browser / mail / phone
    virtual std::string reveal_file(const std::string& path) = 0;  // show a file in its folder

    // Ends the application's main loop (the process then exits or restarts).
    virtual void quit() = 0;
};

} // namespace nurvo::fw
