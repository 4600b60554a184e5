/*
 * Turns a scan window over a document into the bytes of one page, delivered in pieces of whatever
 * size the caller asks for. The constructor does the work that is the same for all lines: it picks
 * the rendering kind, finds the document column of each pixel and folds levels and tone tables
 * into 256-entry maps. After that read() hands out lines strictly in order, and render_line()
 * sends each to the colour, mono or four-channel renderer. The renderers share the scratch lines
 * and use the flags set at construction to choose plain copies over per-pixel work, so a change to
 * a map or column must keep its flag true.
 */
#include "page.h"

#include <algorithm>
#include <cstring>

namespace simscsi {
namespace {

inline uint8_t clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

inline uint8_t luminance(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

// Factors are 16.16 fixed point, one per pixel: 0x10000 leaves a value alone, and 200 with 0x18000
// gives 300, held at 255. Adding 0x8000 rounds to nearest. The product is 32 bits wide, so a
// factor up to 0x1000000 cannot overflow it.
void apply_factors(uint8_t* v, const uint32_t* f, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t x = (v[i] * f[i] + 0x8000u) >> 16;
        v[i] = static_cast<uint8_t>(x > 255 ? 255 : x);
    }
}

// Entry of the n x n Bayer matrix (n a power of two): the lowest bits of x
// and y give the most significant base-4 digit (0 2 / 3 1 at n = 2).
uint32_t bayer(uint32_t x, uint32_t y, uint32_t n) {
    uint32_t value = 0;
    // Each pass pushes the earlier digits up, so bit 0 of x and y ends as the top digit. For x =
    // 1, y = 0, n = 4 the digits are 2 then 0, giving 8. Results cover 0 to n * n - 1.
    for (uint32_t bit = 1; bit < n; bit <<= 1) {
        const uint32_t xb = (x & bit) ? 1 : 0, yb = (y & bit) ? 1 : 0;
        value = value * 4 + 2 * (xb ^ yb) + yb;
    }
    return value;
}

// Up to 8 values against a threshold as one bilevel byte, the first value in
// bit 7 (1 where the value is below the threshold). The loop over exactly 8
// values unrolls into straight compares.
inline uint8_t pack_below(const uint8_t* v, uint32_t k, uint8_t threshold) {
    uint32_t bits = 0;
    if (k == 8) {
        for (uint32_t p = 0; p < 8; ++p) bits |= uint32_t{v[p] < threshold} << (7 - p);
    } else {
        // A short last group leaves its unused low bits 0, which is white: with k = 2 only bits 7
        // and 6 can be set.
        for (uint32_t p = 0; p < k; ++p) bits |= uint32_t{v[p] < threshold} << (7 - p);
    }
    return static_cast<uint8_t>(bits);
}

// Stands in for a null document so that the renderers need no null checks. Its width is 0, so
// every pixel maps to the white column. One instance is built on first use and shared by all
// pages.
DocumentPtr empty_document() {
    static const DocumentPtr empty = std::make_shared<Document>(0, 0, 300, 300, "none");
    return empty;
}

}  // namespace

// The tone tables are read only here and folded into pre_ and post_, so a table downloaded later
// does not change a page already started. The steps depend on each other: the kind decides which
// maps are filled, and the identity flags are taken from the finished maps.
Page::Page(const PageInputs& in)
    : w_(in.window),
      doc_(in.document ? in.document : empty_document()),
      bpl_(in.window.bytes_per_line),
      lines_(in.window.lines),
      pixels_(in.window.pixels),
      factors_(in.shading) {
    using namespace composition;
    columns_.resize(pixels_);
    xs_.resize(pixels_);
    const int64_t width = doc_->width();
    contiguous_ = true;
    for (uint32_t i = 0; i < pixels_; ++i) {
        int64_t x = sample_index(w_.left, i, w_.x_res, doc_->x_dpi());
        // Columns left or right of the document all become index width, so each row, and each
        // luminance row, must have one readable white pixel past its last column.
        if (x < 0 || x >= width) x = width;
        xs_[i] = static_cast<uint32_t>(x);
        columns_[i] = static_cast<uint32_t>(3 * x);
        // At equal resolutions the columns run 300, 301, 302 and the line stays a slice; at half
        // the document's resolution they run 0, 2, 4 and it does not. One white pixel at the right
        // end still fits the run, but a second repeats index width and breaks it.
        if (xs_[i] != xs_[0] + i) contiguous_ = false;
    }
    if (w_.composition == kColour) lag_ = line_lag_lines(in.traits, w_.y_res);

    // The order of the tests matters: colour and four-channel windows are settled before the
    // channel code is looked at, and a grey model gives luminance whatever the code says. What is
    // left is a single channel, code 1 to 3, stored as 0 to 2.
    if (w_.composition == kColour) {
        kind_ = Kind::Colour;
    } else if (w_.channels == 4) {
        kind_ = Kind::Four;
    } else if (!in.traits.colour || w_.channel_code == channel_code::kLuminance) {
        kind_ = Kind::Luminance;
    } else if (w_.channel_code == channel_code::kGreyFromThree) {
        kind_ = Kind::TonedLuminance;
    } else {
        kind_ = Kind::Pick;
        pick_ = w_.channel_code - 1;
    }

    // Value maps.
    Map identity{};
    for (int v = 0; v < 256; ++v) identity[static_cast<size_t>(v)] = static_cast<uint8_t>(v);
    Map level = identity;
    if (!w_.line_art()) {
        for (int v = 0; v < 256; ++v) {
            int x = v;
            // With shadow 50 and highlight 200, value 100 becomes (50 * 255 + 75) / 150 = 85.
            // Requiring highlight above shadow also keeps the divisor from being zero.
            if (!in.tones && w_.highlight > w_.shadow) {
                const int span = w_.highlight - w_.shadow;
                x = x <= w_.shadow ? 0 : clamp255(((x - w_.shadow) * 255 + span / 2) / span);
            }
            // Clamping between the two steps is part of the result, since contrast then works on
            // the limited value. For v = 100, brightness 138 and contrast 64, v1 is 110 and the
            // result is 128 - 18 * 64 / 128 = 119.
            const int v1 = clamp255(x + w_.brightness - 128);
            level[static_cast<size_t>(v)] = clamp255(128 + (v1 - 128) * w_.contrast / 128);
        }
    }
    const bool inverted = w_.bilevel() && !w_.plain_line_art_table;
    // A channel without a downloaded table passes its value through unchanged, even where tables
    // are read inverted. With inversion, a table entry of 200 acts as 55.
    auto tone = [&](int channel, uint8_t v) -> uint8_t {
        if (!in.tones || !in.tones->downloaded(channel)) return v;
        const uint8_t t = in.tones->map(channel)[v];
        return inverted ? static_cast<uint8_t>(255 - t) : t;
    };
    for (size_t v = 0; v < 256; ++v) {
        switch (kind_) {
            case Kind::Colour:
                for (int c = 0; c < 3; ++c) pre_[static_cast<size_t>(c)][v] = tone(c, level[v]);
                break;
            case Kind::Four:
                post_[v] = level[v];
                break;
            case Kind::Pick:
                post_[v] = tone(pick_, level[v]);
                break;
            case Kind::Luminance:
                post_[v] = tone(1, level[v]);
                break;
            // Here the tone tables see the raw document value and the level map follows the
            // luminance, the reverse of the other toned kinds. That is why pre_ is built from v
            // and not from level[v].
            case Kind::TonedLuminance:
                for (int c = 0; c < 3; ++c) {
                    pre_[static_cast<size_t>(c)][v] = tone(c, static_cast<uint8_t>(v));
                }
                post_[v] = level[v];
                break;
        }
    }

    // A map the current kind does not use stays all zero and so counts as not identity. This does
    // no harm, because that kind's renderer never reads the map.
    pre_identity_ = post_identity_ = true;
    for (size_t v = 0; v < 256; ++v) {
        post_identity_ = post_identity_ && post_[v] == v;
        for (const Map& m : pre_) pre_identity_ = pre_identity_ && m[v] == v;
    }
    // Each channel through an identity table, then the luminance: the
    // luminance itself.
    if (kind_ == Kind::TonedLuminance && pre_identity_) kind_ = Kind::Luminance;

    if (w_.halftone_mode()) {
        // Pattern 4 gives size 4 (4 mod 3 = 1) and is transposed (4 / 3 = 1, odd).
        dither_size_ = 2u << (w_.halftone % 3);
        const bool transposed = (w_.halftone / 3) % 2 == 1;
        const uint32_t n = dither_size_;
        dither_.resize(n * n);
        for (uint32_t y = 0; y < n; ++y) {
            for (uint32_t x = 0; x < n; ++x) {
                const uint32_t m = transposed ? bayer(y, x, n) : bayer(x, y, n);
                // The odd numerator centres each threshold in its step: size 2 gives 32, 96, 160
                // and 224. The extremes, 2 and 254 at size 8, make value 0 black and value 255
                // white in every cell.
                dither_[y * n + x] = static_cast<uint8_t>((2 * m + 1) * 128 / (n * n));
            }
        }
    }
    asic3_bilevel_ = in.traits.asic == 3 && w_.bilevel();
    for (auto& s : scratch_) s.resize(pixels_);
    last_line_.resize(pixels_);
    partial_.resize(bpl_);
}

// The window line may be negative, as the line lag asks for lines above the window, and so may the
// resulting row.
int64_t Page::document_row_index(int64_t window_line) const {
    return sample_index(w_.top, window_line, w_.y_res, doc_->y_dpi());
}

const uint8_t* Page::document_row(int64_t window_line) const {
    return doc_->row(document_row_index(window_line));
}

bool Page::black(uint8_t v, uint32_t i, uint32_t line) const {
    if (w_.line_art()) return v < w_.threshold;
    return v < dither_[(line % dither_size_) * dither_size_ + i % dither_size_];
}

// Whole lines are rendered straight into out; a line that doesn't fit goes through partial_ and is
// finished by later calls. With 100-byte lines, a read of 250 renders two lines directly and hands
// out 50 bytes of the third, leaving offset_ at 50. At the end of the page the loop stops and the
// rest of out stays untouched.
void Page::read(uint8_t* out, size_t n) {
    while (n > 0 && next_line_ < lines_) {
        if (offset_ == 0 && n >= bpl_) {
            render_line(next_line_, out);
            out += bpl_;
            n -= bpl_;
            ++next_line_;
            continue;
        }
        // Rendered only at offset 0, since with a larger offset partial_ already holds this line.
        if (offset_ == 0) render_line(next_line_, partial_.data());
        const size_t k = std::min<size_t>(n, bpl_ - offset_);
        std::memcpy(out, partial_.data() + offset_, k);
        out += k;
        n -= k;
        offset_ += static_cast<uint32_t>(k);
        if (offset_ == bpl_) {
            offset_ = 0;
            ++next_line_;
        }
    }
}

void Page::render_line(uint32_t r, uint8_t* out) {
    if (kind_ == Kind::Colour) {
        if (lag_ == 0) {
            const uint8_t* row = document_row(r);
            render_colour(row, row, row, out);
        } else {
            const int64_t j = int64_t{r} - 1;
            render_colour(document_row(j), document_row(j - lag_ / 2), document_row(j - lag_), out);
        }
        return;
    }
    // Packed outputs (bilevel, 4-bit, four-channel bit planes) set bits into
    // a cleared line; 8-bit grey and four-channel colour write every byte.
    if (w_.bits != 8) std::memset(out, 0, bpl_);
    const int64_t y = document_row_index(r);
    if (kind_ == Kind::Four) {
        render_four(y, r, out);
    } else {
        render_mono(y, r, out);
    }
    // Done last, on the finished byte, so no renderer has to know of it. In four-channel modes
    // that byte belongs to the plane of channel 4.
    if (asic3_bilevel_ && bpl_ > 0) out[0] ^= 0x80;
}

// The loops below keep counts, maps and pointers in locals: the compiler
// must otherwise assume that each byte stored may change the members and
// reload them for every pixel.

void Page::render_colour(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, uint8_t* out) {
    const uint32_t n = pixels_;
    const uint32_t* col = columns_.data();
    if (factors_.unity && pre_identity_ && contiguous_) {
        // The line is a slice of the document row; with a lag, channels 2 and
        // 3 come from other rows.
        const uint32_t o = col[0];
        std::memcpy(out, r0 + o, size_t{3} * n);
        // The copy above took all three channels from r0. Only when another row is involved are
        // channels 2 and 3 overwritten, at a stride of 3 bytes.
        if (r1 != r0 || r2 != r0) {
            const uint8_t* a = r1 + o + 1;
            const uint8_t* b = r2 + o + 2;
            for (uint32_t i = 0; i < n; ++i) {
                out[3 * i + 1] = a[3 * i];
                out[3 * i + 2] = b[3 * i];
            }
        }
        return;
    }
    const uint8_t* m0 = pre_[0].data();
    const uint8_t* m1 = pre_[1].data();
    const uint8_t* m2 = pre_[2].data();
    if (factors_.unity) {
        for (uint32_t i = 0; i < n; ++i, out += 3) {
            const uint32_t o = col[i];
            out[0] = m0[r0[o]];
            out[1] = m1[r1[o + 1]];
            out[2] = m2[r2[o + 2]];
        }
        return;
    }
    // Shading factors belong to pixels of one channel, so the interleaved bytes are first gathered
    // into a line per channel. The tone and level maps must come after the factors.
    uint8_t* c0 = scratch_[0].data();
    uint8_t* c1 = scratch_[1].data();
    uint8_t* c2 = scratch_[2].data();
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t o = col[i];
        c0[i] = r0[o];
        c1[i] = r1[o + 1];
        c2[i] = r2[o + 2];
    }
    apply_factors(c0, factors_.channel[0].data(), n);
    apply_factors(c1, factors_.channel[1].data(), n);
    apply_factors(c2, factors_.channel[2].data(), n);
    for (uint32_t i = 0; i < n; ++i, out += 3) {
        out[0] = m0[c0[i]];
        out[1] = m1[c1[i]];
        out[2] = m2[c2[i]];
    }
}

