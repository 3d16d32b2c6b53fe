// A window system in memory that records what the core asked of it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/platform.h"

namespace nurvo::test {

// State of one window as the fake keeps it. The two readable flags let a test make visible() or
// outer_position() answer nothing while the window still exists, which callers must tell apart
// from false or from a position of zero.
struct FakeWindow {
    bool visible = false;
    bool minimized = false;
    bool visibility_readable = true;
    fw::Point position{};
    bool position_readable = true;
    bool focused = false;
    bool taskbar_button = true;
    std::string url;
};

// The page in an outside window: answers a script's evaluation with its
// result's JSON text, or nothing for a script that never finishes.
using FakePage = std::function<std::optional<std::string>(const std::string& label, const std::string& script)>;

struct Delivered {
    std::string window, event;
    fw::Json payload;
};

// Tests set the answer fields, run the core, then read the records. Those fields are public and
// unguarded; when a test has threads of its own, the _so_far methods and window() give copies
// taken under the lock. Window state and main-thread work have separate locks, so posting a job
// does not wait for a window call.
class FakePlatform : public fw::Platform {
public:
    std::map<std::string, FakeWindow> windows;
    std::vector<std::string> calls;  // "show main", "close splash", ...
    std::vector<Delivered> delivered;
    std::vector<std::string> opened;  // open_uri and reveal_file arguments
    std::string opener_error;         // what open_uri / reveal_file answer
    fw::Json dialog_answer;
    std::vector<fw::Json> dialog_opts;
    std::optional<fw::Rect> work_area;
    std::optional<fw::Size> outer;
    bool quit_called = false;
    std::vector<fw::OutsideWindow> outside;  // open_outside_window's definitions
    std::string outside_error;               // what open_outside_window answers
    FakePage page;                           // evaluations of outside windows
    std::vector<std::string> evaluated;      // every script evaluated, in order
    // While this is empty, on_main_thread() answers false on every thread.
    std::optional<std::thread::id> main_thread;
    std::vector<std::function<void(const std::string&)>> unanswered;
    int scripts_refused = 0;                 // the next so many evaluations cannot be queued
    std::vector<fw::CookieFacts> cookies;    // what read_cookies finds
    std::string cookies_error;               // or the failure it answers

    // Puts a window in place without recording a call; one with the same label is replaced and
    // loses its state.
    void add(const std::string& label, bool visible) {
        std::lock_guard lock(state_);
        FakeWindow w;
        w.visible = visible;
        windows[label] = w;
    }

    bool exists(const std::string& l) override {
        std::lock_guard lock(state_);
        return windows.contains(l);
    }
    // Nothing is answered both for an unknown label and for a window whose visibility is marked
    // unreadable.
    std::optional<bool> visible(const std::string& l) override {
        auto it = windows.find(l);
        if (it == windows.end() || !it->second.visibility_readable) return std::nullopt;
        return it->second.visible;
    }
    bool show(const std::string& l) override { return act("show", l, [](FakeWindow& w) { w.visible = true; }); }
    bool hide(const std::string& l) override { return act("hide", l, [](FakeWindow& w) { w.visible = false; }); }
    // Focus moves as a whole: every other window loses it first, so at most one has it. An unknown
    // label therefore leaves none focused, and the call answers false.
    bool focus(const std::string& l) override {
        std::lock_guard lock(state_);
        for (auto& [label, w] : windows) w.focused = label == l;
        return act("focus", l, [](FakeWindow&) {});
    }
    bool unminimize(const std::string& l) override {
        std::lock_guard lock(state_);
        return act("unminimize", l, [](FakeWindow& w) { w.minimized = false; });
    }
    bool minimize(const std::string& l) override { return act("minimize", l, [](FakeWindow& w) { w.minimized = true; }); }
    bool toggle_maximize(const std::string& l) override { return act("toggle_maximize", l, [](FakeWindow&) {}); }
    bool start_drag(const std::string& l) override { return act("start_drag", l, [](FakeWindow&) {}); }
    bool close(const std::string& l) override {
        std::lock_guard lock(state_);
        // Recorded before the erase, because act() has to find the window to report that it was
        // there.
        bool ok = act("close", l, [](FakeWindow&) {});
        windows.erase(l);
        return ok;
    }
    std::optional<fw::Rect> monitor_work_area(const std::string& l) override { return exists(l) ? work_area : std::nullopt; }
    std::optional<fw::Size> outer_size(const std::string& l) override { return exists(l) ? outer : std::nullopt; }
    // Only the request is recorded: no size is kept, outer_size() still answers what the test set,
    // and an unknown label also answers true.
    bool set_size(const std::string& l, fw::Size s) override {
        calls.push_back("set_size " + l + " " + std::to_string(s.width) + "x" + std::to_string(s.height));
        return true;
    }
    bool set_position(const std::string& l, int x, int y) override {
        std::lock_guard lock(state_);
        calls.push_back("set_position " + l + " " + std::to_string(x) + "," + std::to_string(y));
        if (auto it = windows.find(l); it != windows.end()) it->second.position = {x, y};
        return true;
    }

