// print_page on WebKitGTK: the window's document printed by the web view's
// print operation on a named printer (GTK's CUPS backend), or written as a
// PDF by GTK's file printer.
#pragma once

#include "gtk_platform.h"
#include "print/page_job.h"

namespace nurvo::gtk {

class GtkPagePrinter final : public print::PagePrinter {
public:
    explicit GtkPagePrinter(GtkPlatform& platform) : platform_(platform) {}
    void print(const std::string& window, const print::PageJob& job, std::function<void(fw::Json)> done) override;

private:
    GtkPlatform& platform_;
};

} // namespace nurvo::gtk
