#include "single_start.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace nurvo::host {

namespace fs = std::filesystem;

namespace {

bool address_of(const fs::path& path, sockaddr_un& out) {
    std::memset(&out, 0, sizeof out);
    out.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof out.sun_path) return false;
    std::memcpy(out.sun_path, text.c_str(), text.size() + 1);
    return true;
}

bool knock(const fs::path& socket_path) {
    sockaddr_un at{};
    if (!address_of(socket_path, at)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool reached = ::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
    ::close(fd);
    return reached;
}

} // namespace

Claim claim_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path lock_path = folder / "running.lock", socket_path = folder / "running.sock";
    const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) return {};  // nothing to go by: this start runs on its own
    // The first may still be starting (it listens within moments of taking
    // the lock) or ending (it stopped listening and lets go of the lock as it ends).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        if (knock(socket_path)) {
            ::close(lock);
            return {Claim::Kind::HandedOver, -1, {}};
        }
        if (std::chrono::steady_clock::now() >= until) {
            ::close(lock);
            return {Claim::Kind::Unanswered, -1, {}};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Held for the program's life (closed by exec on a restart, which takes it again).
    sockaddr_un at{};
    if (!address_of(socket_path, at)) return {};
    ::unlink(socket_path.c_str());  // left by a run that ended without tidying
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0) return {};
    if (::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(listener, 4) != 0) {
        ::close(listener);
        return {};
    }
    return {Claim::Kind::First, listener, socket_path};
}

void stop_listening(Claim& claim) {
    if (claim.listener < 0) return;
    ::unlink(claim.socket.c_str());
    ::close(claim.listener);
    claim.listener = -1;
}

bool take_knock(int listener) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

void bring_forward(fw::App& app) {
    auto& p = app.platform();
    const bool counter_up = p.visible("main").value_or(false) || !p.exists("splash");
    const char* label = counter_up ? "main" : "splash";
    p.unminimize(label);
    p.focus(label);
}

} // namespace nurvo::host
