// A picture held as a GdkPixbuf: photographs decoded by gdk-pixbuf, and PDF
// pages once drawn.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "reading.h"

namespace nurvo::platform {

class PixbufPicture : public Picture {
public:
    explicit PixbufPicture(GdkPixbuf* pixbuf);  // takes the reference
    ~PixbufPicture() override;
    Result<std::pair<std::uint32_t, std::uint32_t>> size() override;
    Result<Pixels> pixels(std::uint32_t width, std::uint32_t height, bool scaled, std::optional<Band> band) override;

private:
    GdkPixbuf* own_;
    // The last scaling, kept while the page's bands are cut from it.
    std::shared_ptr<GdkPixbuf> scaled_;
};

Result<std::unique_ptr<Picture>> decode_picture(const std::vector<std::uint8_t>& bytes);

} // namespace nurvo::platform
