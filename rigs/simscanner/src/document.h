// A document the scanner images: 8-bit RGB pixels at a resolution, placed
// with its top left corner at the origin of the flatbed, of a feeder sheet
// or of the transparency unit. Outside the document the scanner sees white.
//
// Rows are stored with one white pixel past the last column, and one white
// row past the last row, so that the sampling engine reads "outside" through
// the same index arithmetic as "inside" (no branch per pixel).
//
// A document is either stored (a file read whole, every row its own) or
// drawn (the built-in chart): a drawn document keeps one row for each run of
// rows that are alike and draws it only when a scan first reads one of
// them, so a small window costs only the rows under it. The luminance and
// the single channels of a row are likewise made when first asked for, row
// by row. Reading is thread safe: devices in several threads share one
// document, and each row is drawn or converted once.
#pragma once

#include <atomic>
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
    // A white stored document of the given size; fill it with
    // set_pixel/row_data before anyone reads it. Throws std::bad_alloc when
    // memory is short (the readers catch it).
    Document(uint32_t width, uint32_t height, uint32_t x_dpi, uint32_t y_dpi, std::string name);

    // How a drawn document makes its rows. repeats[y] is the row that row y
    // is a copy of (repeats[y] <= y, and a row a copy is made from repeats
    // itself); draw writes the 3 x width bytes of a row that is no copy.
    struct Drawing {
        std::vector<uint32_t> repeats;  // one per row
        void (*draw)(uint32_t y, uint8_t* row);
    };
    // A drawn document. A row whose entry names no earlier row that is
    // drawn itself (or every row, when the table is not one entry per row)
    // is drawn on its own. Throws std::bad_alloc when memory is short.
    Document(uint32_t width, uint32_t height, uint32_t x_dpi, uint32_t y_dpi, std::string name,
             Drawing drawing);

    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    uint32_t x_dpi() const { return x_dpi_; }
    uint32_t y_dpi() const { return y_dpi_; }
    const std::string& name() const { return name_; }

    // Row y (RGB, width + 1 pixels, the last one white); any y outside the
    // document gives the white row. Rows alike may share their storage.
    const uint8_t* row(int64_t y) const {
        const uint32_t s = kept_[clamp(y)];
        if (!(state_[s].load(std::memory_order_acquire) & kPixels)) make(s, kPixels);
        return pixels_.get() + s * stride_;
    }
    // Row y of a stored document, to be written before anyone reads.
    uint8_t* row_data(uint32_t y) { return pixels_.get() + size_t{kept_[y]} * stride_; }
    void set_pixel(uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b) {
        uint8_t* p = row_data(y) + 3 * static_cast<size_t>(x);
        p[0] = r;
        p[1] = g;
        p[2] = b;
    }

    // The luminance (299 R + 587 G + 114 B + 500) / 1000 of row y, width + 1
    // values (the last one white; any y outside gives the white row), or
    // null when there was no memory for it. Made once per row, when first
    // asked for, so that grey pages copy rows instead of computing every
    // pixel of every page again. The pixels must not change after it.
    const uint8_t* luminance_row(int64_t y) const;
    // Channel c (0..2) of row y alone, width + 1 values like luminance_row,
    // or null when there was no memory for it (or c is no channel); made
    // once per row like the luminance, for the pages that take each channel
    // on its own (four-channel bit planes).
    const uint8_t* channel_row(int c, int64_t y) const;

    // How many rows were drawn (a drawn document) and converted so far:
    // what reading has cost (several rows alike count once).
    struct Made {
        uint32_t drawn, luminance, channels;
    };
    Made made() const {
        return {drawn_.load(std::memory_order_relaxed),
                luminance_made_.load(std::memory_order_relaxed),
                channels_made_.load(std::memory_order_relaxed)};
    }

private:
    enum : uint8_t { kPixels = 1, kLuminance = 2, kChannels = 4 };

    size_t clamp(int64_t y) const {
        return y < 0 || y >= static_cast<int64_t>(height_) ? height_ : static_cast<size_t>(y);
    }
    void keep_rows(const std::vector<uint32_t>& repeats);
    void make(uint32_t kept, uint8_t what) const;
    const uint8_t* converted(uint8_t what, std::once_flag& once, std::unique_ptr<uint8_t[]>& plane,
                             size_t planes, int64_t y) const;

    uint32_t width_, height_, x_dpi_, y_dpi_;
    size_t stride_;
    std::string name_;
    void (*draw_)(uint32_t y, uint8_t* row) = nullptr;  // null: stored
    std::vector<uint32_t> kept_;                        // per row and the white row: its kept row
    std::vector<uint32_t> first_;                       // per kept row: the row it is drawn as
    std::unique_ptr<uint8_t[]> pixels_;                 // stride_ per kept row
    std::unique_ptr<std::atomic<uint8_t>[]> state_;     // per kept row: what is made
    mutable std::mutex making_;
    mutable std::atomic<uint32_t> drawn_{0}, luminance_made_{0}, channels_made_{0};
    mutable std::once_flag luminance_once_, channels_once_;
    mutable std::unique_ptr<uint8_t[]> luminance_;  // (width + 1) per kept row
    mutable std::unique_ptr<uint8_t[]> channels_;   // 3 x (width + 1) per kept row
};

using DocumentPtr = std::shared_ptr<const Document>;

// Reads a PNM (P4, P5, P6 with 8-bit samples), PNG or TIFF file, chosen by
// its first bytes: a regular file of at most kMaxDocumentFileBytes
// (document_file.h). A damaged file is refused with the reason its reader
// gives. Null with the reason in error.
DocumentPtr load_document(const std::string& path, std::string& error);

// The format readers behind load_document, on the file's bytes.
DocumentPtr read_pnm(const std::vector<uint8_t>& bytes, const std::string& name,
                     std::string& error);
DocumentPtr read_png(const std::vector<uint8_t>& bytes, const std::string& name,
                     std::string& error);
DocumentPtr read_tiff(const std::vector<uint8_t>& bytes, const std::string& name,
                      std::string& error);

// The built-in test chart (one shared instance, made at the first use), or
// null when there was no memory for it. Its rows are drawn as scans read
// them.
DocumentPtr test_chart_document();
// A new copy of the chart, none of its rows drawn yet (throws
// std::bad_alloc when memory is short); test_chart_document keeps the one
// the devices share.
DocumentPtr render_test_chart();

}  // namespace simscsi
