// The framework core: one application object that owns the command key,
// checks every page call, answers framework and plug-in commands under the
// capability table, hands the rest to the program's gate, routes events and
// runs tasks on a worker pool. It knows nothing of GTK: see platform.h.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "../config/definition.h"
#include "platform.h"
#include "types.h"
#include "worker_pool.h"

namespace nurvo::fw {

// Event names use only letters, digits, '-', '/', ':' and '_'.
bool valid_event_name(const std::string& name);

enum class WindowEvent { CloseRequested, Destroyed, Other };

class App {
public:
    // Answers true when it took the name (and settles the resolver itself, now or later).
    using InvokeHandler = std::function<bool(App&, CommandMessage&)>;
    using WindowEventHandler = std::function<void(App&, const std::string& label, WindowEvent)>;
    using SetupHook = std::function<void(App&)>;

    App(config::Definition definition, std::string command_key);
    ~App();  // runs the queued tasks and joins the pool while the rest is still whole
    // Tasks hold a reference to the one App; it is not copied.
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    void set_platform(Platform* platform);
    void set_invoke_handler(InvokeHandler handler);
    void set_window_event_handler(WindowEventHandler handler);
    void set_setup_hook(SetupHook hook);

    // Called by the backend, on the main thread.
    void handle(CommandMessage message);                 // one page call
    void window_event(const std::string& label, WindowEvent event);
    void run_setup_hook();                               // once, after the configured windows exist

    // For command bodies and plug-ins.
    Platform& platform();
    const config::Definition& definition() const;
    const std::string& command_key() const;
    WorkerPool& pool();
    // Sends a named event to the pages of "main" and "splash" only.
    void emit(const std::string& event, const Json& payload);

    // Set by process:restart just before the loop is asked to end; main()
    // then starts the program again.
    bool restart_requested() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

} // namespace nurvo::fw
