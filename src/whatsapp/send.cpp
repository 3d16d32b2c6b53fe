/*
 * Sends one WhatsApp message, with or without a PDF, by driving the page in the window. send_task
 * admits one send at a time and turns the outcome or a SendFailure into the answer. send_flow
 * opens the chat through open_chat, attaches the PDF, then either presses Send itself or waits for
 * a person to do so. A message counts as gone when the page's lastOut id differs from the one
 * noted before. The waits block for seconds to minutes, so this must run off the main thread,
 * where eval_wait gives no answer.
 */
#include "send.h"

#include <cstdio>

#include "framework/http_plugin.h"
#include "page.h"
#include "state.h"
#include "watcher.h"

namespace nurvo::whatsapp {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kPiece = 60000;  // base64 characters per hand-over script
const char* const kWays[] = {"document", "input", "paste", "drop"};

// A sleep inside a send; closing the program ends the send there.
void pause(std::chrono::milliseconds d) {
    // Throwing unwinds through every step of the send up to send_task, which answers "closing"
    // with the steps logged so far.
    if (!clock().sleep(d)) throw SendFailure("closing");
}

bool past(Clock::Time deadline) { return clock().now() > deadline; }

std::string or_empty(const std::optional<std::string>& answer) { return answer.value_or(""); }

// The way is pasted bare between apostrophes, so it must be one of the fixed words in this file.
// The name must already have been through js_quote.
std::string attach_call(const std::string& way, const std::string& quoted_name) {
    return "window.__nvWa.attach('" + way + "', " + quoted_name + ")";
}

// An empty answer also stands for a page that did not answer in time, because or_empty turns that
// into "".
bool way_failed(const std::string& answer) {
    return answer.empty() || answer.starts_with("no-") || answer.starts_with("error") || answer == "unknown";
}

// The new own message's id, or nothing when none came in time.
std::optional<std::string> wait_sent(fw::Platform& p, const std::string& last_out, int seconds, bool box_empty) {
    const auto deadline = clock().now() + std::chrono::seconds(seconds);
    while (clock().now() < deadline) {
        pause(600ms);
        auto page = page_state(p);
        if (!page) continue;
        const std::string id = json_string_field(*page, "lastOut");
        // While the preview is still up, or the id is missing or equal to the one from before, the
        // message has not gone yet.
        if (json_true_field(*page, "preview") || id.empty() || id == last_out) continue;
        // With box_empty set, a new id is not enough: the compose box must be empty too, so an id
        // that shows up while the words still stand there is not taken for them.
        if (box_empty && json_number_field(*page, "text") > 0) continue;
        return id;
    }
    return std::nullopt;
}

// word stays "not-attached" until a preview has been seen, and then names the way that worked.
// send_flow uses "none" when there was no PDF to attach.
struct Attached {
    std::string word = "not-attached";
    bool captioned = false;
};

// Hands the PDF to the page in pieces, then tries the ways until WhatsApp
// shows the document's preview; then the words under it.
Attached attach_pdf(fw::Platform& p, const std::string& at, StepLog& log, const std::string& pdf,
                    const std::string& name, const std::string& message) {
    Attached out;
    if (!is_standard_base64(pdf)) {
        // Only base64's own alphabet may go between the script's apostrophes.
        log.add("the PDF is not standard base64 text, so it was not handed to the window");
        return out;
    }
    // Empties the page's variable first, so pieces left from an earlier send cannot be joined to
    // this file.
    p.evaluate_at(kLabel, at, "window.__nvWaPdf = '';", nullptr);
    // 150000 characters go over as 60000, 60000 and 30000. A cut may fall anywhere, because the
    // page joins the text again before it is used.
    for (std::size_t from = 0; from < pdf.size(); from += kPiece)
        p.evaluate_at(kLabel, at, "window.__nvWaPdf += '" + pdf.substr(from, kPiece) + "';", nullptr);
    const std::string arrived = or_empty(eval_wait(p, kLabel, "String((window.__nvWaPdf || '').length)", 4, at));
    // The pieces are sent without waiting for answers, so the length the page reports is the check
    // that they all arrived. A missing answer leaves arrived empty and fails the comparison.
    if (arrived != std::to_string(pdf.size())) {
        log.add("the PDF did not reach the window whole (" + arrived + " of " + std::to_string(pdf.size()) + ")");
    } else {
        const std::string quoted_name = js_quote(name);
        // The ways are tried in the order of kWays until one brings up the preview; a way that
        // only claims success is followed by the next.
        for (const char* way : kWays) {
            const std::string call = attach_call(way, quoted_name);
            std::string answer = or_empty(eval_wait(p, kLabel, call, 5, at));
            const bool menu_way = std::string(way) == "document" || std::string(way) == "input";
            // These two ways can answer that there is no document field. Opening the Attach menu
            // may bring it up, so the same way is then tried again.
            if (menu_way && answer.starts_with("no-document")) {
                const std::string menu = or_empty(eval_wait(p, kLabel, attach_call("menu", quoted_name), 5, at));
                log.add("WhatsApp's Attach button: " + menu);
                if (menu == "menu-opened") {
                    // Up to ten tries 0.3 s apart. Any answer other than "no-document...", even an
                    // empty one, ends them and is judged below.
                    for (int i = 0; i < 10; ++i) {
                        pause(300ms);
                        answer = or_empty(eval_wait(p, kLabel, call, 5, at));
                        if (answer.size() < 11 || !answer.starts_with("no-document")) break;
                    }
                    // The field never came, so the opened menu is closed before the next way is
                    // tried.
                    if (answer.starts_with("no-document")) eval_wait(p, kLabel, attach_call("close", quoted_name), 5, at);
                }
            }
            log.add("attach by " + std::string(way) + ": " + answer);
            if (way_failed(answer)) continue;
            // The page's word that it attached is not enough; the preview has to show within 8 s.
            const auto deadline = clock().now() + 8s;
            bool ready = false;
            while (!ready && clock().now() < deadline) {
                pause(400ms);
                auto page = page_state(p);
                ready = page && json_true_field(*page, "preview");
            }
            if (ready) {
                log.add("the document is ready to send");
                out.word = way;
                break;
            }
        }
    }
    p.evaluate(kLabel, "window.__nvWaPdf = '';");  // the page drops its copy of the file

    if (out.word != "not-attached" && !message.empty()) {
        const std::string answer = or_empty(eval_wait(p, kLabel, "window.__nvWa.caption(" + js_quote(message) + ")", 4, at));
        pause(400ms);
        // Whether the words are in place is read from the page's state, not from the answer to the
        // call. If they are not, send_flow sends them as a message of their own.
        out.captioned = answer_is_caption(page_state(p));
        log.add("the message under the document: " + answer +
                (out.captioned ? "" : " — it will follow the document instead"));
    }
    return out;
}

// Copies the log's lines as they are now, so a step must be logged before this is called to be
// part of the answer.
Json result(bool sent, const std::string& outcome, bool automatic, const Attached& pdf, const StepLog& log) {
    return {{"sent", sent}, {"outcome", outcome}, {"mode", automatic ? "auto" : "confirm"},
            {"pdf", pdf.word}, {"captioned", pdf.captioned}, {"steps", log.lines()}};
}

} // namespace

