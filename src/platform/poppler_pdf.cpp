// PDF pages through poppler-glib, drawn with cairo.
#include <poppler.h>

#include <cairo.h>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "pixbuf_picture.h"

namespace nurvo::platform {

namespace {

// One open PDF, giving page sizes, drawn pages and the page text as cells. Each method that needs
// a page opens it by its index, counted from 0, and releases it before returning.
class PopplerPdf : public PdfDocument {
public:
    PopplerPdf(PopplerDocument* doc, GBytes* bytes) : doc_(doc), bytes_(bytes) {}
    ~PopplerPdf() override {
        // The document goes before the bytes it reads from.
        g_object_unref(doc_);
        g_bytes_unref(bytes_);
    }

    int page_count() override { return poppler_document_get_n_pages(doc_); }

    // Width and height in points of 1/72 inch: an A4 page gives about 595 × 842.
    Result<std::pair<float, float>> page_size(int index) override {
        PopplerPage* page = poppler_document_get_page(doc_, index);
        if (!page) return Result<std::pair<float, float>>::fail(step_error("opening a page", "poppler has no such page"));
        double w = 0, h = 0;
        poppler_page_get_size(page, &w, &h);
        g_object_unref(page);
        return {std::pair<float, float>(float(w), float(h)), {}};
    }

