/*
 * Lets a thread other than the GTK one ask WebKit for cookies, or have some removed, and wait for
 * the outcome as if the calls were synchronous. A request makes a shared record with a mutex, a
 * condition variable and the result, starts WebKit's asynchronous call from the main thread, and
 * sleeps until a callback fills the record or ten seconds pass. A removal chains two such calls: a
 * fetch, then a remove of the records the caller's test picks. Each pending callback owns a
 * heap-allocated shared_ptr to the record, so an answer that comes after the caller gave up still
 * writes to live memory.
 */
#include "gtk_cookies.h"

#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "gtk_internal.h"
#include "gtk_platform.h"

namespace nurvo::gtk {

namespace {

// One read's outcome, filled on the main thread and waited for by the caller.
struct CookieRead {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::string error;
    std::vector<fw::CookieFacts> cookies;

    // The fields change together under the lock, so a waiter that sees finished set also sees the
    // error and the cookies that belong to it.
    void finish(std::string why, std::vector<fw::CookieFacts> found = {}) {
        std::lock_guard lock(mutex);
        error = std::move(why);
        cookies = std::move(found);
        finished = true;
        done.notify_all();
    }
};

void on_cookies(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes back the shared_ptr allocated for this callback, so every return frees it while the
    // waiting caller keeps its own.
    std::unique_ptr<std::shared_ptr<CookieRead>> read(static_cast<std::shared_ptr<CookieRead>*>(data));
    GError* error = nullptr;
    GList* list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
    if (error) {
        (*read)->finish(std::string("The window's cookies could not be read: ") + error->message);
        g_error_free(error);
        return;
    }
    // Only the facts leave here: names and values stay in the web view.
    std::vector<fw::CookieFacts> found;
    for (GList* at = list; at; at = at->next) {
        auto* cookie = static_cast<SoupCookie*>(at->data);
        fw::CookieFacts facts;
        const char* domain = soup_cookie_get_domain(cookie);
        facts.domain = domain ? domain : "";
        facts.http_only = soup_cookie_get_http_only(cookie);
        // A session cookie has no expiry date and leaves ends at its default; otherwise ends is in
        // seconds since the Unix epoch.
        if (GDateTime* ends = soup_cookie_get_expires(cookie)) facts.ends = g_date_time_to_unix(ends);
        found.push_back(std::move(facts));
    }
    g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    (*read)->finish("", std::move(found));
}

// One removal's outcome, the same way.
struct CookieForget {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::string error;
    std::function<bool(const std::string&)> whose;

    void finish(std::string why) {
        std::lock_guard lock(mutex);
        error = std::move(why);
        finished = true;
        done.notify_all();
    }
};

void on_removed(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<CookieForget>> job(static_cast<std::shared_ptr<CookieForget>*>(data));
    GError* error = nullptr;
    webkit_website_data_manager_remove_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error);
    if (error) {
        (*job)->finish(std::string("PhonePe's sign-in could not be removed: ") + error->message);
        g_error_free(error);
        return;
    }
    (*job)->finish("");
}

void on_fetched(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<CookieForget>> job(static_cast<std::shared_ptr<CookieForget>*>(data));
    auto* manager = WEBKIT_WEBSITE_DATA_MANAGER(source);
    GError* error = nullptr;
    GList* all = webkit_website_data_manager_fetch_finish(manager, result, &error);
    if (error) {
        (*job)->finish(std::string("PhonePe's sign-in could not be read: ") + error->message);
        g_error_free(error);
        return;
    }
    GList* theirs = nullptr;
    for (GList* at = all; at; at = at->next) {
        auto* record = static_cast<WebKitWebsiteData*>(at->data);
        const char* name = webkit_website_data_get_name(record);
        // The caller's test runs here, on the main thread. The chosen records are only borrowed
        // from all.
        if ((*job)->whose(name ? name : "")) theirs = g_list_prepend(theirs, record);
    }
    // With nothing to remove, no second callback would come, so the waiter is released here.
    if (!theirs) {
        (*job)->finish("");
    } else {
        // The next callback needs a shared_ptr of its own, because the one held by job is freed
        // when this function returns.
        webkit_website_data_manager_remove(manager, WEBKIT_WEBSITE_DATA_COOKIES, theirs, nullptr, &on_removed,
                                           new std::shared_ptr<CookieForget>(*job));
        // Frees the list cells alone: the records belong to all and are released with it below,
        // after the remove call has been given them.
        g_list_free(theirs);
    }
    g_list_free_full(all, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
}

} // namespace

void keep_cookies(WebKitWebsiteDataManager* manager, const char* data_dir) {
    gchar* file = g_build_filename(data_dir, "cookies.sqlite", nullptr);
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager), file,
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    g_free(file);
}

std::string GtkPlatform::read_cookies(const std::string& label, std::vector<fw::CookieFacts>& out) {
    // Waiting on the main thread would block the very loop that has to deliver the callback.
    if (on_main_thread()) return "The cookies cannot be read on the window thread.";
    auto read = std::make_shared<CookieRead>();
    run_on_main([this, label, read] {
        WebKitWebView* view = web_view(label);
        if (!view) {
            read->finish("There is no window labelled \"" + label + "\".");
            return;
        }
        WebKitCookieManager* cookies =
            webkit_website_data_manager_get_cookie_manager(webkit_web_view_get_website_data_manager(view));
        webkit_cookie_manager_get_all_cookies(cookies, nullptr, &on_cookies, new std::shared_ptr<CookieRead>(read));
    });
    // Bounded: a main loop that has ended answers nothing.
    std::unique_lock lock(read->mutex);
    // The predicate covers an answer that came before the wait began, and spurious wake-ups. The
    // wait returns with the mutex held, so the result can be read directly.
    if (!read->done.wait_for(lock, std::chrono::seconds(10), [&] { return read->finished; }))
        return "The window's cookies did not come within 10 seconds.";
    // On an error or a timeout, out keeps what the caller had in it.
    if (read->error.empty()) out = std::move(read->cookies);
    return read->error;
}

// The test may still be called after this function has timed out, so whatever it captures must
// stay valid as long as the job does.
std::string GtkPlatform::forget_cookies(std::function<bool(const std::string&)> whose) {
    if (on_main_thread()) return "The cookies cannot be removed on the window thread.";
    auto job = std::make_shared<CookieForget>();
    job->whose = std::move(whose);
    run_on_main([this, job] {
        WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(impl_->context);
        webkit_website_data_manager_fetch(manager, WEBKIT_WEBSITE_DATA_COOKIES, nullptr, &on_fetched,
                                          new std::shared_ptr<CookieForget>(job));
    });
    std::unique_lock lock(job->mutex);
    // A timeout says only that no answer came in time; the removal may still go through
    // afterwards.
    if (!job->done.wait_for(lock, std::chrono::seconds(10), [&] { return job->finished; }))
        return "PhonePe's sign-in was not removed within 10 seconds.";
    return job->error;
}

} // namespace nurvo::gtk
