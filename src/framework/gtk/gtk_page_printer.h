// print_page on WebKitGTK: the window's document written as a PDF by the web
// view's print operation through GTK's file printer, its fonts cut down, and
// for a printer then sent as one job of GTK's own (its CUPS backend).
#pragma once

#include "gtk_platform.h"
#include "print/page_job.h"

#include <webkit2/webkit2.h>

namespace nurvo::gtk {

class GtkPagePrinter final : public print::PagePrinter {
public:
    explicit GtkPagePrinter(GtkPlatform& platform) : platform_(platform) {}
    void print(const std::string& window, const print::PageJob& job, std::function<void(fw::Json)> done) override;

private:
    GtkPlatform& platform_;
};

// The page's own print (window.print) runs GTK's print box; the page is told
// how it ended, so a box that was cancelled or a job that failed is never taken
// for a print.
void tell_page_how_its_print_ended(WebKitWebView* view);

} // namespace nurvo::gtk
