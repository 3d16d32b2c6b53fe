/*
 * Keeps a page call's callback and a done flag in one shared state; resolve and reject set the
 * flag before calling back with true or false.
 */
#include <atomic>

#include "types.h"

namespace nurvo::fw {

struct Resolver::State {
    std::atomic<bool> done{false};
    Settle settle;
};

Resolver::Resolver() : state_(std::make_shared<State>()) {}

Resolver::Resolver(Settle settle) : state_(std::make_shared<State>()) {
    state_->settle = std::move(settle);
}

void Resolver::resolve(const Json& answer) const {
    // The exchange makes a race between two settlers harmless: one wins.
    if (state_->done.exchange(true)) return;
    if (state_->settle) state_->settle(true, answer);
}

void Resolver::reject(const std::string& sentence) const {
    if (state_->done.exchange(true)) return;
    if (state_->settle) state_->settle(false, Json(sentence));
}

// Can be true while the callback is still running, since the flag is set first.
bool Resolver::settled() const { return state_->done.load(); }

} // namespace nurvo::fw
