#include "update_commands.h"

#include <filesystem>
#include <mutex>

namespace nurvo::host {

namespace updates = fw::updates;

namespace {

std::mutex target_lock;
UpdateTarget planted;

UpdateTarget target() {
    std::lock_guard lock(target_lock);
    if (planted.starter) return planted;
    static updates::AfterExitStarter after_exit;
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) throw updates::UpdateError("This program could not find its own file, so it cannot update itself.");
    return {self.string(), &after_exit};
}

// The release the feed offers over the running version, if any.
std::optional<updates::Release> ask(const fw::App& app) {
    const auto& d = app.definition();
    if (d.updater.endpoints.empty()) throw updates::UpdateError("This program has no update address.");
    return updates::check(d.updater.endpoints.front(), d.product.version);
}

} // namespace

void use_update_target(UpdateTarget t) {
    std::lock_guard lock(target_lock);
    planted = std::move(t);
}

void update_check(fw::App& app, fw::CommandMessage& m) {
    const std::string current = app.definition().product.version;
    auto release = ask(app);
    m.resolver.resolve({{"available", release.has_value()},
                        {"version", release ? release->version : current},
                        {"notes", release ? release->notes : ""},
                        {"current", current}});
}

void update_install(fw::App& app, fw::CommandMessage& m) {
    auto release = ask(app);
    if (!release) throw updates::UpdateError("Already on the latest version");
    auto package = updates::download(release->url, [&app](std::size_t chunk, std::optional<std::uint64_t> total) {
        app.emit("update://progress", {{"chunk", chunk}, {"total", total ? fw::Json(*total) : fw::Json(nullptr)}});
    });
    app.emit("update://done", nullptr);
    // Nothing downloaded is written, let alone run, before its signature checks.
    updates::verify(package, release->signature, app.definition().updater.public_key);
    UpdateTarget t = target();
    updates::install(package, t.executable, *t.starter);
    app.platform().quit();  // the windows close with the loop; main() then ends with 0
    m.resolver.resolve(nullptr);
}

} // namespace nurvo::host
