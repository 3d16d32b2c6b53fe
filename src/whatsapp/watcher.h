// The watcher of the "whatsapp" window (a pass every 2.5 s for as long as the
// window lives) and the park-later thread (30 s of keeping a parked window
// off screen while WhatsApp Web loads). Both run on threads of their own.
#pragma once

#include "framework/app.h"

namespace nurvo::whatsapp {

void watcher(fw::App& app);
void park_later(fw::App& app);

} // namespace nurvo::whatsapp
