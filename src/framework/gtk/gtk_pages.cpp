// What the web views load: the program's page files over nurvo://app/, where
// a page may navigate, and where a page's own download lands.
#include "gtk_internal.h"

#include "framework/content_policy.h"
#include "gtk_cookies.h"

namespace nurvo::gtk {

// ---- Page files over nurvo://app/ ----

void GtkPlatform::Impl::serve(WebKitURISchemeRequest* request, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<Asset> asset;
    std::string path;
    if (starts_with(uri, kPageOrigin)) {
        std::string rest = uri + std::char_traits<char>::length(kPageOrigin);
        rest = rest.substr(0, rest.find_first_of("?#"));
        if (char* decoded = g_uri_unescape_string(rest.c_str(), nullptr)) {
            path = decoded;
            g_free(decoded);
            if (path.empty()) path = "index.html";
            asset = impl->assets.find(path);
        }
    }

    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    std::string body, mime;
    int status = 200;
    if (asset) {
        body = std::move(asset->bytes);
        mime = asset->mime;
        const bool text = mime.rfind("text/", 0) == 0 || mime == "application/json" || mime == "image/svg+xml";
        soup_message_headers_append(headers, "Content-Type", (text ? mime + "; charset=utf-8" : mime).c_str());
        if (mime == "text/html") soup_message_headers_append(headers, "Content-Security-Policy", fw::content_policy(body, impl->app.definition().storefront_url).c_str());
    } else {
        status = 404;
        mime = "text/plain";
        body = "There is no file " + (path.empty() ? std::string(uri ? uri : "") : path) + " in this program.";
        soup_message_headers_append(headers, "Content-Type", "text/plain; charset=utf-8");
    }

    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_status(response, status, status == 200 ? "OK" : "Not Found");
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void GtkPlatform::Impl::make_context() {
    gchar* data_dir = g_build_filename(g_get_user_data_dir(), "nurvo-pharmacy", "webdata", nullptr);
    gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), "nurvo-pharmacy", "webcache", nullptr);
    g_mkdir_with_parents(data_dir, 0700);
    g_mkdir_with_parents(cache_dir, 0700);
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
    keep_cookies(manager, data_dir);
    g_free(data_dir);
    g_free(cache_dir);

    context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_register_uri_scheme(context, kScheme, &Impl::serve, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    g_signal_connect(context, "download-started", G_CALLBACK(&Impl::on_download), this);
    // Indian English whatever the desktop's language: dates day first, lakhs in figures.
    static const gchar* const kLanguages[] = {"en-IN", nullptr};
    webkit_web_context_set_preferred_languages(context, kLanguages);

    if (auto png = assets.find("img/app-icon.png")) icon = pixbuf_from_bytes(png->bytes);
}

// ---- Navigation ----

namespace {

// An address of the storefront: its base followed by "/" (or "?"), never a host that merely begins the same.
bool in_storefront(const Window* w, const char* uri) {
    const std::string& base = w->owner->app.definition().storefront_url;
    if (!uri || base.empty() || !starts_with(uri, base.c_str())) return false;
    const char next = uri[base.size()];
    return next == '/' || next == '?';
}

} // namespace

gboolean GtkPlatform::Impl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                             WebKitPolicyDecisionType type, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        if (w->local && webkit_response_policy_decision_is_main_frame_main_resource(response) && in_storefront(w, uri)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));

    // A window that takes pop-ups asks its own rule, for a pop-up as for a
    // link; what passes opens through "create".
    if (w->allow) {
        if (w->allow(uri ? uri : "")) return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // No second web view: a web address goes to the system's browser.
        if (starts_with(uri, "http://") || starts_with(uri, "https://")) w->owner->self.open_uri(uri);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // An outside page stays on the web: never the program's own files.
    if (!w->local) {
        if (is_web_address(uri ? uri : "")) return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // The program's pages stay on their own files; frames may still hold
    // blank, blob and data documents of the page's own making, and the
    // storefront (the design's preview), which the response check below
    // keeps out of the window itself.
    if (starts_with(uri, kPageOrigin) || starts_with(uri, "about:") || starts_with(uri, "blob:") ||
        starts_with(uri, "data:") || in_storefront(w, uri))
        return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// A page's own download (a file the page made, when the save box failed)
// lands in the Downloads folder, made when missing, never over another file.
void GtkPlatform::Impl::on_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(+[](WebKitDownload* d, gchar* suggested, gpointer) {
                         const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
                         gchar* folder = special ? g_strdup(special)
                                                 : g_build_filename(g_get_home_dir(), "Downloads", nullptr);
                         g_mkdir_with_parents(folder, 0755);
                         gchar* base = g_path_get_basename(suggested && *suggested ? suggested : "download");
                         gchar* path = g_build_filename(folder, base, nullptr);
                         const std::string name = base;
                         const auto dot = name.rfind('.');
                         const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
                         const std::string ext = stem.size() == name.size() ? "" : name.substr(dot);
                         for (int n = 2; g_file_test(path, G_FILE_TEST_EXISTS) && n < 1000; ++n) {
                             g_free(path);
                             path = g_build_filename(folder, (stem + " (" + std::to_string(n) + ")" + ext).c_str(), nullptr);
                         }
                         webkit_download_set_destination(d, path);
                         g_free(path);
                         g_free(base);
                         g_free(folder);
                         return TRUE;
                     }),
                     nullptr);
}

} // namespace nurvo::gtk