    // Renders onto a cairo surface of the asked size and copies that into a pixbuf, so a drawn
    // page is used just like a decoded photograph. Every way out releases the page and the
    // surface.
    Result<std::unique_ptr<Picture>> draw(int index, std::uint32_t width, std::uint32_t height) override {
        using R = Result<std::unique_ptr<Picture>>;
        const std::string step = "drawing the page";
        PopplerPage* page = poppler_document_get_page(doc_, index);
        if (!page) return R::fail(step_error(step, "poppler has no such page"));
        double w = 0, h = 0;
        poppler_page_get_size(page, &w, &h);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(width), int(height));
        // Cairo returns a surface object even when it fails, for instance on a size too large;
        // only the status tells, and the object must still be destroyed.
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            std::string why = cairo_status_to_string(cairo_surface_status(surface));
            cairo_surface_destroy(surface);
            g_object_unref(page);
            return R::fail(step_error(step, why));
        }
        cairo_t* cr = cairo_create(surface);
        // The new surface starts out black and a page paints only its own marks, so the paper has
        // to be painted first.
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        // Stretched to the size asked for, as the page's proportions nearly give.
        if (w > 0 && h > 0) cairo_scale(cr, width / w, height / h);
        poppler_page_render(page, cr);
        // Cairo keeps the first error in its context, so this one check covers the painting and
        // scaling above as well. It must be read before the context is destroyed.
        cairo_status_t status = cairo_status(cr);
        cairo_destroy(cr);
        g_object_unref(page);
        if (status != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            return R::fail(step_error(step, cairo_status_to_string(status)));
        }
        // Finishes pending drawing, as the surface's memory is read directly below.
        cairo_surface_flush(surface);
        GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, int(width), int(height));
        if (!pixbuf) {
            cairo_surface_destroy(surface);
            return R::fail(step_error(step, "not enough memory for the page"));
        }
        // Cairo's RGB24 is one native-endian 32-bit word per pixel, 0xXXRRGGBB.
        const unsigned char* from = cairo_image_surface_get_data(surface);
        int from_stride = cairo_image_surface_get_stride(surface);
        guint8* to = gdk_pixbuf_get_pixels(pixbuf);
        int to_stride = gdk_pixbuf_get_rowstride(pixbuf);
        // Rows on either side may end in padding, so each is found by its own stride.
        for (std::uint32_t y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(from + std::size_t(y) * from_stride);
            guint8* out = to + std::size_t(y) * to_stride;
            for (std::uint32_t x = 0; x < width; ++x) {
                std::uint32_t p = row[x];
                // 0x00FF8040 becomes 255, 128, 64: each cast keeps the low eight bits, which also
                // drops the unused top byte.
                out[3 * x] = guint8(p >> 16);
                out[3 * x + 1] = guint8(p >> 8);
                out[3 * x + 2] = guint8(p);
            }
        }
        cairo_surface_destroy(surface);
        return {std::unique_ptr<Picture>(new PixbufPicture(pixbuf)), {}};
    }

    // Walks the characters and their boxes side by side and joins them into cells, each boxed by
    // the union of its characters' boxes. A missing page, or one without text such as a plain
    // scan, gives an empty list.
    std::vector<ReaderWord> text_cells(int index) override {
        std::vector<ReaderWord> words;
        PopplerPage* page = poppler_document_get_page(doc_, index);
        if (!page) return words;
        gchar* text = poppler_page_get_text(page);
        PopplerRectangle* boxes = nullptr;
        guint count = 0;
        // One box for each character of the page's text, in the same order.
        if (text && poppler_page_get_text_layout(page, &boxes, &count)) {
            ReaderWord word;
            double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
            // Stores the open cell and starts an empty one. A cell is open as long as its text is
            // not empty, so calling this twice in a row adds nothing.
            auto close = [&] {
                if (word.text.empty()) return;
                word.x = float(x1), word.y = float(y1), word.w = float(x2 - x1), word.h = float(y2 - y1);
                words.push_back(word);
                word = ReaderWord{};
            };
            guint i = 0;
            bool spaced = false;
            // Steps by whole UTF-8 characters, since a box belongs to a character and not to a
            // byte, and stops at the end of the shorter of the two.
            for (const gchar* c = text; *c && i < count; c = g_utf8_next_char(c), ++i) {
                gunichar u = g_utf8_get_char(c);
                // A space uses up its box as well, so i still moves on. A line end closes the
                // cell; any other space is only remembered, and only inside a cell, so no cell
                // begins with one.
                if (g_unichar_isspace(u)) {
                    if (u == '\n') close();
                    spaced = !word.text.empty();
                    continue;
                }
                const PopplerRectangle& b = boxes[i];
                // The text runs columns together with no space between them: a
                // gap in print with no space, a wide one, a step back or a new
                // row ends the cell; one space between words keeps it.
                const double high = std::max(b.y2 - b.y1, 1.0), gap = b.x1 - x2;
                // For characters 10 high, a gap of 3 with no space before it is over 2.5 and ends
                // the cell; after a space the limit is 8, so the same gap keeps two words
                // together. A top more than 5 away from the cell's top is a new row. The least
                // height of 1 keeps these limits above zero for flat boxes.
                if (!word.text.empty() && (gap > (spaced ? 0.8 : 0.25) * high || b.x1 < x1 ||
                                           std::abs(b.y1 - y1) > 0.5 * high))
                    close();
                // A new cell starts from this character's box. In an open one the remembered
                // spaces become a single one, written only now that a character follows, so no
                // cell ends with a space.
                if (word.text.empty()) x1 = b.x1, y1 = b.y1, x2 = b.x2, y2 = b.y2;
                else if (spaced) word.text += ' ';
                spaced = false;
                x1 = std::min(x1, b.x1), y1 = std::min(y1, b.y1), x2 = std::max(x2, b.x2), y2 = std::max(y2, b.y2);
                word.text.append(c, std::size_t(g_utf8_next_char(c) - c));
            }
            // The last cell may have no line end after it to close it.
            close();
        }
        // Both may still be null here, which g_free accepts.
        g_free(boxes);
        g_free(text);
        g_object_unref(page);
        return words;
    }

private:
    PopplerDocument* doc_;
    GBytes* bytes_;  // poppler reads from these for the document's life
};

} // namespace

// g_bytes_new copies the data, so the caller's vector need not outlive the document.
Result<std::unique_ptr<PdfDocument>> open_pdf_document(const std::vector<std::uint8_t>& bytes) {
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    GError* error = nullptr;
    PopplerDocument* doc = poppler_document_new_from_bytes(data, nullptr, &error);
    if (!doc) {
        // The reason is copied out before the error is freed. No document took over the bytes, so
        // they are released here too.
        std::string why = error && error->message ? error->message : "";
        if (error) g_error_free(error);
        g_bytes_unref(data);
        return Result<std::unique_ptr<PdfDocument>>::fail(
            step_error("not a PDF this computer can open (a password on it?)", why));
    }
    // PopplerPdf takes over both references, so neither is released here.
    return {std::unique_ptr<PdfDocument>(new PopplerPdf(doc, data)), {}};
}

} // namespace nurvo::platform
