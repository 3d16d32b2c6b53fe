// Plain types shared by the framework core, its platform backend and the
// program's own command bodies. Nothing here knows GTK.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace nurvo::fw {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

struct Rect { int x = 0, y = 0, width = 0, height = 0; };
struct Size { int width = 0, height = 0; };
struct Point { int x = 0, y = 0; };

// A window made at run time for an outside page.
struct OutsideWindow {
    std::string label;
    std::string url;          // http(s) only
    std::string title;
    Size inner;               // logical units
    Point position;           // physical pixels, applied before the window maps
    bool centred = false;     // instead: centred on the monitor "main" is on, wholly on it
    bool taskbar_button = true;
    std::string start_script; // at document start, in top-level pages of url's origin only
    // When set, start_script runs in every frame whose address has url's
    // scheme and this domain or one under it, instead of top pages of url's host.
    std::string script_domain;
    Size least;               // smallest inner size, logical units; 0 by 0: none
    // When set, the window is an ordinary one that takes pop-ups: every
    // address its pages (and their pop-ups) try to load is asked here first,
    // and false cancels it quietly. Pop-ups open in windows of their own with
    // the same rule; unset, a pop-up's address goes to the system's browser.
    std::function<bool(const std::string& uri)> navigation_allowed;
};

// What the host may know of a cookie: never its name or value.
struct CookieFacts {
    std::string domain;                // as stored, perhaps with a leading "."
    bool http_only = false;
    std::optional<std::int64_t> ends;  // Unix seconds; none for a session cookie
};

// Settles one pending page call exactly once; later calls are ignored.
// Copies share one state, so a task may carry it to another thread.
class Resolver {
public:
    using Settle = std::function<void(bool ok, const Json& value)>;
    Resolver();  // settles into nothing, but still only once
    explicit Resolver(Settle settle);
    void resolve(const Json& answer) const;          // ok: one JSON value (null for nothing)
    void reject(const std::string& sentence) const;  // error: one plain sentence
    bool settled() const;
private:
    struct State;
    std::shared_ptr<State> state_;
};

// One call from a page, as the bridge hands it to the application.
struct CommandMessage {
    std::string name;                           // command name, exactly as sent
    std::string key;                            // the run's command key the page presented
    std::string window;                         // label of the calling window
    bool raw = false;                           // body is bytes, not named arguments
    Json args = Json::object();                 // named arguments
    Bytes bytes;                                // raw body
    std::map<std::string, std::string> headers; // request headers (raw-byte commands)
    Resolver resolver;
};

} // namespace nurvo::fw
