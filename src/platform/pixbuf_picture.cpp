/*
 * Decodes picture bytes with gdk-pixbuf and hands out the pixels, whole or as a horizontal band,
 * at the picture's own size or scaled. A band is cut without copying, and the result is a view
 * whose keep member holds the memory. The last scaling stays in the object, so several bands at
 * one size cost one scaling.
 */
#include "pixbuf_picture.h"

namespace nurvo::platform {

namespace {

// Takes over the caller's reference and releases it with the last copy; null is allowed.
std::shared_ptr<GdkPixbuf> hold(GdkPixbuf* p) {
    return std::shared_ptr<GdkPixbuf>(p, [](GdkPixbuf* q) { if (q) g_object_unref(q); });
}

// Frees the error, so the caller must not use it afterwards.
std::string message_of(GError* error) {
    std::string text = error && error->message ? error->message : "";
    if (error) g_error_free(error);
    return text;
}

} // namespace

PixbufPicture::PixbufPicture(GdkPixbuf* pixbuf) : own_(pixbuf) {}
// Releases only this object's reference; pixels already handed out hold their own.
PixbufPicture::~PixbufPicture() { g_object_unref(own_); }

Result<std::pair<std::uint32_t, std::uint32_t>> PixbufPicture::size() {
    return {std::pair<std::uint32_t, std::uint32_t>(gdk_pixbuf_get_width(own_), gdk_pixbuf_get_height(own_)), {}};
}

Result<Pixels> PixbufPicture::pixels(std::uint32_t width, std::uint32_t height, bool scaled, std::optional<Band> band) {
    std::shared_ptr<GdkPixbuf> whole;
    if (!scaled) {
        // The width and height passed in play no part here. The extra reference is the one hold
        // releases, so own_ keeps its own.
        whole = hold(GDK_PIXBUF(g_object_ref(own_)));
    } else {
        if (!scaled_ || std::uint32_t(gdk_pixbuf_get_width(scaled_.get())) != width ||
            std::uint32_t(gdk_pixbuf_get_height(scaled_.get())) != height) {
            // Dropped before the new scaling is made, so the object does not hold two at once.
            scaled_.reset();
            // Bilinear in gdk-pixbuf averages over each pixel's area when
            // shrinking, so small print is not dropped between samples.
            GdkPixbuf* s = gdk_pixbuf_scale_simple(own_, int(width), int(height), GDK_INTERP_BILINEAR);
            if (!s) return Result<Pixels>::fail(step_error("scaling", "not enough memory for the picture"));
            scaled_ = hold(s);
        }
        whole = scaled_;
    }
    std::shared_ptr<GdkPixbuf> part = whole;
    if (band) {
        // Added in 64 bits, so a top near the 32-bit limit cannot wrap round and pass. In a
        // picture 1000 high, top 800 with height 200 fits and with height 201 fails.
        if (band->height == 0 || band->top + std::uint64_t(band->height) > std::uint64_t(gdk_pixbuf_get_height(whole.get())))
            return Result<Pixels>::fail(step_error("cutting a band", "the band lies outside the picture"));
        part = hold(gdk_pixbuf_new_subpixbuf(whole.get(), 0, int(band->top), gdk_pixbuf_get_width(whole.get()), int(band->height)));
    }
    const guint8* data = gdk_pixbuf_read_pixels(part.get());
    if (!data || gdk_pixbuf_get_bits_per_sample(part.get()) != 8)
        return Result<Pixels>::fail(step_error("decoding the picture", "the pixels are not 8-bit"));
    Pixels px;
    px.width = std::uint32_t(gdk_pixbuf_get_width(part.get()));
    px.height = std::uint32_t(gdk_pixbuf_get_height(part.get()));
    px.channels = gdk_pixbuf_get_n_channels(part.get());
    // A band keeps the row stride of the whole picture, so rows must be stepped by this and not by
    // width times channels.
    px.stride = gdk_pixbuf_get_rowstride(part.get());
    px.data = data;
    // A band's pixbuf holds a reference to the one it was cut from, so this pointer alone keeps
    // the memory alive.
    px.keep = part;
    return {std::move(px), {}};
}

Result<std::unique_ptr<Picture>> decode_picture(const std::vector<std::uint8_t>& bytes) {
    const std::string step = "not a picture this computer can open";
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* error = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error);
    if (!ok) {
        // A loader must be closed before its last reference goes, even after a failed write. The
        // error to report is already in hand, so none is asked for here.
        gdk_pixbuf_loader_close(loader, nullptr);
        g_object_unref(loader);
        return Result<std::unique_ptr<Picture>>::fail(step_error(step, message_of(error)));
    }
    // Closing marks the end of the data, so a file cut short can still fail here.
    if (!gdk_pixbuf_loader_close(loader, &error)) {
        g_object_unref(loader);
        return Result<std::unique_ptr<Picture>>::fail(step_error(step, message_of(error)));
    }
    // The first frame of an animation; the orientation tag stays unapplied.
    GdkPixbuf* first = gdk_pixbuf_loader_get_pixbuf(loader);
    if (!first) {
        g_object_unref(loader);
        return Result<std::unique_ptr<Picture>>::fail(step_error(step, "no picture in the file"));
    }
    // The loader owns the pixbuf: without a reference of our own it would go with the loader.
    // PixbufPicture takes this one over.
    g_object_ref(first);
    g_object_unref(loader);
    return {std::unique_ptr<Picture>(new PixbufPicture(first)), {}};
}

} // namespace nurvo::platform
