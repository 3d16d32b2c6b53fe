// One running program per data folder: a second start hands over to the
// first, which brings its window forward, and ends.
#pragma once

#include <filesystem>

#include "framework/app.h"

namespace nurvo::host {

struct Claim {
    enum class Kind { First, HandedOver, Unanswered } kind = Kind::First;
    int listener = -1;  // First: where later starts knock (-1 when none could be made)
    std::filesystem::path socket;
};

// Takes the folder's running lock and listens for later starts; or, when
// another program holds it, knocks there. Both descriptors close on exec.
Claim claim_folder(const std::filesystem::path& folder);

// The program is ending: later starts knock here no more, so none is handed
// to a program with no window; they wait for the lock instead.
void stop_listening(Claim& claim);

// Takes one knock off the listener; true when one was there.
bool take_knock(int listener);

// The window a person is looking for: the counter, or the launch window
// while the launch is still handing over.
void bring_forward(fw::App& app);

} // namespace nurvo::host