    // An empty string means success. The definition is stored before the error is checked, so a
    // failed attempt shows in outside but leaves neither a window nor an "open" entry in calls.
    // Opening a label that exists replaces that window.
    std::string open_outside_window(const fw::OutsideWindow& def) override {
        std::lock_guard lock(state_);
        outside.push_back(def);
        if (!outside_error.empty()) return outside_error;
        FakeWindow w;
        w.visible = true;
        w.position = def.centred ? fw::Point{400, 150} : def.position;  // as centre() puts it
        w.taskbar_button = def.taskbar_button;
        w.url = def.url;
        windows[def.label] = w;
        calls.push_back("open " + def.label);
        return "";
    }
    std::optional<fw::Point> outer_position(const std::string& l) override {
        std::lock_guard lock(state_);
        auto it = windows.find(l);
        if (it == windows.end() || !it->second.position_readable) return std::nullopt;
        return it->second.position;
    }
    std::optional<bool> has_focus(const std::string& l) override {
        std::lock_guard lock(state_);
        auto it = windows.find(l);
        if (it == windows.end()) return std::nullopt;
        return it->second.focused;
    }
    bool set_taskbar_button(const std::string& l, bool shown) override {
        std::lock_guard lock(state_);
        return act(shown ? "taskbar_on" : "taskbar_off", l, [shown](FakeWindow& w) { w.taskbar_button = shown; });
    }
    bool centre(const std::string& l) override {
        std::lock_guard lock(state_);
        return act("centre", l, [](FakeWindow& w) { w.position = {400, 150}; });
    }
    // The address changes at once, with no loading in between, so the next evaluate_at() is
    // compared with the new one.
    std::string navigate(const std::string& l, const std::string& url) override {
        std::lock_guard lock(state_);
        if (!act("navigate", l, [&](FakeWindow& w) { w.url = url; })) return "no window";
        return "";
    }
    bool evaluate(const std::string& l, const std::string& script) override {
        return evaluate_with_answer(l, script, nullptr);
    }
    bool evaluate_with_answer(const std::string& l, const std::string& script,
                              std::function<void(const std::string&)> answer) override {
        return evaluate_at(l, "", script, std::move(answer));
    }
    bool evaluate_at(const std::string& l, const std::string& at, const std::string& script,
                     std::function<void(const std::string&)> answer) override {
        // Copied under the lock and called after it is released, so a slow page does not hold up
        // other threads that use the fake.
        FakePage responder;
        {
            std::lock_guard lock(state_);
            if (!windows.contains(l)) return false;
            if (scripts_refused > 0) {
                --scripts_refused;
                return false;
            }
            if (!windows[l].url.starts_with(at)) return true;  // queued, never run: the answer is dropped
            evaluated.push_back(script);
            responder = page;
        }
        // Without a page every script answers the JSON text null. The callback runs on the calling
        // thread before this method returns.
        std::optional<std::string> result = responder ? responder(l, script) : std::optional<std::string>("null");
        if (result && answer) answer(*result);
        if (!result && answer) {
            std::lock_guard lock(state_);
            unanswered.push_back(std::move(answer));  // a script that never ends keeps its callback
        }
        return true;
    }
    std::optional<std::string> current_url(const std::string& l) override {
        std::lock_guard lock(state_);
        auto it = windows.find(l);
        if (it == windows.end()) return std::nullopt;
        return it->second.url;
    }
    // On failure out is left as it was; on success its old contents are replaced. The window is
    // not looked up, so any label gets the same cookies.
    std::string read_cookies(const std::string& l, std::vector<fw::CookieFacts>& out) override {
        std::lock_guard lock(state_);
        calls.push_back("read_cookies " + l);
        if (!cookies_error.empty()) return cookies_error;
        out = cookies;
        return "";
    }
    // Asks whose about each cookie and records the matching domains in list order: matches on
    // a.example and b.example give "forget_cookies a.example b.example", no match gives
    // "forget_cookies" alone. The list itself is kept, so a later read_cookies() still finds them.
    std::string forget_cookies(std::function<bool(const std::string&)> whose) override {
        std::lock_guard lock(state_);
        std::string gone;
        for (const auto& c : cookies)
            if (whose(c.domain)) gone += " " + c.domain;
        calls.push_back("forget_cookies" + gone);
        return "";
    }
    bool on_main_thread() override { return main_thread && *main_thread == std::this_thread::get_id(); }

