// The program's own command gate: the 30 host commands the pages of "main"
// and "splash" may call by name.
#pragma once

#include "framework/app.h"

namespace nurvo::host {

// Answers true when it took the name: it then settles the resolver itself,
// at once for on-the-spot commands or later from a task on app.pool().
// Any other name answers false and leaves the message untouched.
bool invoke_handler(fw::App& app, fw::CommandMessage& message);

} // namespace nurvo::host
