// The PhonePe host commands of the gate: connect, open, parked, show, hide,
// close, the sign-in's lifetime and forgetting the sign-in.
#pragma once

#include <vector>

#include "framework/app.h"

namespace nurvo::phonepe {

void phonepe_connect(fw::App& app, fw::CommandMessage& m);
void phonepe_open(fw::App& app, fw::CommandMessage& m);
void phonepe_parked(fw::App& app, fw::CommandMessage& m);
void phonepe_show(fw::App& app, fw::CommandMessage& m);
void phonepe_hide(fw::App& app, fw::CommandMessage& m);
void phonepe_close(fw::App& app, fw::CommandMessage& m);
void phonepe_session(fw::App& app, fw::CommandMessage& m);
// Another shop signs in here: the window closes and PhonePe's cookies go, so
// the dashboard never opens on the last shop's account.
void phonepe_forget(fw::App& app, fw::CommandMessage& m);

// PhonePeSession of an open window from its cookies' facts.
fw::Json session_of(const std::vector<fw::CookieFacts>& cookies, const std::string& domain);

} // namespace nurvo::phonepe
