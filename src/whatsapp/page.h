// Talking to the page in the "whatsapp" window: evaluations with a bounded
// wait, the page's state and its fields, parking the window, the event.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "framework/app.h"

namespace nurvo::whatsapp {

using fw::Json;

// The script put into WhatsApp Web's pages; it defines window.__nvWa.
const std::string& page_script();

// Evaluates script in the window and waits at most `seconds` for the answer:
// a JSON string's content, any other result as its JSON text. Nothing when
// no answer came in time, the window is gone, or on the main thread (which
// carries the evaluation out, so waiting there would never end).
// With `at`, the script runs only while the page shows an address beginning with it.
std::optional<std::string> eval_wait(fw::Platform& p, const std::string& label, const std::string& script, int seconds,
                                     const std::string& at = "");

// Out of the taskbar and to (-32000, -32000), unless already off screen
// (x or y below -19999); hands the focus back to "main" when it held it.
void park_window(fw::App& app, const std::string& label);

std::int64_t json_number_field(const Json& value, const std::string& key);  // whole numbers only, else 0
std::string json_string_field(const Json& value, const std::string& key);   // texts only, else ""
bool json_true_field(const Json& value, const std::string& key);            // the boolean true only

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
