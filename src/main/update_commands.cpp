#include "update_commands.h"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "framework/args.h"

namespace nurvo::host {

namespace updates = fw::updates;

namespace {

std::mutex target_lock;
UpdateTarget planted;

// Offers the chemist put off with Later: an install of one of them that
// arrives after the Later (its page awaited other calls first) does not begin.
std::mutex offers_lock;
std::set<std::string> put_off;

UpdateTarget target() {
    std::lock_guard lock(target_lock);
    if (planted.starter) return planted;
    static updates::AfterExitStarter after_exit;
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) throw updates::UpdateError("This program could not find its own file, so it cannot update itself.");
    return {updates::place_of(self).string(), &after_exit};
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
    // A Later from here on stops the download, even one that comes before it begins.
    const auto since = updates::stops_so_far();
    const auto offer = fw::arg_text_or_null(m, "offer");
    const auto refuse_if_put_off = [&offer] {
        std::lock_guard lock(offers_lock);
        if (offer && put_off.count(*offer))
            throw updates::UpdateError("Later was chosen for this update, so it was not installed.");
    };
    refuse_if_put_off();
    auto release = ask(app);
    if (!release) throw updates::UpdateError("Already on the latest version");
    UpdateTarget t = target();
    // The new file first: a folder that cannot take it says so before a byte is fetched.
    updates::Fresh fresh(t.executable);
    updates::download(release->url, fresh, release->size.value_or(updates::kPackageCeiling),
                      [&app](std::size_t chunk, std::optional<std::uint64_t> total) {
                          app.emit("update://progress",
                                   {{"chunk", chunk}, {"total", total ? fw::Json(*total) : fw::Json(nullptr)}});
                      },
                      since);
    app.emit("update://done", nullptr);
    // Nothing downloaded replaces the program, let alone runs, before its
    // signature, its signed version and its kind all check.
    const auto package = fresh.read();
    const std::string trusted = updates::verify(package, release->signature, app.definition().updater.public_key);
    if (trusted != "nurvo-pharmacy " + release->version)
        throw updates::UpdateError("The update is signed as another version than the one offered. Nothing was installed.");
    if (!updates::is_program(package))
        throw updates::UpdateError("The update is not a program this computer can run. Nothing was installed.");
    refuse_if_put_off();
    updates::install(fresh, t.executable, *t.starter, app.definition().product.version, release->version);
    app.platform().quit();  // the windows close with the loop; main() then ends with 0
    m.resolver.resolve(nullptr);
}

void update_stop(fw::App&, fw::CommandMessage& m) {
    if (auto offer = fw::arg_text_or_null(m, "offer")) {
        std::lock_guard lock(offers_lock);
        if (put_off.size() > 100) put_off.clear();  // a page offers a handful in its life
        put_off.insert(*offer);
    }
    updates::stop_transfers();
    m.resolver.resolve(nullptr);
}

void update_put_back(fw::App&, fw::CommandMessage& m) {
    auto back = updates::take_put_back(target().executable);
    if (!back) {
        m.resolver.resolve(nullptr);
        return;
    }
    m.resolver.resolve({{"failed", back->failed},
                        {"kept", back->kept},
                        {"sentence", "Version " + back->failed + " could not start on this computer, so " + back->kept +
                                         " was put back. Nothing was changed."}});
}

void update_up() {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) updates::started_up(self.string());
}

std::string update_settle_at_start() {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || updates::settle_at_start(self.string()) != updates::Trial::Live) return std::string();
    // Another start's new version is on trial: this start waits for it to
    // come up or be ended, then hands over to whichever program is in place.
    const auto until = std::chrono::steady_clock::now() + updates::start_limit() + std::chrono::seconds(5);
    while (updates::settle_at_start(self.string()) == updates::Trial::Live && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return updates::place_of(self).string();
}

} // namespace nurvo::host
