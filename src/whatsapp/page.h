// Talking to the page in the "whatsapp" window: its script, the page's
// state, parking the window, the event. The side-window services come from side/.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "framework/app.h"
#include "side/runtime.h"
#include "side/window.h"

namespace nurvo::whatsapp {

using fw::Json;

// The script put into WhatsApp Web's pages; it defines window.__nvWa.
const std::string& page_script();

using side::clock;
using side::Clock;
using side::eval_wait;
using side::json_number_field;
using side::json_string_field;
using side::json_true_field;
using side::park_window;
using side::start_thread;
using side::unix_seconds;

// A text as a JSON string literal for a page-script call; '' when it cannot be written.
std::string js_quote(const std::string& text);
// Whether the words box under a previewed document holds text.
bool answer_is_caption(const std::optional<Json>& page_state);

// WaState, or nothing when the page did not answer within 4 s or not in JSON.
std::optional<Json> page_state(fw::Platform& p);

// Parks the window and sets `parked`; answers its previous value.
bool whatsapp_park(fw::Platform& p);
// Brings the window back (taskbar, centred, restored, focused) and clears `parked`.
bool unpark_window(fw::Platform& p);
void emit_state(fw::App& app, const Json& value);

} // namespace nurvo::whatsapp
