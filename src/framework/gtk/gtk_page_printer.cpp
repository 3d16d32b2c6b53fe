#include "gtk_page_printer.h"

#include "print/pdf_fonts.h"

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <utility>

namespace nurvo::gtk {

namespace {

// A printer's job, once drawn into its file and made small, on its way to the spooler.
struct Sending {
    std::function<void(fw::Json)> done;
    std::string path;
    GtkPrintJob* job;
    ~Sending() {
        std::remove(path.c_str());
        g_object_unref(job);
    }
};

struct Running {
    std::function<void(fw::Json)> done;
    bool pdf = false;
    std::string pdf_path;                // the PDF asked for, or the private file a printer's job is drawn into
    GtkPrinter* printer = nullptr;       // a printer's job: where the drawn file goes
    GtkPrintSettings* to_printer = nullptr;
    GtkPageSetup* page = nullptr;
    std::string title;
    bool failed = false;
    bool settled = false;

    ~Running() {
        if (printer) g_object_unref(printer);
        if (to_printer) g_object_unref(to_printer);
        if (page) g_object_unref(page);
    }

    void settle(fw::Json result) {
        if (settled) return;
        settled = true;
        if (printer) std::remove(pdf_path.c_str());
        done(std::move(result));
    }
};

fw::Json result_of(bool pdf, const std::string& status) {
    return {{"ok", status == "printed" || status == "saved"}, {"status", status}, {"pdf", pdf}};
}

void on_failed(WebKitPrintOperation*, GError*, gpointer data) { static_cast<Running*>(data)->failed = true; }

// The drawn file goes to the printer as one job of GTK's own, as the web view
// would have sent it, only smaller.
void send_to_printer(Running* run) {
    GtkPrintJob* job = gtk_print_job_new(run->title.c_str(), run->printer, run->to_printer, run->page);
    GError* error = nullptr;
    if (!gtk_print_job_set_source_file(job, run->pdf_path.c_str(), &error)) {
        g_clear_error(&error);
        g_object_unref(job);
        run->settle(result_of(false, "error"));
        return;
    }
    auto* sending = new Sending{std::move(run->done), run->pdf_path, job};
    run->settled = true;  // the job answers from here
    gtk_print_job_send(
        job,
        [](GtkPrintJob*, gpointer data, const GError* failed) {
            auto* s = static_cast<Sending*>(data);
            s->done(result_of(false, failed ? "error" : "printed"));
        },
        sending, [](gpointer data) { delete static_cast<Sending*>(data); });
}

void on_finished(WebKitPrintOperation* op, gpointer data) {
    auto* run = static_cast<Running*>(data);
    std::error_code ec;
    const auto size = std::filesystem::file_size(run->pdf_path, ec);
    const bool written = !run->failed && !ec && size > 0;
    // Every job's file carries its fonts whole; cut down, a one-line bill is a
    // few kilobytes, not a megabyte. One that could not be cut goes as written.
    if (written) print::subset_pdf_fonts(run->pdf_path);
    if (written && run->printer) send_to_printer(run);
    else run->settle(result_of(run->pdf, written ? "saved" : "error"));
    g_object_unref(op);  // the reference taken when the job started
}

// The printer of that name, or the default one when none is named; null when
// the spooler knows no such printer.
GtkPrinter* find_printer(const std::optional<std::string>& name) {
    struct Look {
        const std::optional<std::string>& name;
        GtkPrinter* found = nullptr;
    } look{name};
    gtk_enumerate_printers(
        [](GtkPrinter* printer, gpointer data) -> gboolean {
            auto* l = static_cast<Look*>(data);
            const bool match = l->name ? l->name->compare(gtk_printer_get_name(printer)) == 0
                                       : gtk_printer_is_default(printer) && !gtk_printer_is_virtual(printer);
            if (match) l->found = GTK_PRINTER(g_object_ref(printer));
            return match;
        },
        &look, nullptr, TRUE);
    return look.found;
}

// The page learns the end of its own print through a DOM event.
void tell_page(WebKitWebView* view, bool printed) {
    const std::string script = std::string("dispatchEvent(new CustomEvent('nurvo-printed', {detail: {printed: ") +
                               (printed ? "true" : "false") + "}}));";
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

struct BoxRun {
    WebKitWebView* view;
    bool failed = false;
    bool told = false;
    bool held = true;

    // Last, as it may end the operation and this record with it.
    void release(WebKitPrintOperation* op) {
        if (!held) return;
        held = false;
        g_object_unref(op);
    }

    void tell(bool printed) {
        if (told) return;
        told = true;
        tell_page(view, printed);
    }
};

gboolean on_page_print(WebKitWebView* view, WebKitPrintOperation* op, gpointer) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    auto* run = new BoxRun{view};
    g_object_ref(op);  // until the job ends
    g_signal_connect(op, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError*, gpointer data) {
        static_cast<BoxRun*>(data)->failed = true;
    }), run);
    g_signal_connect(op, "finished", G_CALLBACK(+[](WebKitPrintOperation* o, gpointer data) {
        auto* r = static_cast<BoxRun*>(data);
        r->tell(!r->failed);
        r->release(o);
    }), run);
    // A job that ends without "finished" still answers.
    g_object_weak_ref(G_OBJECT(op), [](gpointer data, GObject*) {
        auto* r = static_cast<BoxRun*>(data);
        r->tell(false);
        delete r;
    }, run);
    if (webkit_print_operation_run_dialog(op, GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr) !=
        WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
        run->tell(false);
        run->release(op);
    }
    return TRUE;
}

} // namespace

