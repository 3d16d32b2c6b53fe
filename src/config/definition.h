// The program's compiled-in definition: product, windows, plug-in settings,
// capabilities. Built once at start-up by build_context(); nothing of it is
// read from a file at run time.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nurvo::config {

struct Product {
    std::string name;         // "Nurvo Pharmacy"
    std::string version;      // "2.7.104"
    std::string identifier;   // reverse-domain, 17 characters
    std::string package_name; // "nurvo-pharmacy"
    std::string author;
    std::string description;
};

struct WindowDef {
    std::string label;
    std::string page;          // path inside the embedded web folder
    std::string title;
    int width = 0, height = 0; // logical pixels
    std::optional<int> min_width, min_height;
    bool centred = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool fullscreen = false;
    bool focus = true;
    bool transparent = false;
    bool maximized = false;
    bool visible = true;
    bool decorations = false;  // the system frame and title bar
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool skip_taskbar = false;
    bool content_protected = false;
    std::optional<std::string> background; // "#RRGGBB" before the page paints; none = the framework's
};

struct Updater {
    std::vector<std::string> endpoints;
    std::string public_key;    // base64 of the minisign public key file
    std::string install_mode;  // "passive"
};

struct Definition {
    Product product;
    std::string server_url;                 // scheme://host[:port] of the service's server
    std::string whatsapp_url;               // WhatsApp Web's root, ending in "/"
    std::string storefront_url;             // the online store's storefront, no trailing "/"
    std::string rider_app_url;              // where the store's riders sign in, no trailing "/"
    std::string phonepe_url;                // the PhonePe dashboard's live page, as set (read at connect)
    std::string phonepe_domain;             // PhonePe's own domain, lower case
    // The voucher service's pages the window opens: two prefixes, each
    // ending in "/"; an empty one matches nothing. Its posters' host, "" for none.
    std::string voucher_live;
    std::string voucher_test;
    std::string voucher_pictures;
    std::vector<WindowDef> windows;         // made at start-up, in this order
    std::vector<std::string> http_scope;    // allowed URL patterns ("…/*" matches any path under it)
    Updater updater;
    // Framework and plug-in commands, each with the windows allowed to call it.
    std::map<std::string, std::set<std::string>> capabilities;
    // Windows whose pages may call the program's own command gate.
    std::set<std::string> gate_windows;
};

// Builds the whole definition. The server address is the build's setting,
// overridden by the environment variable NURVO_SERVER_URL when set; WhatsApp
// Web's address likewise by NURVO_WHATSAPP_URL, and PhonePe's by
// NURVO_PHONEPE_URL and NURVO_PHONEPE_DOMAIN, the voucher service's by
// NURVO_VOUCHER_LIVE and NURVO_VOUCHER_TEST.
Definition build_context();

} // namespace nurvo::config