// The luminance of every pixel of document row y (before shading).
void Page::luminance_values(int64_t y, uint8_t* out) const {
    const uint32_t n = pixels_;
    // A document may have no luminance row to offer; then the luminance is worked out from the
    // three channels. Both ways use the same white column for pixels outside.
    if (const uint8_t* lum = doc_->luminance_row(y)) {
        if (contiguous_) {
            std::memcpy(out, lum + xs_[0], n);
        } else {
            const uint32_t* xs = xs_.data();
            for (uint32_t i = 0; i < n; ++i) out[i] = lum[xs[i]];
        }
        return;
    }
    const uint8_t* row = doc_->row(y);
    const uint32_t* col = columns_.data();
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* p = row + col[i];
        out[i] = luminance(p[0], p[1], p[2]);
    }
}

void Page::render_mono(int64_t y, uint32_t line, uint8_t* out) {
    using namespace composition;
    const uint32_t n = pixels_;
    const uint32_t* col = columns_.data();
    const uint8_t* row = doc_->row(y);
    const bool grey8 = w_.composition == kGrey && w_.bits == 8;
    // An 8-bit grey line depends on its document row alone, and rows alike
    // share their storage: a line of the same row as the last is a copy.
    if (grey8 && row == last_row_) {
        std::memcpy(out, last_line_.data(), n);
        return;
    }
    // 8-bit grey without shading or level changes goes straight to out.
    uint8_t* m = grey8 && factors_.unity && post_identity_ ? out : scratch_[0].data();
    switch (kind_) {
        case Kind::Pick: {
            const uint8_t* p = row + pick_;
            for (uint32_t i = 0; i < n; ++i) m[i] = p[col[i]];
            break;
        }
        case Kind::TonedLuminance: {
            const uint8_t* t0 = pre_[0].data();
            const uint8_t* t1 = pre_[1].data();
            const uint8_t* t2 = pre_[2].data();
            for (uint32_t i = 0; i < n; ++i) {
                const uint8_t* p = row + col[i];
                m[i] = luminance(t0[p[0]], t1[p[1]], t2[p[2]]);
            }
            break;
        }
        // Only Kind::Luminance arrives here, as the colour and four-channel kinds have their own
        // renderers.
        default:
            luminance_values(y, m);
            break;
    }
    // A mono line has one set of factors, the first, whichever channel was picked.
    if (!factors_.unity) apply_factors(m, factors_.channel[0].data(), n);
    if (!post_identity_) {
        const uint8_t* post = post_.data();
        for (uint32_t i = 0; i < n; ++i) m[i] = post[m[i]];
    }

    if (grey8) {
        if (m != out) std::memcpy(out, m, n);
        // The saved line and last_row_ are updated together; a pointer set without its line would
        // make the next equal row copy stale data.
        if (n > 0) {
            std::memcpy(last_line_.data(), out, n);
            last_row_ = row;
        }
    } else if (w_.composition == kGrey) {
        for (uint32_t i = 0; i < n; ++i) {
            // Pixels 0xAB and 0xCD share the byte 0xAC. The OR relies on render_line() having
            // cleared the line.
            out[i / 2] |= (i % 2 == 0) ? (m[i] & 0xF0) : (m[i] >> 4);
        }
    } else if (w_.line_art()) {
        const uint8_t threshold = w_.threshold;
        for (uint32_t i = 0; i < n; i += 8) {
            out[i / 8] = pack_below(m + i, std::min<uint32_t>(8, n - i), threshold);
        }
    } else {
        for (uint32_t i = 0; i < n; ++i) {
            if (black(m[i], i, line)) out[i / 8] |= static_cast<uint8_t>(0x80u >> (i % 8));
        }
    }
}

