#include "page.h"

#include "state.h"

extern "C" const char nurvo_wa_page_js[];

namespace nurvo::whatsapp {

const std::string& page_script() {
    static const std::string script = nurvo_wa_page_js;
    return script;
}

std::string js_quote(const std::string& text) {
    try {
        return Json(text).dump();  // strict: text that is not UTF-8 throws
    } catch (const Json::exception&) {
        return "''";
    }
}

bool answer_is_caption(const std::optional<Json>& page_state) {
    return page_state && json_number_field(*page_state, "caption") > 0;
}

std::optional<Json> page_state(fw::Platform& p) {
    auto answer = eval_wait(p, kLabel, "window.__nvWa ? window.__nvWa.state() : JSON.stringify({ ok: true, login: 'starting' })", 4);
    if (!answer) return std::nullopt;
    Json parsed = Json::parse(*answer, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

bool whatsapp_park(fw::Platform& p) {
    side::park_inline(p, kLabel);
    return state().parked.exchange(true);
}

bool unpark_window(fw::Platform& p) {
    side::bring_back(p, kLabel);
    return state().parked.exchange(false);
}

void emit_state(fw::App& app, const Json& value) { side::tell(app, "whatsapp-state", value); }

} // namespace nurvo::whatsapp