StepLog::StepLog() : start_(clock().now()) {}

// Prefixes the time since the log was made: a step at 2.34 s reads "2.3s chat open".
void StepLog::add(const std::string& text) {
    const float seconds = std::chrono::duration<float>(clock().now() - start_).count();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%.1fs ", static_cast<double>(seconds));
    lines_.push_back(stamp + text);
}

// Steps can hold text that came from the page; the replace handler swaps bad UTF-8 for U+FFFD,
// where a strict dump would throw while a failure is being reported.
std::string fail_answer(const std::vector<std::string>& steps, const std::string& word) {
    return Json{{"error", word}, {"steps", steps}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Joins base and digits as they are, so base must end where "send?phone=" can follow and digits
// must hold digits only.
std::string chat_address(const std::string& base, const std::string& digits, const std::string& message) {
    std::string url = base + "send?phone=" + digits;
    if (message.empty()) return url;
    url += "&text=";
    static const char* const hex = "0123456789ABCDEF";
    // Works byte by byte: a space becomes %20 and é, the bytes C3 A9, becomes %C3%A9. The unsigned
    // type matters, as a negative char would index hex out of range.
    for (unsigned char c : message) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

// "QUI=" and "QQ==" pass; "Q===" fails for three pads and "QU=I" for a letter after the padding.
// Empty text passes, and line breaks are refused.
bool is_standard_base64(const std::string& text) {
    if (text.size() % 4 != 0) return false;
    std::size_t pad = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (c == '=') {
            ++pad;
        } else if (!alphabet || pad > 0) {
            return false;  // a foreign character, or text after the padding
        }
    }
    return pad <= 2;
}

Json open_chat(fw::App& app, const std::string& digits, const std::string& message, StepLog& log) {
    auto& p = app.platform();
    // Marks the page that is about to be left. The loop below then ignores every state that does
    // not report "fresh", so the old chat is not taken for the new one.
    eval_wait(p, kLabel, "window.__nvWa && window.__nvWa.mark()", 3);
    const std::string address = chat_address(app.definition().whatsapp_url, digits, message);
    if (!fw::http::parse_url(address)) throw SendFailure("bad-url");
    // navigate reports a refusal as a non-empty text, which becomes part of the failure word.
    if (std::string refused = p.navigate(kLabel, address); !refused.empty()) throw SendFailure("navigate: " + refused);
    start_thread([&app] { park_later(app); });
    log.add(message.empty() ? "opening the chat" : "opening the chat with the message");

    const auto deadline = clock().now() + 60s;
    std::optional<Clock::Time> first_seen;
    for (;;) {
        pause(600ms);
        if (past(deadline)) throw SendFailure("chat-did-not-open");
        p.evaluate(kLabel, page_script());  // a new page may not have run its start-up script yet
        auto page = page_state(p);
        // No answer or an old page only costs a round; the 60 s deadline ends the waiting.
        if (!page || !json_true_field(*page, "fresh")) continue;
        if (json_true_field(*page, "invalid")) {
            // The popup is dismissed before failing, so that it does not stay over the page for
            // the next send.
            eval_wait(p, kLabel, "window.__nvWa.dismiss()", 3);
            log.add("WhatsApp said: " + json_string_field(*page, "popup"));
            throw SendFailure("not-on-whatsapp");
        }
        if (json_string_field(*page, "login") == "qr") throw SendFailure("not-signed-in:qr");
        if (!json_true_field(*page, "chat")) continue;
        // Starts the 6 s for the address's text to appear from the moment the chat first shows, so
        // a slow page load does not use them up.
        if (!first_seen) first_seen = clock().now();
        if (message.empty()) {
            log.add("chat open");
            return *page;
        }
        if (json_number_field(*page, "text") > 0) {
            log.add("chat open, message typed");
            return *page;
        }
        // The words from the address did not reach the box in time, so the page script types them.
        // One more reading must show text there, or the send fails.
        if (clock().now() - *first_seen > 6s) {
            const std::string answer =
                or_empty(eval_wait(p, kLabel, "window.__nvWa.type(" + js_quote(message) + ")", 4, app.definition().whatsapp_url));
            log.add("the message was not in the box; typing it: " + answer);
            pause(500ms);
            auto typed = page_state(p);
            if (typed && json_number_field(*typed, "text") > 0) return *typed;
            throw SendFailure("message-not-typed");
        }
    }
}

Json send_flow(fw::App& app, const SendRequest& rq, std::uint64_t generation, StepLog& log) {
    State& s = state();
    auto& p = app.platform();
    const std::string& at = app.definition().whatsapp_url;  // the page the window was opened on
    if (!p.exists(kLabel)) throw SendFailure("not-connected");
    p.evaluate(kLabel, page_script());
    auto page = page_state(p);
    if (!page) throw SendFailure("no-answer");
    if (std::string login = json_string_field(*page, "login"); login != "ready") throw SendFailure("not-signed-in:" + login);

    // With a PDF the chat opens empty, because the words are meant to go under the document.
    // Without one they travel in the address.
    Json chat = open_chat(app, rq.digits, rq.pdf ? "" : rq.text, log);
    // The baseline for "a message went". It has to be read again after each open_chat, or a
    // message from before could count as the new one.
    std::string last_out = json_string_field(chat, "lastOut");

    Attached pdf;
    pdf.word = "none";
    if (rq.pdf) {
        pdf = attach_pdf(p, at, log, *rq.pdf, rq.name, rq.text);
        // The PDF could not be attached, so the chat is opened again with the words and they go
        // alone.
        if (pdf.word == "not-attached" && !rq.text.empty()) {
            chat = open_chat(app, rq.digits, rq.text, log);
            last_out = json_string_field(chat, "lastOut");
            pdf.captioned = false;
        }
    }
    const bool attached = pdf.word != "none" && pdf.word != "not-attached";
    // True when the document is attached but its words are not under it, so they need a second
    // message after it.
    bool separate = !rq.text.empty() && attached && !pdf.captioned;

    if (rq.automatic) {
        // No document on the chat and no words for it: nothing can go, so nothing is called sent.
        if (!attached && rq.text.empty()) {
            log.add(rq.pdf ? "the PDF could not be attached and there are no words, so nothing went"
                           : "there is nothing to send");
            return result(false, "nothing-sent", true, pdf, log);
        }
        if (attached) {
            log.add("send the document: " + or_empty(eval_wait(p, kLabel, "window.__nvWa.send('preview')", 4, at)));
            // The compose box is not checked here, since it is the document that goes, not the
            // box's text.
            auto id = wait_sent(p, last_out, 45, false);
            if (!id) throw SendFailure("document-not-sent");
            last_out = *id;
            log.add("document sent");
            // Only after the document has gone is the chat opened again with the words, which
            // keeps them below it.
            if (separate) {
                chat = open_chat(app, rq.digits, rq.text, log);
                last_out = json_string_field(chat, "lastOut");
            }
        }
        // A page slow to answer once (a busy computer) is asked again before it counts as gone.
        std::optional<Json> now;
        for (int tries = 0; tries < 3 && !now; ++tries) {
            pause(500ms);
            now = page_state(p);
        }
        // Nothing read, or no words where words were due: not sent, whatever went before.
        if (!now) {
            log.add("the WhatsApp page did not answer after the chat opened");
            return result(false, "no-answer", true, pdf, log);
        }
        if (json_number_field(*now, "text") > 0) {
            log.add("send the message: " + or_empty(eval_wait(p, kLabel, "window.__nvWa.send('compose')", 4, at)));
            if (!wait_sent(p, last_out, 30, true)) throw SendFailure("message-not-sent");
            log.add("message sent");
        } else if (!rq.text.empty() && !(attached && pdf.captioned)) {
            log.add("the message box is empty, so the message did not go");
            return result(false, "message-missing", true, pdf, log);
        }
        return result(true, "sent", true, pdf, log);
    }

    s.held.exchange(true);
    unpark_window(p);
    // From here a newer send may take over; send_task replaces a busy send only while waiting is
    // set.
    s.waiting.exchange(true);
    log.add("waiting for Send to be pressed");
    auto deadline = clock().now() + 300s;
    bool gone = false;
    std::string outcome;
    while (outcome.empty()) {
        pause(700ms);
        // A newer send has raised the counter. This one stops without parking the window or
        // clearing held, as the next send goes on to use it.
        if (s.send_generation.load() != generation) {
            s.waiting.exchange(false);
            outcome = "replaced";
            break;
        }
        if (past(deadline)) {
            s.waiting.exchange(false);
            outcome = "left-open";
            break;
        }
        if (!p.exists(kLabel)) {
            s.held.exchange(false);
            throw SendFailure("window-closed");
        }
        auto now = page_state(p);
        if (!now) continue;
        if (json_string_field(*now, "login") != "ready") {
            outcome = "signed-out";
            break;
        }
        const std::string id = json_string_field(*now, "lastOut");
        // gone stays set once a new id was seen, so later rounds only wait for the preview and the
        // box to clear.
        if (!id.empty() && id != last_out) {
            last_out = id;
            log.add("a message went");
            gone = true;
        }
        if (!gone) continue;
        if (json_true_field(*now, "preview") || json_number_field(*now, "text") > 0) continue;  // still going
        if (separate) {
            // While the chat is opened again waiting is off, so another send arriving now is
            // answered "busy" instead of replacing this one halfway.
            s.waiting.exchange(false);
            try {
                chat = open_chat(app, rq.digits, rq.text, log);
            } catch (const SendFailure&) {
                s.held.exchange(false);
                throw;
            }
            s.waiting.exchange(true);
            last_out = json_string_field(chat, "lastOut");
            // The person gets a full 300 s for the second press, and gone starts over because only
            // an id newer than the document's counts now.
            deadline = clock().now() + 300s;
            log.add("the document went — the message is typed below it, press Send once more");
            separate = false;
            gone = false;
            continue;
        }
        outcome = "sent";
    }
    // Only these two outcomes put the window away. After "left-open" it stays up with its
    // contents, so the person can still press Send.
    if (outcome == "sent" || outcome == "signed-out") {
        s.waiting.exchange(false);
        s.held.exchange(false);
        whatsapp_park(p);
        if (p.exists("main")) p.focus("main");
    }
    return result(outcome == "sent", outcome, false, pdf, log);
}

SendAnswer send_task(fw::App& app, const SendRequest& rq) {
    State& s = state();
    if (s.busy && s.waiting) {
        // A send holds the window up for a person: this one replaces it.
        s.send_generation.fetch_add(1);
        // The waiting send looks at the counter once a round, and a round takes about 4.7 s at
        // most (0.7 s pause, 4 s for the page), so 5 s normally lets it finish.
        const auto deadline = clock().now() + 5s;
        while (s.busy && clock().now() < deadline)
            if (!clock().sleep(100ms)) break;
    }
    // One atomic step tests and claims busy, so of two sends arriving together only one goes on.
    if (s.busy.exchange(true)) return {false, nullptr, fail_answer({}, "busy")};
    // fetch_add gives the old value, hence the + 1. If the running send holds 7, a replacement
    // raises the counter to 8, which ends the running one, and then takes 9 for itself.
    const std::uint64_t generation = s.send_generation.fetch_add(1) + 1;

    struct Release {
        State& s;
        ~Release() {
            // waiting is cleared before busy is given up. The other way round, the next send could
            // start and set waiting, only to have it cleared here.
            s.waiting.exchange(false);
            s.busy.exchange(false);
        }
    } release{s};
    StepLog log;
    try {
        return {true, send_flow(app, rq, generation, log), ""};
    } catch (const SendFailure& f) {
        return {false, nullptr, fail_answer(log.lines(), f.what())};
    } catch (const std::exception& e) {
        log.add(std::string("the send stopped: ") + e.what());
        return {false, nullptr, fail_answer(log.lines(), "error")};
    }
}

} // namespace nurvo::whatsapp