// Four-channel line art from pixel `from` (a multiple of 8) on: the bit
// planes straight from the document row and its luminance, 8 pixels at a
// time, without gathering the channels into lines first (unity shading,
// identity level map).
void Page::render_four_groups(int64_t y, uint32_t from, uint8_t* out) const {
    // The caller must have checked that the document has a luminance row, as lum is used without a
    // test. Eight pixels make four bytes, so pixel `from` starts at byte from / 2, and bytes past
    // the line length are dropped.
    const uint32_t n = pixels_;
    const uint8_t* row = doc_->row(y);
    const uint8_t* lum = doc_->luminance_row(y);
    const uint32_t* col = columns_.data();
    const uint32_t* xs = xs_.data();
    const uint8_t t = w_.threshold;
    const uint32_t bpl = bpl_;
    for (uint32_t i = from, at = from / 2; i < n && at < bpl; i += 8, at += 4) {
        const uint32_t k = std::min<uint32_t>(8, n - i);
        uint32_t planes[4] = {0, 0, 0, 0};  // channels 4, 3, 2, 1
        for (uint32_t q = 0; q < k; ++q) {
            const uint8_t* p = row + col[i + q];
            const uint32_t shift = 7 - q;
            planes[0] |= uint32_t{lum[xs[i + q]] < t} << shift;
            planes[1] |= uint32_t{p[2] < t} << shift;
            planes[2] |= uint32_t{p[1] < t} << shift;
            planes[3] |= uint32_t{p[0] < t} << shift;
        }
        for (uint32_t b = 0; b < 4 && at + b < bpl; ++b) {
            out[at + b] = static_cast<uint8_t>(planes[b]);
        }
    }
}

