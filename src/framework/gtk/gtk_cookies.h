// The web views' cookies: kept on disk, and read as facts for the host.
#pragma once

typedef struct _WebKitWebsiteDataManager WebKitWebsiteDataManager;

namespace nurvo::gtk {

// Cookies that carry an end date survive a restart: a sign-in made in a
// side window lasts as long as its site lets it.
void keep_cookies(WebKitWebsiteDataManager* manager, const char* data_dir);

} // namespace nurvo::gtk
