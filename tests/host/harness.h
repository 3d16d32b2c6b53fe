// An App wired to the program's gate and a fake window system, and a way to
// call it as a page would and wait for the answer.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <optional>

#include "config/definition.h"
#include "fake_platform.h"
#include "framework/app.h"
#include "main/commands.h"
#include "main/startup.h"

namespace nurvo::test {

struct Outcome {
    bool settled = false;
    bool ok = false;
    fw::Json value;  // the answer, or the sentence when !ok
    std::string error() const { return !ok && value.is_string() ? value.get<std::string>() : std::string(); }
};

struct Call {
    std::string name;
    fw::Json args = fw::Json::object();
    std::string window = "main";
    std::optional<std::string> key{};  // default: the run's key
    bool raw = false;
    fw::Bytes bytes{};
};

class Harness {
public:
    FakePlatform fake;  // before app: the app (and its pool) goes first
    std::unique_ptr<fw::App> app;

    explicit Harness(config::Definition definition = config::build_context()) {
        app = std::make_unique<fw::App>(std::move(definition), fw_key());
        app->set_platform(&fake);
        app->set_invoke_handler(host::invoke_handler);
        app->set_window_event_handler(host::on_window_event);
        fake.add("main", false);
        fake.add("splash", true);
    }

    static std::string fw_key() { return "0123456789abcdefghij"; }

    Outcome call(const Call& c) {
        auto promise = std::make_shared<std::promise<Outcome>>();
        auto future = promise->get_future();
        fw::CommandMessage m;
        m.name = c.name;
        m.key = c.key.value_or(app->command_key());
        m.window = c.window;
        m.args = c.args;
        m.raw = c.raw;
        m.bytes = c.bytes;
        m.resolver = fw::Resolver([promise](bool ok, const fw::Json& v) { promise->set_value({true, ok, v}); });
        app->handle(std::move(m));
        // Task commands settle from the pool; a call that never settles shows as settled == false.
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return {};
        return future.get();
    }
    Outcome call(const std::string& name, fw::Json args = fw::Json::object(), const std::string& window = "main") {
        return call(Call{name, std::move(args), window});
    }
};

} // namespace nurvo::test