void Page::render_four(int64_t y, uint32_t line, uint8_t* out) {
    using namespace composition;
    const uint32_t n = pixels_;
    if (w_.line_art() && factors_.unity && post_identity_ && doc_->luminance_row(y)) {
        // Four-channel line art as the common case is. When a line is a
        // slice of each channel's own row (kept per document), per channel
        // the compares of the whole line at once, then 8 of them to a byte.
        const uint8_t* planes[4] = {doc_->luminance_row(y), doc_->channel_row(2, y),
                                    doc_->channel_row(1, y),
                                    doc_->channel_row(0, y)};  // channels 4, 3, 2, 1
        uint32_t groups = 0;
        if (contiguous_ && planes[1] && planes[2] && planes[3]) {
            // Only full groups that fit the line are taken here. For 20 pixels and 12 bytes that
            // is 2 groups; pixels 16 to 19 are left to render_four_groups(), which does the whole
            // line when groups is 0.
            groups = std::min(n / 8, bpl_ / 4);
            uint8_t* below = scratch_[0].data();
            const uint8_t t = w_.threshold;
            for (uint32_t b = 0; b < 4; ++b) {
                const uint8_t* v = planes[b] + xs_[0];
                for (uint32_t i = 0; i < 8 * groups; ++i) below[i] = v[i] < t ? 1 : 0;
                for (uint32_t g = 0; g < groups; ++g) {
                    uint64_t flags;
                    // Pixel 0 has to land in the lowest byte, so this counts on a little-endian
                    // host. With only pixel 0 set the product's top byte is 0x80, with only pixel
                    // 7 it is 0x01.
                    std::memcpy(&flags, below + 8 * g, 8);
                    // Byte k of the group (pixel k: 0 or 1) becomes bit 7 - k of
                    // the top byte, and no two bytes meet in a carry.
                    out[4 * g + b] = static_cast<uint8_t>((flags * 0x8040201008040201u) >> 56);
                }
            }
        }
        render_four_groups(y, 8 * groups, out);
        return;
    }
    uint8_t* c[4] = {scratch_[0].data(), scratch_[1].data(), scratch_[2].data(),
                     scratch_[3].data()};
    const uint8_t* row = doc_->row(y);
    const uint32_t* col = columns_.data();
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* p = row + col[i];
        c[0][i] = p[0];
        c[1][i] = p[1];
        c[2][i] = p[2];
    }
    if (factors_.unity) {
        luminance_values(y, c[3]);
    } else {
        // With shading, channel 4 is made from the corrected channels, so the document's own
        // luminance row can't be used and no factors are applied to channel 4 itself.
        for (size_t k = 0; k < 3; ++k) apply_factors(c[k], factors_.channel[k].data(), n);
        for (uint32_t i = 0; i < n; ++i) c[3][i] = luminance(c[0][i], c[1][i], c[2][i]);
    }
    if (!post_identity_) {
        const uint8_t* post = post_.data();
        for (uint8_t* channel : c) {
            for (uint32_t i = 0; i < n; ++i) channel[i] = post[channel[i]];
        }
    }
    if (w_.composition == kFour) {
        for (uint32_t i = 0; i < n; ++i, out += 4) {
            out[0] = c[3][i];
            out[1] = c[2][i];
            out[2] = c[1][i];
            out[3] = c[0][i];
        }
        return;
    }
    // Per 8 pixels four bytes: the planes of channels 4, 3, 2, 1.
    if (w_.line_art()) {
        const uint8_t threshold = w_.threshold;
        const uint32_t bpl = bpl_;
        for (uint32_t i = 0, at = 0; i < n && at < bpl; i += 8, at += 4) {
            const uint32_t k = std::min<uint32_t>(8, n - i);
            for (uint32_t b = 0; b < 4 && at + b < bpl; ++b) {
                out[at + b] = pack_below(c[3 - b] + i, k, threshold);
            }
        }
        return;
    }
    // Halftone: all four channels of a pixel meet the same dither threshold. Pixel 10 sets bit
    // 0x20 in bytes 4 to 7, and the OR needs the line cleared beforehand.
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t group = i / 8;
        const auto bit = static_cast<uint8_t>(0x80u >> (i % 8));
        for (uint32_t b = 0; b < 4; ++b) {
            const uint32_t at = 4 * group + b;
            if (at < bpl_ && black(c[3 - b][i], i, line)) out[at] |= bit;
        }
    }
}

}  // namespace simscsi