void tell_page_how_its_print_ended(WebKitWebView* view) {
    g_signal_connect(view, "print", G_CALLBACK(on_page_print), nullptr);
}

void GtkPagePrinter::print(const std::string& window, const print::PageJob& job,
                           std::function<void(fw::Json)> done) {
    const bool pdf = job.pdf_path.has_value();
    WebKitWebView* view = platform_.web_view(window);
    if (!view) {
        done({{"ok", false}, {"status", "error"}, {"pdf", pdf}, {"message", "the window has no web view"}});
        return;
    }

    // A printer's job is drawn into a private file first: the web view writes
    // every font whole, and only a file can be cut down before it is sent.
    GtkPrinter* printer = nullptr;
    std::string path;
    if (pdf) {
        path = *job.pdf_path;
    } else {
        printer = find_printer(job.printer);
        if (!printer) {
            done(result_of(false, "printer-unavailable"));
            return;
        }
        GError* error = nullptr;
        gchar* name = nullptr;
        const int fd = g_file_open_tmp("nurvo-print-XXXXXX.pdf", &name, &error);
        if (fd < 0) {
            g_object_unref(printer);
            done({{"ok", false}, {"status", "error"}, {"pdf", false},
                  {"message", error ? error->message : "no room for the print file"}});
            g_clear_error(&error);
            return;
        }
        close(fd);
        path = name;
        g_free(name);
    }

    // WebKitGTK prints a turned page setup as blank pages, so a sideways sheet
    // goes as an upright page of the turned size.
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_orientation(settings, GTK_PAGE_ORIENTATION_PORTRAIT);
    gtk_print_settings_set_scale(settings, job.scale * 100);
    gtk_print_settings_set_use_color(settings, job.color);
    gtk_print_settings_set_duplex(settings, job.duplex == print::Duplex::Long    ? GTK_PRINT_DUPLEX_HORIZONTAL
                                            : job.duplex == print::Duplex::Short ? GTK_PRINT_DUPLEX_VERTICAL
                                                                                 : GTK_PRINT_DUPLEX_SIMPLEX);
    GtkPrintSettings* to_printer = nullptr;
    if (pdf) {
        gtk_print_settings_set_n_copies(settings, job.copies);
        gtk_print_settings_set_collate(settings, job.collate);
    } else {
        // The printer makes the copies and sheets of several pages, as it would
        // for the web view; the file holds the pages asked for, once.
        to_printer = gtk_print_settings_copy(settings);
        gtk_print_settings_set_scale(to_printer, 100);  // the file is drawn to scale
        gtk_print_settings_set_printer(to_printer, gtk_printer_get_name(printer));
        gtk_print_settings_set_n_copies(to_printer, job.copies);
        gtk_print_settings_set_collate(to_printer, job.collate);
        if (job.pages_per_side) gtk_print_settings_set_number_up(to_printer, *job.pages_per_side);
        if (!job.page_ranges.empty()) {
            gtk_print_settings_set_print_pages(settings, GTK_PRINT_PAGES_RANGES);
            gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_PAGE_RANGES, job.page_ranges.c_str());
        }
    }
    // GTK's own file printer writes the PDF; a printer name would send it to paper.
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri ? uri : "");
    g_free(uri);

    GtkPageSetup* page = gtk_page_setup_new();
    gtk_page_setup_set_orientation(page, GTK_PAGE_ORIENTATION_PORTRAIT);
    double width = job.width_in ? *job.width_in : gtk_page_setup_get_paper_width(page, GTK_UNIT_INCH);
    double height = job.height_in ? *job.height_in : gtk_page_setup_get_paper_height(page, GTK_UNIT_INCH);
    if (job.landscape) std::swap(width, height);
    if (job.width_in || job.landscape) {
        GtkPaperSize* paper = gtk_paper_size_new_custom("nurvo", "Nurvo", width, height, GTK_UNIT_INCH);
        gtk_page_setup_set_paper_size(page, paper);
        gtk_print_settings_set_paper_size(settings, paper);
        if (to_printer) gtk_print_settings_set_paper_size(to_printer, paper);
        gtk_paper_size_free(paper);
    }
    gtk_page_setup_set_top_margin(page, job.margin_top, GTK_UNIT_INCH);
    gtk_page_setup_set_bottom_margin(page, job.margin_bottom, GTK_UNIT_INCH);
    gtk_page_setup_set_left_margin(page, job.margin_left, GTK_UNIT_INCH);
    gtk_page_setup_set_right_margin(page, job.margin_right, GTK_UNIT_INCH);

    WebKitPrintOperation* op = webkit_print_operation_new(view);
    webkit_print_operation_set_print_settings(op, settings);
    webkit_print_operation_set_page_setup(op, page);
    g_object_unref(settings);

    // The job is named as the page names it: the document's title ("Bill INV-0001").
    const gchar* title = webkit_web_view_get_title(view);
    auto* run = new Running{std::move(done), pdf, path, printer, to_printer, page, title && *title ? title : "Nurvo"};
    g_signal_connect(op, "failed", G_CALLBACK(on_failed), run);
    g_signal_connect(op, "finished", G_CALLBACK(on_finished), run);
    // Jobs run one at a time, so one that ends without "finished" must still
    // answer, or every later page job would wait behind it.
    g_object_weak_ref(G_OBJECT(op), [](gpointer data, GObject*) {
        auto* r = static_cast<Running*>(data);
        r->settle(result_of(r->pdf, "error"));
        delete r;
    }, run);
    webkit_print_operation_print(op);
}

} // namespace nurvo::gtk
