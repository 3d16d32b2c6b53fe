/*
 * Carries calls to the WhatsApp page and brings its answers back as JSON. page_state builds on
 * eval_wait, which blocks the calling thread until the callback answers, is dropped, or time runs
 * out. The field readers then pick values out of that state with a default for anything missing or
 * of another type. Parking and bringing back also keep the shared parked flag in step with the
 * window.
 */
#include "page.h"

#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>

#include "runtime.h"
#include "state.h"

extern "C" const char nurvo_wa_page_js[];

namespace nurvo::whatsapp {

namespace {

// One evaluation's answer. The evaluation's callback holds the sender; when
// the web view drops the callback unanswered, the channel closes.
struct Channel {
    std::mutex mutex;
    std::condition_variable wake;
    std::optional<std::string> answer;
    bool closed = false;
};

// Shared by the callback's copies, so it is destroyed with the last of them. That closes the
// channel and ends the wait early when no answer can follow.
struct Sender {
    std::shared_ptr<Channel> channel;
    ~Sender() {
        std::lock_guard lock(channel->mutex);
        channel->closed = true;
        channel->wake.notify_all();
    }
};

constexpr int kParkAt = -32000;
constexpr int kOffScreen = -19999;  // x or y below this already counts as parked

} // namespace

// The script text is copied into a string once, at the first call, and callers share that one
// object.
const std::string& page_script() {
    static const std::string script = nurvo_wa_page_js;
    return script;
}

std::optional<std::string> eval_wait(fw::Platform& p, const std::string& label, const std::string& script, int seconds,
                                     const std::string& at) {
    if (p.on_main_thread()) return std::nullopt;
    auto channel = std::make_shared<Channel>();
    std::shared_ptr<Sender> sender(new Sender{channel});  // no temporary: its end would close the channel
    const bool queued = p.evaluate_at(label, at, script, [sender](const std::string& json) {
        std::lock_guard lock(sender->channel->mutex);
        // The first answer stands; a repeated callback cannot replace it.
        if (!sender->channel->answer) sender->channel->answer = json;
        sender->channel->wake.notify_all();
    });
    sender.reset();  // from here on only the callback keeps the channel open
    if (!queued) return std::nullopt;

    const auto deadline = clock().now() + std::chrono::seconds(std::max(0, seconds));
    std::unique_lock lock(channel->mutex);
    // The lambda may refer to channel by reference because the wait ends before this function
    // returns. An answer that arrived wins over closed, since only the answer is looked at
    // afterwards.
    clock().wait_until(lock, channel->wake, deadline, [&] { return channel->answer.has_value() || channel->closed; });
    if (!channel->answer) return std::nullopt;
    Json parsed = Json::parse(*channel->answer, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_string()) return parsed.get<std::string>();
    return *channel->answer;
}

void park_window(fw::App& app, const std::string& label) {
    auto& p = app.platform();
    // Both coordinates must be on the near side of the limit: (-32000, 100) counts as parked
    // already and is not moved again. The focus step below runs in either case.
    if (auto at = p.outer_position(label); at && at->x >= kOffScreen && at->y >= kOffScreen) {
        p.set_taskbar_button(label, false);
        p.set_position(label, kParkAt, kParkAt);
    }
    if (auto focused = p.has_focus(label); focused && *focused && p.exists("main")) p.focus("main");
}

std::int64_t json_number_field(const Json& value, const std::string& key) {
    if (!value.is_object()) return 0;
    auto it = value.find(key);
    if (it == value.end()) return 0;
    // Must come before the is_number_integer test, which unsigned numbers pass as well; values
    // beyond the signed range end as 0 here.
    if (it->is_number_unsigned()) {
        auto n = it->get<std::uint64_t>();
        return n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? 0 : static_cast<std::int64_t>(n);
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    return 0;  // a fraction (3.5, and 5.0 as the page may write it), a text, a boolean, null
}

std::string json_string_field(const Json& value, const std::string& key) {
    if (!value.is_object()) return "";
    auto it = value.find(key);
    return it != value.end() && it->is_string() ? it->get<std::string>() : "";
}

bool json_true_field(const Json& value, const std::string& key) {
    if (!value.is_object()) return false;
    auto it = value.find(key);
    return it != value.end() && it->is_boolean() && it->get<bool>();
}

// The result brings its own quotes, so callers must not add any: a"b becomes "a\"b". On bad UTF-8
// the '' keeps the surrounding call valid script, with an empty text.
std::string js_quote(const std::string& text) {
    try {
        return Json(text).dump();  // strict: text that is not UTF-8 throws
    } catch (const Json::exception&) {
        return "''";
    }
}

bool answer_is_caption(const std::optional<Json>& page_state) {
    return page_state && json_number_field(*page_state, "caption") > 0;
}

// Parses a second time, because state() answers JSON text inside a JSON string and eval_wait has
// removed only the outer layer. A page without window.__nvWa yet reports login 'starting' instead
// of failing.
std::optional<Json> page_state(fw::Platform& p) {
    auto answer = eval_wait(p, kLabel, "window.__nvWa ? window.__nvWa.state() : JSON.stringify({ ok: true, login: 'starting' })", 4);
    if (!answer) return std::nullopt;
    Json parsed = Json::parse(*answer, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

// Unlike park_window, it moves the window whatever its position, leaves the focus alone and
// records the change in the state.
bool whatsapp_park(fw::Platform& p) {
    p.set_taskbar_button(kLabel, false);
    p.set_position(kLabel, kParkAt, kParkAt);
    return state().parked.exchange(true);
}

bool unpark_window(fw::Platform& p) {
    p.set_taskbar_button(kLabel, true);
    p.centre(kLabel);
    p.unminimize(kLabel);
    p.focus(kLabel);
    return state().parked.exchange(false);
}

void emit_state(fw::App& app, const Json& value) {
    try {
        app.emit("whatsapp-state", value);
    } catch (...) {
        // Nobody to tell: the pages learn the state at their next reading.
    }
}

} // namespace nurvo::whatsapp
