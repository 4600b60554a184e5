// A document the scanner images: 8-bit RGB pixels at a resolution, placed
// with its top left corner at the origin of the flatbed, of a feeder sheet
// or of the transparency unit. Outside the document the scanner sees white.
//
// Rows are stored with one white pixel past the last column, and one white
// row past the last row, so that the sampling engine reads "outside" through
// the same index arithmetic as "inside" (no branch per pixel).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace simscsi {

inline constexpr uint32_t kDefaultDocumentDpi = 300;
// Largest document the readers accept (pixels), so that a hostile header
// cannot ask for gigabytes.
inline constexpr uint64_t kMaxDocumentPixels = 60'000'000;
inline constexpr uint32_t kMaxDocumentSide = 65535;

class Document {
public:
    // A white document of the given size; fill it with set_pixel/row_data.
    // Throws std::bad_alloc when memory is short (the readers catch it).
    Document(uint32_t width, uint32_t height, uint32_t x_dpi, uint32_t y_dpi, std::string name);
    // A document whose pixels the caller writes, every one of every row,
    // before anyone reads them: the storage is not filled first (a renderer
    // that draws each row whole would only overwrite the fill). The white
    // column past the last one and the white row are set here.
    struct Unfilled {};
    Document(uint32_t width, uint32_t height, uint32_t x_dpi, uint32_t y_dpi, std::string name,
             Unfilled);

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    uint32_t x_dpi() const { return x_dpi_; }
    uint32_t y_dpi() const { return y_dpi_; }
    const std::string& name() const { return name_; }

    // Row y (RGB, width + 1 pixels, the last one white); any y outside the
    // document gives the white row.
    const uint8_t* row(int64_t y) const {
        if (y < 0 || y >= static_cast<int64_t>(height_)) y = height_;
        return pixels_.get() + static_cast<size_t>(y) * stride_;
    }
    uint8_t* row_data(uint32_t y) { return pixels_.get() + static_cast<size_t>(y) * stride_; }
    void set_pixel(uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b) {
        uint8_t* p = row_data(y) + 3 * static_cast<size_t>(x);
        p[0] = r;
        p[1] = g;
        p[2] = b;
    }

    // The luminance (299 R + 587 G + 114 B + 500) / 1000 of row y, width + 1
    // values (the last one white; any y outside gives the white row), or
    // null when there was no memory for it. Made for the whole document at
    // the first call (once, whichever device thread asks first), so that
    // grey pages copy rows instead of computing every pixel of every page
    // again. The pixels must not change after the first call.
    const uint8_t* luminance_row(int64_t y) const;
    // Channel c (0..2) of row y alone, width + 1 values like luminance_row,
    // or null when there was no memory for it; made for the whole document
    // at the first call, for the pages that take each channel on its own
    // (four-channel bit planes). The pixels must not change after it.
    const uint8_t* channel_row(int c, int64_t y) const;

private:
    uint32_t width_, height_, x_dpi_, y_dpi_;
    size_t stride_;
    std::unique_ptr<uint8_t[]> pixels_;  // stride_ x (height_ + 1)
    std::string name_;
    mutable std::once_flag luminance_once_;
    mutable std::vector<uint8_t> luminance_;  // (width + 1) x (height + 1)
    mutable std::once_flag planes_once_;
    mutable std::vector<uint8_t> planes_;  // 3 x (width + 1) x (height + 1), channel by channel
};

using DocumentPtr = std::shared_ptr<const Document>;

// Reads a PNM (P4, P5, P6 with 8-bit samples), PNG or TIFF file, chosen by
// its first bytes: a regular file of at most kMaxDocumentFileBytes
// (document_file.h). A damaged file is refused with the reason its reader
// gives. PNG and TIFF need the libraries the build found; without them the
// reason says so. Null with the reason in error.
DocumentPtr load_document(const std::string& path, std::string& error);

// The format readers behind load_document, on the file's bytes.
DocumentPtr read_pnm(const std::vector<uint8_t>& bytes, const std::string& name,
                     std::string& error);
DocumentPtr read_png(const std::vector<uint8_t>& bytes, const std::string& name,
                     std::string& error);
DocumentPtr read_tiff(const std::vector<uint8_t>& bytes, const std::string& name,
                      std::string& error);
bool png_supported();
bool tiff_supported();

// The built-in test chart (one shared instance, made at the first use), or
// null when there was no memory for it.
DocumentPtr test_chart_document();
// A new copy of the chart, drawn now (throws std::bad_alloc when memory is
// short); test_chart_document keeps the one the devices share.
DocumentPtr render_test_chart();

}  // namespace simscsi
