// One send from the shop's own WhatsApp: the chat opener, the PDF hand-over
// and attach ways, the send flow (by itself, or waiting for a person to press
// Send) and the task around it that lets one send drive the page at a time.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/app.h"
#include "page.h"

namespace nurvo::whatsapp {

using fw::Json;

// What a send has done so far: "<seconds with one decimal>s <text>" lines.
class StepLog {
public:
    StepLog();
    void add(const std::string& text);
    const std::vector<std::string>& lines() const { return lines_; }
private:
    Clock::Time start_;
    std::vector<std::string> lines_;
};

// A send that stops: its failure word. The answer is fail_answer of it.
struct SendFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// {"error": word, "steps": [...]} as compact JSON text.
std::string fail_answer(const std::vector<std::string>& steps, const std::string& word);

// base + "send?phone=" + digits, then "&text=" and the message with every
// byte but letters, digits and "-._~" written as %XX.
std::string chat_address(const std::string& base, const std::string& digits, const std::string& message);

// Strict standard base64: the only PDF text ever written into a page script.
bool is_standard_base64(const std::string& text);

// Opens the chat; answers the page state in which it was found open.
Json open_chat(fw::App& app, const std::string& digits, const std::string& message, StepLog& log);

struct SendRequest {
    std::string digits;
    std::string text;
    std::optional<std::string> pdf;
    std::string name = "bill.pdf";
    bool automatic = true;
};

// The flow: WaSendResult, or throws SendFailure (answered with the log).
Json send_flow(fw::App& app, const SendRequest& request, std::uint64_t generation, StepLog& log);

struct SendAnswer {
    bool ok = false;
    Json result;          // WaSendResult
    std::string failure;  // the compact failure JSON text
};
// The task: one send at a time under `busy`, taking over a send that waits for a person.
SendAnswer send_task(fw::App& app, const SendRequest& request);

} // namespace nurvo::whatsapp
