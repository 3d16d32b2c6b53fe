// The WhatsApp host commands of the gate: connect, status, show, hide,
// close, press, send.
#pragma once

#include "framework/app.h"

namespace nurvo::whatsapp {

void whatsapp_connect(fw::App& app, fw::CommandMessage& m);
void whatsapp_status(fw::App& app, fw::CommandMessage& m);
void whatsapp_show(fw::App& app, fw::CommandMessage& m);
void whatsapp_hide(fw::App& app, fw::CommandMessage& m);
void whatsapp_close(fw::App& app, fw::CommandMessage& m);
void whatsapp_press(fw::App& app, fw::CommandMessage& m);
void whatsapp_send(fw::App& app, fw::CommandMessage& m);

// Phone digits: every "0" to "9" of the text, in order.
std::string phone_digits(const std::string& phone);

} // namespace nurvo::whatsapp
