/*
 * Keeps the one shared state in a function-local static and resets it field by field, since
 * atomics and mutexes cannot be assigned whole.
 */
#include "state.h"

namespace nurvo::whatsapp {

State& state() {
    static State s;
    return s;
}

void reset_state() {
    State& s = state();
    s.parked = false;
    s.held = false;
    s.busy = false;
    s.waiting = false;
    s.send_generation = 0;
    s.quiet_since = 0;
    s.last_login.set("");
    s.own_number.set("");
    s.code_picture.set("");
    s.code_expired = false;
}

} // namespace nurvo::whatsapp
