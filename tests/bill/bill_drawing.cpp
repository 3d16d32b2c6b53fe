/*
 * Draws one fixed bill with cairo and Pango, either as a PNG picture or as a PDF of several pages.
 * Both ways share the same page routine, which works in A4 points; the PNG way scales the context
 * first, while the PDF surface already has that size. The rows come from a single table that is
 * also open to callers, so what is drawn can be compared with what is read back.
 */
#include "bill_drawing.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

namespace nurvo::test {

// The figures agree with each other: amount is qty × rate, as in 12 × 41.60 = 499.20, and the
// amounts add up to the 10731.70 that draw_page prints as fixed text. A changed row needs that
// total changed too.
const std::vector<BillRow>& bill_rows() {
    static const std::vector<BillRow> rows = {
        {"DOLOPAR 650 TAB", "15S", "BT4417", "08/27", "12", "41.60", "58.24", "499.20"},
        {"AZICIN 500 TAB", "3S", "KX2093", "11/26", "20", "71.25", "99.75", "1425.00"},
        {"PANTOCID DSR CAP", "10S", "PD7781", "02/28", "15", "148.30", "207.62", "2224.50"},
        {"MONTAIR LC TAB", "10S", "ML5526", "06/27", "8", "189.00", "264.60", "1512.00"},
        {"SHELCAL 500 TAB", "15S", "SC3308", "09/27", "25", "88.40", "123.76", "2210.00"},
        {"CETZINE 10 TAB", "10S", "CZ9142", "01/28", "30", "19.20", "26.88", "576.00"},
        {"BECOSULES CAP", "20S", "BC6604", "04/27", "18", "36.50", "51.10", "657.00"},
        {"ALLEGRA 120 TAB", "10S", "AG2275", "12/27", "10", "162.80", "227.92", "1628.00"},
    };
    return rows;
}

namespace {

// The point (x, y) is the top left corner of the text, not its baseline. The layout keeps its own
// copy of the font description, so both are released here.
void text_at(cairo_t* cr, double x, double y, const std::string& text, const char* font) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* desc = pango_font_description_from_string(font);
    pango_layout_set_font_description(layout, desc);
    pango_layout_set_text(layout, text.c_str(), -1);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(desc);
    g_object_unref(layout);
}

// One A4 page in points: the firm, the bill's heading, the table with its rules.
void draw_page(cairo_t* cr) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    text_at(cr, 40, 36, "SHREE BALAJI PHARMA DISTRIBUTORS", "DejaVu Sans Bold 14");
    text_at(cr, 40, 60, "Shop 4, Market Yard, Pune 411037   GSTIN 27AABCS1429B1Z5", "DejaVu Sans 9");
    text_at(cr, 40, 84, "TAX INVOICE   Bill No: SB/2417   Date: 14/12/2026", "DejaVu Sans 10");
    // Column starts, headings and the cells of a row are matched by index, and the loops run to a
    // fixed 9, so a new column must be added in each of these places.
    const double xs[] = {40, 70, 200, 240, 300, 350, 385, 440, 500};
    const char* heads[] = {"Sr", "Product", "Pack", "Batch", "Expiry", "Qty", "Rate", "MRP", "Amount"};
    // y runs down the page: headings at 120, first row at 138 with its text 4 lower, then 24 a
    // row. Eight rows end at 330, which puts the closing rule at 332 and the total at 342.
    double y = 120;
    cairo_set_line_width(cr, 0.6);
    cairo_move_to(cr, 36, y - 4);
    cairo_line_to(cr, 560, y - 4);
    cairo_stroke(cr);
    for (int c = 0; c < 9; ++c) text_at(cr, xs[c], y, heads[c], "DejaVu Sans Bold 9");
    y += 18;
    cairo_move_to(cr, 36, y - 2);
    cairo_line_to(cr, 560, y - 2);
    cairo_stroke(cr);
    int sr = 1;
    for (const auto& r : bill_rows()) {
        const std::string cells[] = {std::to_string(sr++), r.product, r.pack, r.batch, r.expiry, r.qty, r.rate, r.mrp, r.amount};
        for (int c = 0; c < 9; ++c) text_at(cr, xs[c], y + 4, cells[c], "DejaVu Sans 9");
        y += 24;
    }
    cairo_move_to(cr, 36, y + 2);
    cairo_line_to(cr, 560, y + 2);
    cairo_stroke(cr);
    text_at(cr, 380, y + 12, "Grand Total: 10731.70", "DejaVu Sans Bold 10");
}

} // namespace

bool draw_bill_png(const std::string& path, int width, int height) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // The smaller ratio keeps the whole page in the picture and its proportions true. 1190 × 1684
    // gives 2; 1000 × 842 gives 1, leaving white to the right of the page.
    double k = std::min(width / 595.0, height / 842.0);
    cairo_scale(cr, k, k);
    draw_page(cr);
    cairo_destroy(cr);
    // Cairo hands back a surface in an error state rather than null, so a failed creation also
    // ends up here as false.
    bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

bool draw_bill_pdf(const std::string& path, int pages, bool blank) {
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 595, 842);
    cairo_t* cr = cairo_create(surface);
    for (int i = 0; i < pages; ++i) {
        if (blank) {
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_paint(cr);
            cairo_set_source_rgb(cr, 0, 0, 0);
            text_at(cr, 40, 40, "Page " + std::to_string(i + 1), "DejaVu Sans 10");
        } else {
            draw_page(cr);
        }
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    // Finishing writes out the rest of the PDF, so the status has to be read after it to include
    // write errors, and before the surface is destroyed.
    cairo_surface_finish(surface);
    bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

} // namespace nurvo::test
