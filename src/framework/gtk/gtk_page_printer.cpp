#include "gtk_page_printer.h"

#include "print/pdf_fonts.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <utility>

namespace nurvo::gtk {

namespace {

struct Running {
    std::function<void(fw::Json)> done;
    bool pdf = false;
    std::string pdf_path;
    bool failed = false;
    std::string status = "error";
    bool settled = false;

    void settle(fw::Json result) {
        if (settled) return;
        settled = true;
        done(std::move(result));
    }
};

fw::Json result_of(bool pdf, const std::string& status) {
    return {{"ok", status == "printed" || status == "saved"}, {"status", status}, {"pdf", pdf}};
}

void on_failed(WebKitPrintOperation*, GError* error, gpointer data) {
    auto* run = static_cast<Running*>(data);
    run->failed = true;
    run->status = !run->pdf && error && g_error_matches(error, WEBKIT_PRINT_ERROR, WEBKIT_PRINT_ERROR_PRINTER_NOT_FOUND)
                      ? "printer-unavailable"
                      : "error";
}

void on_finished(WebKitPrintOperation* op, gpointer data) {
    auto* run = static_cast<Running*>(data);
    std::string status = run->failed ? run->status : run->pdf ? "saved" : "printed";
    std::error_code ec;
    if (status == "saved" && !std::filesystem::exists(run->pdf_path, ec)) status = "error";
    // A PDF whose fonts could not be cut down is still a good PDF: it goes as written.
    if (status == "saved") print::subset_pdf_fonts(run->pdf_path);
    run->settle(result_of(run->pdf, status));
    g_object_unref(op);  // the reference taken when the job started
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

    // WebKitGTK prints a turned page setup as blank pages, so a sideways sheet
    // goes as an upright page of the turned size.
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_orientation(settings, GTK_PAGE_ORIENTATION_PORTRAIT);
    gtk_print_settings_set_scale(settings, job.scale * 100);
    gtk_print_settings_set_n_copies(settings, job.copies);
    gtk_print_settings_set_collate(settings, job.collate);
    gtk_print_settings_set_use_color(settings, job.color);
    gtk_print_settings_set_duplex(settings, job.duplex == print::Duplex::Long    ? GTK_PRINT_DUPLEX_HORIZONTAL
                                            : job.duplex == print::Duplex::Short ? GTK_PRINT_DUPLEX_VERTICAL
                                                                                 : GTK_PRINT_DUPLEX_SIMPLEX);
    if (pdf) {
        // GTK's own file printer writes the PDF; a printer name would send it to paper.
        gtk_print_settings_set_printer(settings, "Print to File");
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
        gchar* uri = g_filename_to_uri(job.pdf_path->c_str(), nullptr, nullptr);
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri ? uri : "");
        g_free(uri);
    } else {
        if (job.printer) gtk_print_settings_set_printer(settings, job.printer->c_str());
        if (!job.page_ranges.empty()) {
            gtk_print_settings_set_print_pages(settings, GTK_PRINT_PAGES_RANGES);
            gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_PAGE_RANGES, job.page_ranges.c_str());
        }
        if (job.pages_per_side) gtk_print_settings_set_number_up(settings, *job.pages_per_side);
    }

    GtkPageSetup* page = gtk_page_setup_new();
    gtk_page_setup_set_orientation(page, GTK_PAGE_ORIENTATION_PORTRAIT);
    double width = job.width_in ? *job.width_in : gtk_page_setup_get_paper_width(page, GTK_UNIT_INCH);
    double height = job.height_in ? *job.height_in : gtk_page_setup_get_paper_height(page, GTK_UNIT_INCH);
    if (job.landscape) std::swap(width, height);
    if (job.width_in || job.landscape) {
        GtkPaperSize* paper = gtk_paper_size_new_custom("nurvo", "Nurvo", width, height, GTK_UNIT_INCH);
        gtk_page_setup_set_paper_size(page, paper);
        gtk_print_settings_set_paper_size(settings, paper);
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
    g_object_unref(page);

    auto* run = new Running{std::move(done), pdf, job.pdf_path.value_or("")};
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
