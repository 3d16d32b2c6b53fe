#include "commands.h"

#include <array>
#include <cctype>
#include <string_view>
#include <vector>

#include "export_commands.h"
#include "framework/args.h"
#include "print/print_commands.h"
#include "ocr_command.h"
#include "phonepe/commands.h"
#include "startup.h"
#include "update_commands.h"
#include "vouchers.h"
#include "whatsapp/commands.h"

namespace nurvo::host {

using fw::App;
using fw::CommandMessage;

namespace {

enum class Runs { OnTheSpot, Task };

// A body reads its own arguments (a bad one throws fw::ArgumentError before
// any work) and settles the resolver.
using Body = void (*)(App&, CommandMessage&);

struct Command {
    std::string_view name;
    Runs runs;
    Body body;
};

// ---- The desktop host's own bodies ----

void app_ready(App& app, CommandMessage& m) {
    auto& p = app.platform();
    // Each step on its own: a failed one does not stop the next.
    if (p.exists("main")) {
        p.show("main");
        p.unminimize("main");
        p.focus("main");
    }
    // Its destruction reaches on_window_event, which finds "main" shown.
    if (p.exists("splash")) p.close("splash");
    update_up();
    m.resolver.resolve(nullptr);
}

void splash_hold(App& app, CommandMessage& m) {
    splash_held().exchange(true);
    // The lock's password is asked there next: the launch window takes the
    // keyboard, so the first code typed reaches its box.
    auto& p = app.platform();
    if (p.exists("splash")) p.focus("splash");
    // The launch window is asking the lock's question: this program is up.
    update_up();
    m.resolver.resolve(nullptr);
}

void open_external(App& app, CommandMessage& m) {
    std::string url = fw::arg_text(m, "url");
    std::string scheme = url.substr(0, url.find(':'));
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (url.find(':') == std::string::npos || (scheme != "http" && scheme != "https")) {
        m.resolver.reject("Only web addresses (http or https) can be opened outside the program.");
        return;
    }
    std::string error = app.platform().open_uri(url);  // the address goes unchanged
    if (error.empty()) m.resolver.resolve(nullptr);
    else m.resolver.reject(error);
}

// The one table of the program's commands; a later body replaces its row.
constexpr std::array<Command, 34> kCommands = {{
    {"app_ready", Runs::OnTheSpot, app_ready},
    {"splash_hold", Runs::OnTheSpot, splash_hold},
    {"open_external", Runs::OnTheSpot, open_external},
    {"print_raw", Runs::Task, print::print_raw},
    {"print_page", Runs::OnTheSpot, print::print_page},
    {"print_temp_pdf_path", Runs::OnTheSpot, print::print_temp_pdf_path},
    {"print_read_pdf", Runs::OnTheSpot, print::print_read_pdf},
    {"print_remove_pdf", Runs::OnTheSpot, print::print_remove_pdf},
    {"print_pdf_path", Runs::Task, print::print_pdf_path},
    {"printers_list", Runs::Task, print::printers_list},
    {"ocr_read", Runs::Task, ocr_read},
    {"save_export", Runs::Task, save_export},
    {"reveal_saved", Runs::OnTheSpot, reveal_saved},
    {"update_check", Runs::Task, update_check},
    {"update_install", Runs::Task, update_install},
    {"update_stop", Runs::OnTheSpot, update_stop},
    {"update_put_back", Runs::OnTheSpot, update_put_back},
    {"open_vouchers", Runs::Task, open_vouchers},
    {"vouchers_shown", Runs::OnTheSpot, vouchers_shown},
    {"whatsapp_connect", Runs::Task, whatsapp::whatsapp_connect},
    {"whatsapp_status", Runs::OnTheSpot, whatsapp::whatsapp_status},
    {"whatsapp_show", Runs::Task, whatsapp::whatsapp_show},
    {"whatsapp_hide", Runs::Task, whatsapp::whatsapp_hide},
    {"whatsapp_close", Runs::Task, whatsapp::whatsapp_close},
    {"whatsapp_send", Runs::Task, whatsapp::whatsapp_send},
    {"whatsapp_press", Runs::Task, whatsapp::whatsapp_press},
    {"phonepe_connect", Runs::Task, phonepe::phonepe_connect},
    {"phonepe_open", Runs::OnTheSpot, phonepe::phonepe_open},
    {"phonepe_parked", Runs::OnTheSpot, phonepe::phonepe_parked},
    {"phonepe_show", Runs::Task, phonepe::phonepe_show},
    {"phonepe_hide", Runs::Task, phonepe::phonepe_hide},
    {"phonepe_close", Runs::Task, phonepe::phonepe_close},
    {"phonepe_session", Runs::Task, phonepe::phonepe_session},
    {"phonepe_forget", Runs::Task, phonepe::phonepe_forget},
}};

constexpr std::size_t kLongest = 19;

// The names grouped by length, so a lookup compares only names of the same size.
const std::array<std::vector<const Command*>, kLongest + 1>& by_length() {
    static const auto table = [] {
        std::array<std::vector<const Command*>, kLongest + 1> t;
        for (const auto& c : kCommands) t[c.name.size()].push_back(&c);
        return t;
    }();
    return table;
}

const Command* find(const std::string& name) {
    if (name.size() > kLongest) return nullptr;
    for (const Command* c : by_length()[name.size()])
        if (c->name == name) return c;  // exact bytes: case matters, nothing trimmed
    return nullptr;
}

void run_body(const Command& command, App& app, CommandMessage& m) {
    try {
        command.body(app, m);
    } catch (const std::exception& e) {
        m.resolver.reject(e.what());  // an argument error, or the body's own failure
    }
}

} // namespace

bool invoke_handler(App& app, CommandMessage& message) {
    const Command* command = find(message.name);
    if (!command) return false;
    if (command->runs == Runs::OnTheSpot) {
        run_body(*command, app, message);
        return true;
    }
    fw::Resolver resolver = message.resolver;
    bool queued = app.pool().post([&app, command, m = std::move(message)]() mutable { run_body(*command, app, m); });
    if (!queued) resolver.reject("The program is closing; " + std::string(command->name) + " did not run.");
    return true;
}

} // namespace nurvo::host
