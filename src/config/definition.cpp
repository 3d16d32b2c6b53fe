#include "definition.h"

#include <cctype>
#include <cstdlib>
#include <stdexcept>

#include "framework/http_plugin.h"

#ifndef NURVO_SERVER_URL_DEFAULT
#define NURVO_SERVER_URL_DEFAULT "http://127.0.0.1:47615"
#endif
#ifndef NURVO_WHATSAPP_URL_DEFAULT
#define NURVO_WHATSAPP_URL_DEFAULT "https://web.whatsapp.com/"
#endif
#ifndef NURVO_STOREFRONT_URL_DEFAULT
#define NURVO_STOREFRONT_URL_DEFAULT ""
#endif
#ifndef NURVO_PHONEPE_URL_DEFAULT
#define NURVO_PHONEPE_URL_DEFAULT "https://business.phonepe.com/dashboard/transactions/live"
#endif
#ifndef NURVO_PHONEPE_DOMAIN_DEFAULT
#define NURVO_PHONEPE_DOMAIN_DEFAULT "phonepe.com"
#endif
#ifndef NURVO_VOUCHER_LIVE_DEFAULT
#define NURVO_VOUCHER_LIVE_DEFAULT ""
#endif
#ifndef NURVO_VOUCHER_TEST_DEFAULT
#define NURVO_VOUCHER_TEST_DEFAULT ""
#endif
#ifndef NURVO_VOUCHER_PICTURES
#define NURVO_VOUCHER_PICTURES ""
#endif
#ifndef NURVO_UPDATE_PUBKEY
#define NURVO_UPDATE_PUBKEY ""
#endif
#ifndef NURVO_RIDER_APP_URL
#define NURVO_RIDER_APP_URL ""
#endif

