/*
 * Runs scripts in a labelled window and waits for their answers, and moves such windows off screen
 * and back. An answer travels from the web view's callback through a shared Channel to the waiting
 * thread, which then strips one layer of JSON. park_later repeats park_window from a thread of its
 * own, since it blocks between rounds. The field readers take any JSON value and fall back to a
 * default instead of throwing.
 */
#include "window.h"

#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>

#include "runtime.h"

namespace nurvo::side {

namespace {

using namespace std::chrono_literals;

// One evaluation's answer. The evaluation's callback holds the sender; when
// the web view drops the callback unanswered, the channel closes.
struct Channel {
    std::mutex mutex;
    std::condition_variable wake;
    std::optional<std::string> answer;
    bool closed = false;
};

// Its destructor is the signal that no answer can come any more: it runs when the last copy of the
// callback is gone, and wakes the waiter before the deadline.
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

std::optional<std::string> eval_wait(fw::Platform& p, const std::string& label, const std::string& script, int seconds,
                                     const std::string& at) {
    if (p.on_main_thread()) return std::nullopt;
    auto channel = std::make_shared<Channel>();
    std::shared_ptr<Sender> sender(new Sender{channel});  // no temporary: its end would close the channel
    const bool queued = p.evaluate_at(label, at, script, [sender](const std::string& json) {
        std::lock_guard lock(sender->channel->mutex);
        if (!sender->channel->answer) sender->channel->answer = json;
        sender->channel->wake.notify_all();
    });
    sender.reset();  // from here on only the callback keeps the channel open
    if (!queued) return std::nullopt;

    // A negative wait counts as 0, so only an answer that is already there is returned.
    const auto deadline = clock().now() + std::chrono::seconds(std::max(0, seconds));
    std::unique_lock lock(channel->mutex);
    clock().wait_until(lock, channel->wake, deadline, [&] { return channel->answer.has_value() || channel->closed; });
    if (!channel->answer) return std::nullopt;
    // Parsed without exceptions. The answer "ready" in JSON quotes comes back as the bare word,
    // while {"a":1} or text that is not JSON comes back unchanged.
    Json parsed = Json::parse(*channel->answer, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_string()) return parsed.get<std::string>();
    return *channel->answer;
}

void park_window(fw::App& app, const std::string& label) {
    auto& p = app.platform();
    // A window whose position cannot be read is left where it is. At x = -19999 it is still moved,
    // at -20000 it is not.
    if (auto at = p.outer_position(label); at && at->x >= kOffScreen && at->y >= kOffScreen) park_inline(p, label);
    if (auto focused = p.has_focus(label); focused && *focused && p.exists("main")) p.focus("main");
}

void park_inline(fw::Platform& p, const std::string& label) {
    p.set_taskbar_button(label, false);
    p.set_position(label, kParkAt, kParkAt);
}

void bring_back(fw::Platform& p, const std::string& label) {
    p.set_taskbar_button(label, true);
    p.centre(label);
    p.unminimize(label);
    p.focus(label);
}

// Sleeps before each check, so the first parking comes after 0.3 s and there are about 100 rounds
// at most. keep_parked must be callable; only same_window may be empty.
void park_later(fw::App& app, const std::string& label, const std::function<bool()>& keep_parked,
                const std::function<bool()>& same_window) {
    auto& p = app.platform();
    const auto end = clock().now() + 30s;
    while (clock().now() < end) {
        if (!clock().sleep(300ms)) return;
        if (!p.exists(label) || (same_window && !same_window())) return;
        if (keep_parked()) park_window(app, label);
    }
}

void tell(fw::App& app, const std::string& event, const Json& payload) {
    try {
        app.emit(event, payload);
    } catch (...) {
        // The pages learn the state at their next reading.
    }
}

std::int64_t json_number_field(const Json& value, const std::string& key) {
    if (!value.is_object()) return 0;
    auto it = value.find(key);
    if (it == value.end()) return 0;
    // Unsigned is tested first because is_number_integer is true for it too. 9223372036854775808,
    // one above the signed maximum, gives 0 instead of wrapping to a negative number.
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

} // namespace nurvo::side
