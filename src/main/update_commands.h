// The program's self-update: update_check and update_install, over the
// updater plug-in's service.
#pragma once

#include <string>

#include "framework/app.h"
#include "framework/updater.h"

namespace nurvo::host {

// {} → {available, version, notes, current}.
void update_check(fw::App& app, fw::CommandMessage& m);
// {offer?} → checks again, downloads with "update://progress" events, sends
// "update://done", checks the signature, puts the new executable in place,
// starts it and ends the program. Fails with one sentence.
void update_install(fw::App& app, fw::CommandMessage& m);
// {offer?} → ends the running download (its install fails with "The download was
// stopped."); an install of that offer asked for after it is refused.
void update_stop(fw::App& app, fw::CommandMessage& m);
// {} → null, or {failed, kept, sentence} once after an update that could not
// start was put back.
void update_put_back(fw::App& app, fw::CommandMessage& m);
// The program reached its first screen: a new version on trial takes the program's place.
void update_up();
// First thing at a start: leftovers of an update are cleared and an overdue
// trial ended. When another start's new version is still on trial, waits for
// its end and answers the program's file (the caller starts it), else "".
std::string update_settle_at_start();

// Which executable is replaced and how the new one is started: this
// program's own file and a start after it has ended, unless a test plants others.
struct UpdateTarget {
    std::string executable;
    fw::updates::Starter* starter = nullptr;
};
void use_update_target(UpdateTarget target);

} // namespace nurvo::host