namespace nurvo::config {

namespace {

// The scope and the update feed are built from this address, so it must be
// exactly scheme://host[:port]: a path or a stray slash would widen or break them.
std::string server_url() {
    const char* env = std::getenv("NURVO_SERVER_URL");
    std::string url = env && *env ? env : NURVO_SERVER_URL_DEFAULT;
    while (url.ends_with("/")) url.pop_back();
    auto parsed = fw::http::parse_url(url);
    bool bare = parsed && url.find('/', url.find("://") + 3) == std::string::npos &&
                url.find_first_of("?#") == std::string::npos;
    if (!bare) throw std::runtime_error("The server address \"" + url + "\" is not of the form http(s)://host[:port].");
    return url;
}

// The chat address is this root followed by "send?phone=…", so it must be
// a web address that ends in "/".
std::string whatsapp_url() {
    const char* env = std::getenv("NURVO_WHATSAPP_URL");
    std::string url = env && *env ? env : NURVO_WHATSAPP_URL_DEFAULT;
    if (!url.ends_with("/")) url += "/";
    auto parsed = fw::http::parse_url(url);
    if (!parsed || url.find_first_of("?#") != std::string::npos)
        throw std::runtime_error("The WhatsApp address \"" + url + "\" is not of the form http(s)://host[:port]/.");
    return url;
}

// An outside web app of the service's (the storefront, the rider app): the
// variable `name` or the built-in address, else the server's own `path`. Pages
// write addresses under it, so only a web address with no query or fragment will do.
std::string service_app_url(const char* name, const char* built_in, const std::string& server, const char* path,
                            const char* what) {
    const char* env = std::getenv(name);
    std::string url = env && *env ? env : built_in;
    if (url.empty()) url = server + path;
    while (url.ends_with("/")) url.pop_back();
    if (!fw::http::parse_url(url) || url.find_first_of("?#") != std::string::npos)
        throw std::runtime_error(std::string("The ") + what + " address \"" + url + "\" is not of the form http(s)://host[:port][/path].");
    return url;
}

std::string setting(const char* name, const char* fallback) {
    const char* env = std::getenv(name);
    return env && *env ? env : fallback;
}

// A prefix addresses are matched against byte for byte: without its closing
// "/" it would take any host whose name merely begins with the service's.
std::string voucher_prefix(const char* name, const char* fallback) {
    std::string prefix = setting(name, fallback);
    if (!prefix.empty() && (!prefix.ends_with("/") || !fw::http::parse_url(prefix)))
        throw std::runtime_error("The voucher address \"" + prefix + "\" (" + name +
                                 ") is not of the form http(s)://host[:port]/…/.");
    return prefix;
}

// Compared with hosts, which parse_url lower-cases.
std::string lower_case(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

WindowDef main_window() {
    WindowDef w;
    w.label = "main";
    w.page = "index.html";
    w.title = "Nurvo Pharmacy";
    w.width = 1360;
    w.height = 850;
    w.min_width = 1024;
    w.min_height = 640;
    w.centred = true;
    w.resizable = true;
    w.maximizable = true;
    w.minimizable = true;
    w.closable = true;
    w.fullscreen = false;
    w.focus = true;
    w.transparent = false;
    w.maximized = false;
    w.visible = false;  // shown by app_ready, the launch fallback or the launch window's end
    w.decorations = false;
    w.always_on_top = false;
    w.always_on_bottom = false;
    w.skip_taskbar = false;
    w.content_protected = false;
    return w;
}

WindowDef splash_window() {
    WindowDef w;
    w.label = "splash";
    w.page = "splash.html";
    w.title = "Nurvo Pharmacy";
    w.width = 480;
    w.height = 300;
    w.centred = true;
    w.resizable = false;
    w.maximizable = false;
    w.minimizable = false;
    w.closable = true;
    w.fullscreen = false;
    w.focus = true;
    w.transparent = false;
    w.maximized = false;
    w.visible = true;
    w.decorations = false;
    w.always_on_top = true;
    w.always_on_bottom = false;
    w.skip_taskbar = true;
    w.content_protected = false;
    w.background = "#0B3B37";
    return w;
}

// The version as the file itself carries it, in a line the publishing script
// reads back, so that no build is published under another version than its own.
[[gnu::used]] constexpr char kVersionLine[] = "\nnurvo-pharmacy version " NURVO_VERSION "\n";

std::string version_in_line() {
    std::string line(kVersionLine + 1);
    line.pop_back();
    return line.substr(line.rfind(' ') + 1);
}

} // namespace

Definition build_context() {
    Definition d;
    d.product = {
        .name = "Nurvo Pharmacy",
        .version = version_in_line(),
        .identifier = "in.nurvo.pharmacy",
        .package_name = "nurvo-pharmacy",
        .author = "Nurvo",
        .description = "Nurvo Pharmacy — billing and stock for a chemist's counter",
    };
    d.server_url = server_url();
    d.whatsapp_url = whatsapp_url();
    d.storefront_url = service_app_url("NURVO_STOREFRONT_URL", NURVO_STOREFRONT_URL_DEFAULT, d.server_url, "/storefront", "storefront");
    d.rider_app_url = service_app_url("NURVO_RIDER_APP_URL", NURVO_RIDER_APP_URL, d.server_url, "/rider", "rider app");
    // An address that does not parse is told by phonepe_connect, not at start.
    d.phonepe_url = setting("NURVO_PHONEPE_URL", NURVO_PHONEPE_URL_DEFAULT);
    d.phonepe_domain = lower_case(setting("NURVO_PHONEPE_DOMAIN", NURVO_PHONEPE_DOMAIN_DEFAULT));
    // Unset, the live pages are the local service's stand-ins for the voucher service.
    d.voucher_live = voucher_prefix("NURVO_VOUCHER_LIVE", NURVO_VOUCHER_LIVE_DEFAULT);
    if (d.voucher_live.empty()) d.voucher_live = d.server_url + "/hubble/";
    d.voucher_test = voucher_prefix("NURVO_VOUCHER_TEST", NURVO_VOUCHER_TEST_DEFAULT);
    d.voucher_pictures = NURVO_VOUCHER_PICTURES;
    d.windows = {main_window(), splash_window()};
    d.http_scope = {d.server_url + "/*"};
    d.updater = {
        .endpoints = {d.server_url + "/pharmacy/updates/latest.json"},
        .public_key = NURVO_UPDATE_PUBKEY,
        .install_mode = "passive",
    };

    // Framework and plug-in commands. The counter gets every one; the launch
    // window only talks by events and closes itself.
    const std::set<std::string> everywhere = {"main", "splash"};
    const std::set<std::string> counter = {"main"};
    for (const char* name : {"event:emit", "event:emit_to", "event:listen", "event:unlisten", "window:close"})
        d.capabilities[name] = everywhere;
    for (const char* name :
         {"window:minimize", "window:toggle_maximize", "window:start_dragging", "window:show", "window:hide",
          "window:set_focus", "window:unminimize", "window:is_visible", "window:label", "webview:print",
          "dialog:message", "dialog:open", "dialog:save", "opener:open_url", "opener:reveal_item_in_dir",
          "process:restart", "http:fetch", "updater:check", "updater:download", "updater:download_and_install",
          "updater:install"})
        d.capabilities[name] = counter;

    d.gate_windows = everywhere;
    return d;
}

} // namespace nurvo::config
