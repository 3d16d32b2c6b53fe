// A window system in memory that records what the core asked of it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "framework/platform.h"

namespace nurvo::test {

struct FakeWindow {
    bool visible = false;
    bool minimized = false;
    bool visibility_readable = true;
};

struct Delivered {
    std::string window, event;
    fw::Json payload;
};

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

    void add(const std::string& label, bool visible) { windows[label] = FakeWindow{visible, false, true}; }

    bool exists(const std::string& l) override { return windows.contains(l); }
    std::optional<bool> visible(const std::string& l) override {
        auto it = windows.find(l);
        if (it == windows.end() || !it->second.visibility_readable) return std::nullopt;
        return it->second.visible;
    }
    bool show(const std::string& l) override { return act("show", l, [](FakeWindow& w) { w.visible = true; }); }
    bool hide(const std::string& l) override { return act("hide", l, [](FakeWindow& w) { w.visible = false; }); }
    bool focus(const std::string& l) override { return act("focus", l, [](FakeWindow&) {}); }
    bool unminimize(const std::string& l) override { return act("unminimize", l, [](FakeWindow& w) { w.minimized = false; }); }
    bool minimize(const std::string& l) override { return act("minimize", l, [](FakeWindow& w) { w.minimized = true; }); }
    bool toggle_maximize(const std::string& l) override { return act("toggle_maximize", l, [](FakeWindow&) {}); }
    bool start_drag(const std::string& l) override { return act("start_drag", l, [](FakeWindow&) {}); }
    bool close(const std::string& l) override {
        bool ok = act("close", l, [](FakeWindow&) {});
        windows.erase(l);
        return ok;
    }
    std::optional<fw::Rect> monitor_work_area(const std::string& l) override { return exists(l) ? work_area : std::nullopt; }
    std::optional<fw::Size> outer_size(const std::string& l) override { return exists(l) ? outer : std::nullopt; }
    bool set_size(const std::string& l, fw::Size s) override {
        calls.push_back("set_size " + l + " " + std::to_string(s.width) + "x" + std::to_string(s.height));
        return true;
    }
    bool set_position(const std::string& l, int x, int y) override {
        calls.push_back("set_position " + l + " " + std::to_string(x) + "," + std::to_string(y));
        return true;
    }

    // Work for the main thread waits here until the test runs it with pump().
    void run_on_main(std::function<void()> fn) override {
        // Notified under the lock: the waiting test may destroy this fake as soon as it wakes.
        std::lock_guard lock(mutex_);
        queued_.push_back(std::move(fn));
        posted_.notify_all();
    }
    bool wait_for_posted(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        return posted_.wait_for(lock, limit, [this] { return !queued_.empty(); });
    }
    std::size_t queued() {
        std::lock_guard lock(mutex_);
        return queued_.size();
    }
    void pump() {
        std::deque<std::function<void()>> jobs;
        {
            std::lock_guard lock(mutex_);
            jobs.swap(queued_);
        }
        for (auto& job : jobs) job();
    }

    void deliver_event(const std::string& l, const std::string& e, const fw::Json& p) override {
        delivered.push_back({l, e, p});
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
    template <class F>
    bool act(const char* what, const std::string& l, F change) {
        calls.push_back(std::string(what) + " " + l);
        auto it = windows.find(l);
        if (it == windows.end()) return false;
        change(it->second);
        return true;
    }
    void dialog(const fw::Json& o, std::function<void(fw::Json)> done) {
        dialog_opts.push_back(o);
        done(dialog_answer);
    }

    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> queued_;
};

} // namespace nurvo::test