    // Thread-safe reads for tests whose threads drive the fake.
    std::vector<std::string> calls_so_far() {
        std::lock_guard lock(state_);
        return calls;
    }
    std::vector<std::string> evaluated_so_far() {
        std::lock_guard lock(state_);
        return evaluated;
    }
    std::optional<FakeWindow> window(const std::string& l) {
        std::lock_guard lock(state_);
        auto it = windows.find(l);
        if (it == windows.end()) return std::nullopt;
        return it->second;
    }
    // Makes a window vanish without a "close" entry, as if it had gone by itself.
    void remove(const std::string& l) {
        std::lock_guard lock(state_);
        windows.erase(l);
    }

    // Work for the main thread waits here until the test runs it with pump().
    void run_on_main(std::function<void()> fn) override {
        // Notified under the lock: the waiting test may destroy this fake as soon as it wakes.
        std::lock_guard lock(mutex_);
        queued_.push_back(std::move(fn));
        posted_.notify_all();
    }
    // Checks the queue before it waits, so work posted earlier is not missed. Answers false when
    // the limit passes with nothing queued, and leaves the work in place for pump().
    bool wait_for_posted(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        return posted_.wait_for(lock, limit, [this] { return !queued_.empty(); });
    }
    std::size_t queued() {
        std::lock_guard lock(mutex_);
        return queued_.size();
    }
    // Runs the queued jobs in order on the calling thread. They are swapped out first and run
    // without the lock, so a job may call run_on_main() itself; what it posts waits for the next
    // pump.
    void pump() {
        std::deque<std::function<void()>> jobs;
        {
            std::lock_guard lock(mutex_);
            jobs.swap(queued_);
        }
        for (auto& job : jobs) job();
    }

    // Records the event whether or not a window with that label exists.
    void deliver_event(const std::string& l, const std::string& e, const fw::Json& p) override {
        std::lock_guard lock(state_);
        delivered.push_back({l, e, p});
    }
    std::vector<Delivered> delivered_so_far() {
        std::lock_guard lock(state_);
        return delivered;
    }
    void message_dialog(const fw::Json& o, std::function<void(fw::Json)> done) override { dialog(o, std::move(done)); }
    void open_dialog(const fw::Json& o, std::function<void(fw::Json)> done) override { dialog(o, std::move(done)); }
    void save_dialog(const fw::Json& o, std::function<void(fw::Json)> done) override { dialog(o, std::move(done)); }
    std::string open_uri(const std::string& uri) override {
        opened.push_back(uri);
        return opener_error;
    }
    std::string reveal_file(const std::string& path) override {
        opened.push_back(path);
        return opener_error;
    }
    void quit() override { quit_called = true; }

private:
    // Records the call before looking for the window, so an attempt on a missing one still appears
    // in calls, as "hide main" would, though the answer is false and change does not run. It takes
    // no lock itself.
    template <class F>
    bool act(const char* what, const std::string& l, F change) {
        calls.push_back(std::string(what) + " " + l);
        auto it = windows.find(l);
        if (it == windows.end()) return false;
        change(it->second);
        return true;
    }
    // Shared by the three kinds of box, so dialog_opts does not tell which was asked for. The
    // answer is given before the call returns; no box stays open.
    void dialog(const fw::Json& o, std::function<void(fw::Json)> done) {
        dialog_opts.push_back(o);
        done(dialog_answer);
    }

    // Recursive, so that code run while it is held, such as whose in forget_cookies(), can call
    // back into the fake on the same thread.
    std::recursive_mutex state_;  // windows, calls and events, for tests with threads
    // Guards only queued_, and posted_ waits on it.
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> queued_;
};

} // namespace nurvo::test
