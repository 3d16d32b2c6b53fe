/*
 * Answers page calls: handle() checks the key, then sends names with a ':' to the command table
 * the constructor fills, and other names to the installed invoke handler. Answers go through the
 * message's resolver, at once or later from a dialog callback or pool task, while a standard
 * exception thrown inside handle()'s dispatch becomes a rejection. The platform pointer arrives
 * after construction through set_platform(); until then platform() throws and emit() drops its
 * event.
 */
#include "app.h"

#include <atomic>
#include <stdexcept>
#include <unordered_map>

#include <sodium.h>

#include "args.h"
#include "http_plugin.h"

namespace nurvo::fw {

namespace {

const char* const kKeyRefused = "This call was refused: it did not carry this run's command key.";
// No page uses the plug-in's own calls: the page asks update_check and update_install.
const char* const kUpdatesElsewhere = "Updates run through the program's own update commands, not this call.";

// Only these two windows hold the program's own pages; an event for any
// other window could carry the lock password ("ph-lock-try") to an outside page.
const char* const kEventWindows[] = {"main", "splash"};

bool key_matches(const std::string& presented, const std::string& expected) {
    // An empty expected key matches nothing, so an App built without one refuses calls instead of
    // accepting an empty key. The sizes must agree first because sodium_memcmp reads the same
    // number of bytes from both buffers.
    if (expected.empty() || presented.size() != expected.size()) return false;
    return sodium_memcmp(presented.data(), expected.data(), expected.size()) == 0;
}

// Throws on a bad name, which handle() turns into the page's rejection, so callers use it before
// they send anything.
std::string event_arg(const CommandMessage& m) {
    std::string event = arg_text(m, "event");
    if (!valid_event_name(event))
        throw ArgumentError("'" + event + "' is not a valid event name: use only letters, digits, '-', '/', ':' and '_'.");
    return event;
}

// For "MailTo:x" the colon is at 6 and the scheme folds to "mailto", which passes. "x" has no
// colon and ":x" has nothing before it, so both are refused.
bool allowed_opener_scheme(const std::string& url) {
    auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string scheme = url.substr(0, colon);
    // std::tolower is undefined for negative values, which a plain char can hold; hence the step
    // through unsigned char.
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

} // namespace

bool valid_event_name(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name) {
        // Spelled out as ranges so the answer does not change with the locale, as isalnum's could.
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == ':' ||
                  c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// Commands are plain function pointers, so the lambdas in the table capture nothing and reach
// state only through the App& they are given.
struct App::Impl {
    using Command = void (*)(App&, CommandMessage&);

    config::Definition definition;
    std::string key;
    // Borrowed, not owned: nothing here deletes it, so whoever sets it must keep it alive while
    // the App uses it.
    Platform* platform = nullptr;
    InvokeHandler invoke;
    WindowEventHandler window_handler;
    SetupHook setup;
    std::atomic<bool> setup_done{false};
    std::atomic<bool> restart{false};
    std::unordered_map<std::string, Command> commands;
    WorkerPool pool;  // last: it is shut down first, while everything above is whole
};

namespace {

// Each acts on the calling window only; a page never names another window.
template <bool (Platform::*Op)(const std::string&)>
void window_op(App& app, CommandMessage& m, const char* done_what) {
    // Op is a template argument, not a captured value, which keeps the calling lambdas convertible
    // to Command. done_what completes the sentence: "closed" gives "This window could not be
    // closed."
    if ((app.platform().*Op)(m.window)) m.resolver.resolve(nullptr);
    else m.resolver.reject("This window could not be " + std::string(done_what) + ".");
}

} // namespace

App::App(config::Definition definition, std::string command_key) : impl_(std::make_shared<Impl>()) {
    impl_->definition = std::move(definition);
    impl_->key = std::move(command_key);

    // An entry here is not enough to make a command callable: handle() also wants a capability
    // under the same name that lists the calling window.
    auto& c = impl_->commands;
    c["event:emit"] = [](App& app, CommandMessage& m) {
        std::string event = event_arg(m);
        // The sender gets its own event back if it is one of the event windows. A payload left out
        // is sent as null.
        app.emit(event, arg_any(m, "payload"));
        m.resolver.resolve(nullptr);
    };
    c["event:emit_to"] = [](App& app, CommandMessage& m) {
        std::string target = arg_text(m, "target");
        std::string event = event_arg(m);
        Json payload = arg_any(m, "payload");
        if (target != "main" && target != "splash") {
            m.resolver.reject("Events can be sent only to the windows \"main\" and \"splash\".");
            return;
        }
        // A permitted target that is not open is skipped and the call still resolves, so success
        // does not prove that a page received the event.
        if (app.platform().exists(target)) app.platform().deliver_event(target, event, payload);
        m.resolver.resolve(nullptr);
    };
    // Listeners live in the page; the host's part is the capability check above.
    c["event:listen"] = [](App&, CommandMessage& m) {
        // The returned name is dropped; the call is made for its exception, which rejects a bad or
        // missing name.
        event_arg(m);
        m.resolver.resolve(nullptr);
    };
    c["event:unlisten"] = [](App&, CommandMessage& m) {
        event_arg(m);
        m.resolver.resolve(nullptr);
    };
    c["window:close"] = [](App& app, CommandMessage& m) { window_op<&Platform::close>(app, m, "closed"); };
    c["window:minimize"] = [](App& app, CommandMessage& m) { window_op<&Platform::minimize>(app, m, "minimised"); };
    c["window:toggle_maximize"] = [](App& app, CommandMessage& m) {
        window_op<&Platform::toggle_maximize>(app, m, "maximised or restored");
    };
    c["window:start_dragging"] = [](App& app, CommandMessage& m) { window_op<&Platform::start_drag>(app, m, "moved"); };
    c["window:show"] = [](App& app, CommandMessage& m) { window_op<&Platform::show>(app, m, "shown"); };
    c["window:hide"] = [](App& app, CommandMessage& m) { window_op<&Platform::hide>(app, m, "hidden"); };
    c["window:set_focus"] = [](App& app, CommandMessage& m) { window_op<&Platform::focus>(app, m, "focused"); };
    c["window:unminimize"] = [](App& app, CommandMessage& m) { window_op<&Platform::unminimize>(app, m, "restored"); };
    c["window:is_visible"] = [](App& app, CommandMessage& m) {
        // The test asks whether the state could be read, not what it is: a hidden window resolves
        // with false and does not reject.
        if (auto v = app.platform().visible(m.window)) m.resolver.resolve(*v);
        else m.resolver.reject("Whether this window is shown could not be read.");
    };
    c["window:label"] = [](App&, CommandMessage& m) { m.resolver.resolve(m.window); };
    c["webview:print"] = [](App&, CommandMessage& m) { m.resolver.reject("Printing is not in this build yet."); };
    c["dialog:message"] = [](App& app, CommandMessage& m) {
        // m ends when handle() returns, so the callback holds its own copy of the resolver for an
        // answer that may come later. Capturing m by reference would leave it dangling.
        Resolver r = m.resolver;
        app.platform().message_dialog(m.args, [r](Json answer) { r.resolve(answer); });
    };
    c["dialog:open"] = [](App& app, CommandMessage& m) {
        Resolver r = m.resolver;
        app.platform().open_dialog(m.args, [r](Json answer) { r.resolve(answer); });
    };
    c["dialog:save"] = [](App& app, CommandMessage& m) {
        Resolver r = m.resolver;
        app.platform().save_dialog(m.args, [r](Json answer) { r.resolve(answer); });
    };
    c["opener:open_url"] = [](App& app, CommandMessage& m) {
        std::string url = arg_text(m, "url");
        if (!allowed_opener_scheme(url)) {
            m.resolver.reject("Only web, mail and phone addresses can be opened outside the program.");
            return;
        }
        // Empty text means success; anything else is the sentence the page is rejected with.
        std::string error = app.platform().open_uri(url);
        if (error.empty()) m.resolver.resolve(nullptr);
        else m.resolver.reject(error);
    };
    c["opener:reveal_item_in_dir"] = [](App& app, CommandMessage& m) {
        std::string error = app.platform().reveal_file(arg_text(m, "path"));
        if (error.empty()) m.resolver.resolve(nullptr);
        else m.resolver.reject(error);
    };
    c["process:restart"] = [](App& app, CommandMessage& m) {
        // Set before quit(), so restart_requested() already answers true when the loop ends.
        app.impl_->restart = true;  // main() starts the program again once the loop has ended
        m.resolver.resolve(nullptr);
        app.platform().quit();
    };
    c["http:fetch"] = [](App& app, CommandMessage& m) {
        // Built here and not in the task, so an exception from a malformed request is still caught
        // by handle().
        http::Request request = http::request_from_message(m);
        Resolver r = m.resolver;
        // The task owns its request and copies of the scope and resolver, and touches neither m
        // nor the App. r is copied, not moved, because it is needed below when the pool refuses
        // the task.
        bool queued = app.pool().post([request = std::move(request), scope = app.definition().http_scope, r] {
            // The catch in handle() does not cover the worker thread, so the task must turn a
            // failed fetch into a rejection itself or the page would get no answer.
            try {
                r.resolve(http::fetch(request, scope));
            } catch (const std::exception& e) {
                r.reject(e.what());
            }
        });
        if (!queued) r.reject("The program is closing; the request was not sent.");
    };
    for (const char* name : {"updater:check", "updater:download", "updater:download_and_install", "updater:install"})
        c[name] = [](App&, CommandMessage& m) { m.resolver.reject(kUpdatesElsewhere); };
}

App::~App() { impl_->pool.shutdown(); }

void App::set_platform(Platform* platform) { impl_->platform = platform; }
void App::set_invoke_handler(InvokeHandler handler) { impl_->invoke = std::move(handler); }
void App::set_window_event_handler(WindowEventHandler handler) { impl_->window_handler = std::move(handler); }
void App::set_setup_hook(SetupHook hook) { impl_->setup = std::move(hook); }

// The order matters: the key comes first, so a caller without it learns nothing about which names
// exist; then the name picks the route, and the window is checked before a body or the handler
// runs.
void App::handle(CommandMessage m) {
    Resolver r = m.resolver;  // a handler may move the message away
    if (!key_matches(m.key, impl_->key)) {
        r.reject(kKeyRefused);
        return;
    }
    // Copied for the same reason as the resolver: the message may have been moved from by the time
    // the rejection below needs the name.
    const std::string name = m.name;
    try {
        // This branch returns in each case, so the invoke handler is never offered a name with a
        // ':' in it. A program command must therefore be named without one.
        if (name.find(':') != std::string::npos) {
            const auto& caps = impl_->definition.capabilities;
            auto grant = caps.find(name);
            auto body = impl_->commands.find(name);
            // Both tables must know the name. A capability without a body, or a body without a
            // capability, is answered as if the command did not exist.
            if (grant == caps.end() || body == impl_->commands.end()) {
                r.reject("There is no command named " + name + ".");
            } else if (!grant->second.contains(m.window)) {
                r.reject(name + " is not allowed in this window.");
            } else {
                body->second(*this, m);
            }
            return;
        }
        if (!impl_->definition.gate_windows.contains(m.window)) {
            r.reject(name + " is not allowed in this window.");
            return;
        }
        // False means the handler did not take the name, and the call is rejected here. After true
        // the handler owes the answer.
        if (!impl_->invoke || !impl_->invoke(*this, m)) r.reject("There is no command named " + name + ".");
    } catch (const std::exception& e) {
        r.reject(e.what());  // ignored when the body had already answered
    }
}

void App::window_event(const std::string& label, WindowEvent event) {
    if (impl_->window_handler) impl_->window_handler(*this, label, event);
}

void App::run_setup_hook() {
    // exchange() returns the old value, so only the first call sees false and goes on. The flag is
    // set before the hook runs, so a hook that calls back in here does not start again, and one
    // that throws is not retried.
    if (impl_->setup_done.exchange(true)) return;
    if (impl_->setup) impl_->setup(*this);
}

Platform& App::platform() {
    // Thrown from a command body, this reaches the page as a rejection through handle().
    if (!impl_->platform) throw std::logic_error("The window system is not ready.");
    return *impl_->platform;
}

const config::Definition& App::definition() const { return impl_->definition; }
const std::string& App::command_key() const { return impl_->key; }
WorkerPool& App::pool() { return impl_->pool; }
bool App::restart_requested() const { return impl_->restart.load(); }

void App::emit(const std::string& event, const Json& payload) {
    // Tested directly because platform() would throw: an event sent before the windows exist is
    // dropped, not an error.
    if (!impl_->platform) return;
    for (const char* label : kEventWindows)
        if (impl_->platform->exists(label)) impl_->platform->deliver_event(label, event, payload);
}

} // namespace nurvo::fw
