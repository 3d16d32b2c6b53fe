#include "startup.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <thread>
#include <vector>

namespace nurvo::host {

namespace fs = std::filesystem;

std::atomic<bool>& splash_held() {
    static std::atomic<bool> held{false};
    return held;
}

// ---- The definition's thread ----

namespace {

struct DefinitionJob {
    std::optional<config::Definition> definition;
    std::exception_ptr error;
};

void* build_definition(void* arg) {
    auto* job = static_cast<DefinitionJob*>(arg);
    try {
        job->definition = config::build_context();
    } catch (...) {
        job->error = std::current_exception();
    }
    return nullptr;
}

} // namespace

config::Definition start_definition_thread() {
    constexpr std::size_t kStack = 8u << 20;  // 8 MiB
    DefinitionJob job;
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0)
        throw std::runtime_error(std::string("the definition's thread could not be made: ") + std::strerror(rc));
    int rc = pthread_attr_setstacksize(&attr, kStack);
    pthread_t thread{};
    if (rc == 0) rc = pthread_create(&thread, &attr, build_definition, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) throw std::runtime_error(std::string("the definition's thread could not be made: ") + std::strerror(rc));
    if (int joined = pthread_join(thread, nullptr); joined != 0)
        throw std::runtime_error(std::string("the definition's thread could not be joined: ") + std::strerror(joined));
    if (job.error) std::rethrow_exception(job.error);
    return std::move(*job.definition);
}

// ---- Fitting "main" to its screen ----

Fit fit_to_work_area(fw::Rect work, fw::Size outer) {
    Fit fit;
    int w = std::min(outer.width, work.width);
    int h = std::min(outer.height, work.height);
    if (outer.width > work.width || outer.height > work.height) fit.new_size = fw::Size{w, h};
    fit.x = work.x + std::max(0, (work.width - w) / 2);
    fit.y = work.y + std::max(0, (work.height - h) / 2);
    return fit;
}

void setup_hook(fw::App& app) { setup_hook(app, std::chrono::seconds(15)); }

void setup_hook(fw::App& app, std::chrono::milliseconds fallback_delay) {
    std::thread([&app, fallback_delay] { splash_fallback(app, fallback_delay); }).detach();

    auto& p = app.platform();
    if (!p.exists("main")) return;
    auto work = p.monitor_work_area("main");
    auto outer = p.outer_size("main");
    if (!work || !outer) return;
    Fit fit = fit_to_work_area(*work, *outer);
    if (fit.new_size) p.set_size("main", *fit.new_size);  // failures leave the window as it was
    p.set_position("main", fit.x, fit.y);
}

// ---- The launch window's fallback and the window rule ----

namespace {

// Shows a hidden "main" and focuses it; a minimised one stays minimised.
void show_hidden_main(fw::Platform& p) {
    if (!p.exists("main")) return;
    auto shown = p.visible("main");
    if (shown && !*shown) {
        p.show("main");
        p.focus("main");
    }
}

} // namespace

void splash_fallback(fw::App& app, std::chrono::milliseconds delay) {
    std::this_thread::sleep_for(delay);
    if (splash_held().load()) return;
    try {
        // Windows belong to the main thread.
        app.platform().run_on_main([&app] {
            auto& p = app.platform();
            show_hidden_main(p);
            if (p.exists("splash")) p.close("splash");
        });
    } catch (const std::exception&) {
        // No window system (yet): nothing to show; this thread must not take the process down.
    }
}

void on_window_event(fw::App& app, const std::string& label, fw::WindowEvent event) {
    auto& p = app.platform();
    if (label == "splash" && event == fw::WindowEvent::Destroyed) {
        show_hidden_main(p);  // however the launch window went, the counter is left on screen
    } else if (label == "main" &&
               (event == fw::WindowEvent::CloseRequested || event == fw::WindowEvent::Destroyed)) {
        // Asked to close (×, Alt+F4), or torn down from outside with no asking:
        // either way the side windows go with it. "vouchers" is left open on
        // purpose: a voucher in progress outlives the counter.
        for (const char* side : {"phonepe", "whatsapp", "splash"})
            if (p.exists(side)) p.close(side);
    }
}

// ---- The app's temporary folder ----

fs::path app_temp_dir() {
    // One folder per user: the session's own runtime folder, else one named with the user id.
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run == '/') return fs::path(run) / "Nurvo";
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    return base / ("Nurvo-" + std::to_string(::geteuid()));
}

namespace {

// True when path names something strictly inside folder, part by part, so
// ".../Nurvo1/x" is not inside ".../Nurvo".
bool lies_under(const fs::path& path, const fs::path& folder) {
    auto parts = [](const fs::path& p) {
        std::vector<fs::path> out;
        for (const auto& part : p)
            if (!part.empty()) out.push_back(part);  // a trailing separator gives an empty part
        return out;
    };
    auto inner = parts(path), outer = parts(folder);
    if (inner.size() <= outer.size()) return false;
    return std::equal(outer.begin(), outer.end(), inner.begin());
}

} // namespace

std::optional<fs::path> trusted_temp_dir() {
    const fs::path folder = app_temp_dir();
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return std::nullopt;
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return std::nullopt;
    // Its parents may be links (a temporary folder on another disk); it may not.
    std::error_code ec;
    fs::path real = fs::canonical(folder, ec);
    if (ec) return std::nullopt;
    return real;
}

namespace {

// Where an absolute path leads, as the system would open it: what exists of
// it followed through its links, part by part; the rest, not made yet, by
// name. Nothing for a link that leads nowhere.
std::optional<fs::path> where_it_leads(const fs::path& sent, int depth = 0) {
    if (depth > 8) return std::nullopt;
    std::vector<fs::path> parts;
    for (const auto& part : sent.relative_path())
        if (!part.empty()) parts.push_back(part);
    fs::path real = sent.root_path();
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i] == ".") continue;
        if (parts[i] == "..") {  // real has no links left in it: its parent is what ".." reaches
            real = real.parent_path();
            continue;
        }
        fs::path next = real / parts[i];
        std::error_code ec;
        if (fs::exists(fs::symlink_status(next, ec))) {
            real = fs::canonical(next, ec);
            if (ec) return std::nullopt;
            continue;
        }
        fs::path rest;
        bool climbs = false;
        for (size_t j = i; j < parts.size(); ++j) {
            rest /= parts[j];
            climbs = climbs || parts[j] == "..";
        }
        if (!climbs) return (real / rest).lexically_normal();
        // ".." after a name not made yet: cancelled on paper, then judged again.
        return where_it_leads(real / rest.lexically_normal(), depth + 1);
    }
    return real;
}

} // namespace

bool app_owns_path(const std::string& path) {
    if (path.empty()) return false;
    const fs::path sent(path);
    if (!sent.is_absolute()) return false;
    auto folder = trusted_temp_dir();
    if (!folder) return false;
    auto real = where_it_leads(sent);
    return real && lies_under(*real, *folder);
}

} // namespace nurvo::host
