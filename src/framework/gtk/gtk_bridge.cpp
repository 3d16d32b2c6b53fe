// The page API: calls from the program's pages answered through their
// pending promises, scripts run in outside pages, and events handed to pages.
#include "gtk_internal.h"

extern "C" const char nurvo_page_api_js[];

namespace nurvo::gtk {

namespace {

// Every answer goes back as text, a value as its JSON behind kValueMark for
// the page's API to read back. WebKit reads a reply's JSCValue under the
// shared context it keeps itself, whatever context made the value, so a value
// of ours was read by a virtual machine that did not own it: a trap in the
// allocator later, on the main thread.
constexpr char kValueMark = '\x01';

// The page's pending promise. Answered and released on the main thread; a
// settle that comes late from a worker only holds a reference until then.
struct PendingReply {
    WebKitScriptMessageReply* reply;

    explicit PendingReply(WebKitScriptMessageReply* r) : reply(webkit_script_message_reply_ref(r)) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    void answer(bool ok, const fw::Json& value) {
        if (!reply) return;
        const std::string text = ok                 ? kValueMark + json_text(value)
                                 : value.is_string() ? value.get<std::string>()
                                                     : json_text(value);
        webkit_script_message_reply_return_error_message(reply, text.c_str());
        webkit_script_message_reply_unref(reply);
        reply = nullptr;
    }

    ~PendingReply() {
        if (!reply) return;
        if (on_main_thread()) webkit_script_message_reply_unref(reply);
        else post_to_main([r = reply] { webkit_script_message_reply_unref(r); });
    }
};

} // namespace

// ---- The page API ----

std::string GtkPlatform::Impl::page_api_for(const std::string& label) const {
    std::string source = nurvo_page_api_js;
    source = replace_all(std::move(source), "__NURVO_COMMAND_KEY__", json_text(app.command_key()));
    source = replace_all(std::move(source), "__NURVO_SERVER_URL__", json_text(app.definition().server_url));
    source = replace_all(std::move(source), "__NURVO_STOREFRONT_URL__", json_text(app.definition().storefront_url));
    source = replace_all(std::move(source), "__NURVO_RIDER_APP_URL__", json_text(app.definition().rider_app_url));
    source = replace_all(std::move(source), "__NURVO_VOUCHER_PICTURES__", json_text(app.definition().voucher_pictures));
    return replace_all(std::move(source), "__NURVO_WINDOW_LABEL__", json_text(label));
}

gboolean GtkPlatform::Impl::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                       gpointer data) {
    auto* w = static_cast<Window*>(data);
    // Only the program's own pages reach the host, whatever a frame posts.
    if (!starts_with(webkit_web_view_get_uri(w->view), kPageOrigin)) {
        webkit_script_message_reply_return_error_message(reply, "This page may not call the program.");
        return TRUE;
    }
    gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
    fw::Json message = fw::Json::parse(text ? text : "", nullptr, false);
    g_free(text);
    if (message.is_discarded() || !message.is_object()) {
        webkit_script_message_reply_return_error_message(reply, "The call could not be read.");
        return TRUE;
    }

    fw::CommandMessage m;
    m.name = text_opt(message, "cmd");
    m.key = text_opt(message, "key");
    m.window = w->label;
    m.raw = bool_opt(message, "raw");
    if (m.raw) {
        const std::string b64 = text_opt(message, "bytes");
        gsize size = 0;
        guchar* bytes = g_base64_decode(b64.c_str(), &size);
        m.bytes.assign(bytes, bytes + size);
        g_free(bytes);
        if (auto h = message.find("headers"); h != message.end() && h->is_object())
            for (auto& [name, v] : h->items())
                if (v.is_string()) m.headers[name] = v.get<std::string>();
    } else if (auto a = message.find("args"); a != message.end() && !a->is_null()) {
        if (!a->is_object()) {
            webkit_script_message_reply_return_error_message(
                reply, ("The arguments of " + m.name + " must be an object of named values.").c_str());
            return TRUE;
        }
        m.args = *a;
    }

    auto pending = std::make_shared<PendingReply>(reply);
    m.resolver = fw::Resolver([pending](bool ok, const fw::Json& answer) {
        post_to_main([pending, ok, answer] { pending->answer(ok, answer); });
    });
    w->owner->app.handle(std::move(m));
    return TRUE;
}

bool GtkPlatform::evaluate(const std::string& label, const std::string& script) {
    return evaluate_with_answer(label, script, nullptr);
}

namespace {

using Answer = std::function<void(const std::string&)>;

void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<Answer>> answer(static_cast<std::shared_ptr<Answer>*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    std::string json = "null";  // undefined, a throw, or nothing JSON can carry
    if (value) {
        if (!jsc_value_is_undefined(value)) {
            if (gchar* text = jsc_value_to_json(value, 0)) {
                json = text;
                g_free(text);
            }
        }
        g_object_unref(value);
    }
    const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (error) g_error_free(error);
    if (!cancelled && **answer) (**answer)(json);
}

} // namespace

bool GtkPlatform::evaluate_with_answer(const std::string& label, const std::string& script, Answer answer) {
    return evaluate_at(label, "", script, std::move(answer));
}

bool GtkPlatform::evaluate_at(const std::string& label, const std::string& at, const std::string& script,
                              Answer answer) {
    if (!exists(label)) return false;
    // Shared, so the answer is released (unanswered) however the job ends.
    auto held = std::make_shared<Answer>(std::move(answer));
    post_to_main([impl = impl_.get(), label, at, script, held] {
        Window* w = impl->find(label);
        if (!w || w->local) return;  // the program's own pages are not driven this way
        // Looked at in the same turn that hands the script over: no navigation between.
        if (!at.empty() && !starts_with(webkit_web_view_get_uri(w->view), at.c_str())) return;
        webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, &on_evaluated, new std::shared_ptr<Answer>(held));
    });
    return true;
}

void GtkPlatform::deliver_event(const std::string& label, const std::string& event, const fw::Json& payload) {
    auto deliver = [impl = impl_.get(), label, event, payload] {
        Window* w = impl->find(label);
        if (!w || !w->local || !starts_with(webkit_web_view_get_uri(w->view), kPageOrigin)) return;
        const std::string script = "window.__nurvoEvent && window.__nurvoEvent(" + json_text(event) + ", " +
                                   json_text(payload) + ");";
        webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    };
    if (on_main_thread()) deliver();
    else post_to_main(std::move(deliver));
}

} // namespace nurvo::gtk
