// The page engine: from a stored window, the document under it, the
// shading factors and the tone tables, the image data of one page, line by
// line, as the scanner sends it. Everything per pixel is precomputed when
// the page starts (column map, gain factors, value maps), so a line is a
// few table look-ups per pixel written straight into the host's buffer.
//
// Sampling: pixel i of a line at X dpi in a window whose left edge is L
// (1/1200 inch) shows document column floor((L Rd X + 1200 i Rd) / (1200 X))
// (Rd the document's resolution); window line j shows document row
// floor((T Rd Y + 1200 j Rd) / (1200 Y)). Outside the document: white.
//
// Per pixel, in this order:
//   colour (composition 5): each channel: shading factor, level map, tone
//     table of its channel; channel order 1, 2, 3.
//   grey and bilevel (compositions 0-2): the channel of the channel code
//     (001-011), or the luminance (299 R + 587 G + 114 B + 500) / 1000 of
//     the three (000; always on grey models); shading factor; level map;
//     tone table of the channel (luminance: channel 2's). Code 110: each
//     channel first through its own tone table, then the luminance,
//     shading factor and level map.
//   four-channel (compositions 6-8): channels 1-3 and as channel 4 their
//     luminance, each with shading factor and level map, no tone tables.
// The level map: line art uses the threshold alone; otherwise highlight and
// shadow (models with their own tone hardware, when highlight > shadow:
// v' = ((v - shadow) x 255 + (highlight - shadow) / 2) / (highlight -
// shadow), clamped), then brightness b and contrast c: v1 = clamp(v + b -
// 128), v2 = clamp(128 + (v1 - 128) x c / 128) (division toward zero);
// b = c = 128 leave data unchanged. In bilevel modes the tone table is read
// inverted (255 - t) unless descriptor byte 57 bit 6 says it is not.
// Output: line art 1 (black) where the value is below the threshold;
// halftone 1 where it is below the ordered-dither threshold of the pattern
// (Bayer matrix of size 2, 4 or 8 for pattern mod 3 = 0, 1, 2, transposed
// when (pattern / 3) is odd; threshold (2 m + 1) x 128 / n^2 for entry m at
// (pixel mod n, line mod n)); first pixel in bit 7. 4-bit grey: the high
// nibble, earlier pixel in the high half. Four-channel colour: per pixel the
// bytes of channels 4, 3, 2, 1. Four-channel bilevel: per 8 pixels four
// bytes, the bit planes of channels 4, 3, 2, 1. ASIC type 3 in bilevel
// modes: bit 7 of the first byte of each line is the inverse of its value.
//
// Colour line lag (models with the alignment bit and a line distance, in
// composition 5): raw line r carries channel 1 of window line r - 1,
// channel 2 of window line r - 1 - L/2 and channel 3 of r - 1 - L, with L
// computed from the window's vertical resolution; lines above the window
// show the document there (white above the document).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "document.h"
#include "scan_traits.h"
#include "shading.h"
#include "tone_tables.h"
#include "window.h"

namespace simscsi {

struct PageInputs {
    const Window& window;
    DocumentPtr document;  // null: nothing there (white)
    const ScanTraits& traits;
    const ShadingFactors& shading;
    const ToneTables* tones;  // null: the model has its own tone hardware
};

class Page {
public:
    explicit Page(const PageInputs& in);

    uint64_t total_bytes() const { return uint64_t{bpl_} * lines_; }
    uint64_t delivered() const { return uint64_t{next_line_} * bpl_ + offset_; }
    uint64_t remaining() const { return total_bytes() - delivered(); }
    uint32_t line_lag() const { return lag_; }
    // The next n bytes (n at most remaining()).
    void read(uint8_t* out, size_t n);

private:
    enum class Kind : uint8_t { Pick, Luminance, TonedLuminance, Colour, Four };
    using Map = std::array<uint8_t, 256>;

    void render_line(uint32_t raw_line, uint8_t* out);
    void render_mono(int64_t doc_row, uint32_t line, uint8_t* out);
    void render_colour(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, uint8_t* out);
    void render_four(int64_t doc_row, uint32_t line, uint8_t* out);
    void render_four_groups(int64_t doc_row, uint32_t from, uint8_t* out) const;
    void luminance_values(int64_t doc_row, uint8_t* out) const;
    bool black(uint8_t v, uint32_t i, uint32_t line) const;
    int64_t document_row_index(int64_t window_line) const;
    const uint8_t* document_row(int64_t window_line) const;

    Window w_;
    DocumentPtr doc_;
    Kind kind_ = Kind::Luminance;
    int pick_ = 0;
    uint32_t bpl_, lines_, pixels_;
    uint32_t lag_ = 0;
    bool asic3_bilevel_ = false;
    std::vector<uint32_t> columns_;  // byte offset of each pixel in a document row
    // Speed (the page engine should never be what a reader of the bus
    // waits for): the common cases copy instead of mapping every pixel.
    std::vector<uint32_t> xs_;    // document column of each pixel (width: white)
    bool contiguous_ = false;     // xs_[i] = xs_[0] + i: a line is a slice of a row
    bool pre_identity_ = false;   // pre_ maps v to v on every channel
    bool post_identity_ = false;  // post_ maps v to v
    ShadingFactors factors_;
    std::array<Map, 3> pre_{};  // per channel, before the mono conversion
    Map post_{};                // after it (mono), or the level map (four-channel)
    uint32_t dither_size_ = 1;
    std::vector<uint8_t> dither_;
    std::array<std::vector<uint8_t>, 4> scratch_;
    std::vector<uint8_t> partial_;  // the line being handed out in pieces
    // The last 8-bit grey line made and the document row it was made from.
    const uint8_t* last_row_ = nullptr;
    std::vector<uint8_t> last_line_;
    uint32_t next_line_ = 0;
    uint32_t offset_ = 0;  // bytes of line next_line_ already handed out
};

}  // namespace simscsi
