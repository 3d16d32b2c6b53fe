// The one WhatsApp window state of the process, shared by the commands, the
// watcher, the park-later thread and the send: flags as atomics, texts each
// under a lock of its own held only to copy or replace it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace nurvo::whatsapp {

inline constexpr const char* kLabel = "whatsapp";

class Text {
public:
    std::string get() const {
        std::lock_guard lock(mutex_);
        return text_;
    }
    void set(std::string text) {
        std::lock_guard lock(mutex_);
        text_ = std::move(text);
    }
private:
    mutable std::mutex mutex_;
    std::string text_;
};

struct State {
    std::atomic<bool> parked{false};   // meant to stay out of sight
    std::atomic<bool> held{false};     // up for a person to press Send: nothing parks it
    std::atomic<bool> busy{false};     // a send is running
    std::atomic<bool> waiting{false};  // the running send waits for Send to be pressed
    std::atomic<std::uint64_t> send_generation{0};
    std::atomic<std::uint64_t> quiet_since{0};  // Unix seconds of a quiet connect; 0 = off
    Text last_login, own_number, code_picture;
    std::atomic<bool> code_expired{false};
};

State& state();
void reset_state();  // everything back to its start (tests)

} // namespace nurvo::whatsapp
