// What the side windows ("whatsapp", "phonepe") share: evaluations with a
// bounded wait, parking and bringing back, the park-later thread's rounds,
// and reading fields of the JSON their pages answer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "framework/app.h"

namespace nurvo::side {

using fw::Json;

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
// Out of the taskbar and to (-32000, -32000), wherever it is; the focus stays.
void park_inline(fw::Platform& p, const std::string& label);
// Taskbar button back, centred, restored, focused.
void bring_back(fw::Platform& p, const std::string& label);
// For 30 s, every 0.3 s: parks the window again while keep_parked() holds.
// Ends early when the window is gone, when same_window() (if given) says the
// label now names another window, or when the program closes.
void park_later(fw::App& app, const std::string& label, const std::function<bool()>& keep_parked,
                const std::function<bool()>& same_window = {});

// Sends a named event to the program's pages; a failure is nobody's to hear.
void tell(fw::App& app, const std::string& event, const Json& payload);

std::int64_t json_number_field(const Json& value, const std::string& key);  // whole numbers only, else 0
std::string json_string_field(const Json& value, const std::string& key);   // texts only, else ""
bool json_true_field(const Json& value, const std::string& key);            // the boolean true only

} // namespace nurvo::side
