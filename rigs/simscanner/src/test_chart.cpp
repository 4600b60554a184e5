// The built-in test chart (see include/simscanner/test_chart.h): integer
// arithmetic only, so every build gives the same pixels.
//
// The chart is drawn row by row as scans read it: a band whose rows are
// alike keeps its first row for all of them, every other row is drawn by a
// loop over its columns when first read, so a small window draws only the
// rows under it. Single pixels are read back from the drawn chart, so there
// is one description of the pixels.
#include "simscanner/test_chart.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "document.h"

namespace simscsi {
namespace {

constexpr uint32_t W = kChartWidth;
constexpr uint32_t H = kChartHeight;
constexpr uint32_t kFrame = 4;  // black frame width at the page edge

constexpr ChartPixel kWhite{255, 255, 255};
constexpr ChartPixel kBlack{0, 0, 0};

uint32_t mix(uint32_t a, uint32_t b) {
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

inline void put(uint8_t* row, uint32_t x, ChartPixel p) {
    row[3 * x] = p.r;
    row[3 * x + 1] = p.g;
    row[3 * x + 2] = p.b;
}

// Columns [x0, x1) of one colour; white and black are one byte repeated.
void fill(uint8_t* row, uint32_t x0, uint32_t x1, ChartPixel p) {
    if (x1 <= x0) return;
    if (p.r == p.g && p.g == p.b) {
        std::memset(row + 3 * x0, p.r, 3 * size_t{x1 - x0});
        return;
    }
    for (uint32_t x = x0; x < x1; ++x) put(row, x, p);
}

// A painter draws the columns inside the frame of row y.
using Painter = void (*)(uint32_t y, uint8_t* row);

void paint_white(uint32_t, uint8_t* row) { fill(row, kFrame, W - kFrame, kWhite); }
void paint_black(uint32_t, uint8_t* row) { fill(row, kFrame, W - kFrame, kBlack); }

// Grey ramp of 256 levels across the page (x * 256 / W stays below 256).
void paint_grey_ramp(uint32_t, uint8_t* row) {
    for (uint32_t x = kFrame; x < W - kFrame; ++x) {
        const auto g = static_cast<uint8_t>(x * 256 / W);
        put(row, x, {g, g, g});
    }
}

// Step wedge of 16 levels.
void paint_wedge(uint32_t, uint8_t* row) {
    for (uint32_t x = kFrame; x < W - kFrame; ++x) {
        const auto g = static_cast<uint8_t>((x * 16 / W) * 17);
        put(row, x, {g, g, g});
    }
}

// Eight patches: red, green, blue, cyan, magenta, yellow, black, mid grey;
// the lower half of the band at half intensity.
constexpr ChartPixel kPatches[8] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255}, {0, 255, 255},
                                    {255, 0, 255}, {255, 255, 0}, {0, 0, 0},   {128, 128, 128}};

void paint_patches(uint32_t y, uint8_t* row) {
    for (uint32_t i = 0; i < 8; ++i) {
        ChartPixel p = kPatches[i];
        if (y >= 700) {
            p = {static_cast<uint8_t>(p.r / 2 + 64), static_cast<uint8_t>(p.g / 2 + 64),
                 static_cast<uint8_t>(p.b / 2 + 64)};
        }
        // Patch i holds the columns x with x * 8 / W == i.
        const uint32_t x0 = std::max(kFrame, (i * W + 7) / 8);
        const uint32_t x1 = std::min(W - kFrame, ((i + 1) * W + 7) / 8);
        fill(row, x0, x1, p);
    }
}

// One channel ramps across the page: red, then green, then blue rows.
void paint_rgb_ramp(uint32_t y, uint8_t* row) {
    const uint32_t channel = (y - 900) / 100;
    for (uint32_t x = kFrame; x < W - kFrame; ++x) {
        uint8_t* p = row + 3 * x;
        p[0] = p[1] = p[2] = 0;
        p[channel] = static_cast<uint8_t>(x * 256 / W);
    }
}

// Five bands of 100 rows, period 2 to 6. Left third: vertical lines; middle:
// horizontal lines; right: checkerboards of 1, 2 and 4 pixels. Within its
// band a row depends on y only through `line` and `phase`.
struct LinesRow {
    uint32_t period, shift;  // shift: cell of 1 << shift pixels
    bool line;               // a horizontal line
    uint32_t phase;          // of the checkerboard
};

LinesRow lines_row(uint32_t y) {
    const uint32_t band = (y - 1250) / 100;
    const uint32_t period = 2 + band;
    const uint32_t shift = band % 3;
    return {period, shift, y % period == 0, (y >> shift) & 1};
}

void paint_lines(uint32_t y, uint8_t* row) {
    const LinesRow l = lines_row(y);
    fill(row, kFrame, W / 3, kWhite);
    for (uint32_t x = (kFrame + l.period - 1) / l.period * l.period; x < W / 3; x += l.period) {
        put(row, x, kBlack);
    }
    fill(row, W / 3, 2 * W / 3, l.line ? kBlack : kWhite);
    for (uint32_t x = 2 * W / 3; x < W - kFrame; ++x) {
        put(row, x, (((x >> l.shift) + l.phase) & 1) ? kBlack : kWhite);
    }
}

// Rows of 5 x 7 dot glyphs chosen by a hash, with word gaps: large dots
// (4 pixels) in the upper half of the band, small (2 pixels) below. A glyph
// row is 10 dots high: 7 of glyph, 3 of white.
struct TextSize {
    uint32_t top, dot, salt;
};
constexpr TextSize kLargeText{1800, 4, 0};
constexpr TextSize kSmallText{2250, 2, 50000};
constexpr uint32_t kTextMargin = 40;

void paint_text(const TextSize& t, uint32_t y, uint8_t* row) {
    fill(row, kFrame, W - kFrame, kWhite);
    const uint32_t row_height = 10 * t.dot;
    const uint32_t cell_width = 6 * t.dot;
    const uint32_t line = (y - t.top) / row_height;
    const uint32_t dot_row = (y - t.top) % row_height / t.dot;
    if (dot_row >= 7) return;
    for (uint32_t cell = 0, x0 = kTextMargin; x0 < W - kTextMargin; ++cell, x0 += cell_width) {
        const uint32_t h = mix(line * 977 + t.salt, cell);
        if (h % 7 == 0) continue;  // a blank between words
        const uint64_t glyph = uint64_t{mix(h, 1)} << 3 ^ mix(h, 2);
        for (uint32_t gx = 0; gx < 5; ++gx) {
            if (((glyph >> (dot_row * 5 + gx)) & 1) == 0) continue;
            const uint32_t x = x0 + gx * t.dot;
            fill(row, x, std::min(x + t.dot, W - kTextMargin), kBlack);
        }
    }
}

void paint_large_text(uint32_t y, uint8_t* row) { paint_text(kLargeText, y, row); }
void paint_small_text(uint32_t y, uint8_t* row) { paint_text(kSmallText, y, row); }

// Red of the colour field in each column: the same for all its 500 rows,
// so worked out once instead of a division per pixel of every row.
constexpr std::array<uint8_t, W> field_red() {
    std::array<uint8_t, W> red{};
    for (uint32_t x = 0; x < W; ++x) red[x] = static_cast<uint8_t>(x * 255 / (W - 1));
    return red;
}
constexpr std::array<uint8_t, W> kFieldRed = field_red();

// A smooth colour field: red across, green down, blue along the diagonals
// ((x + y) * 3 in 8 bits, which grows by 3 from one column to the next).
void paint_field(uint32_t y, uint8_t* row) {
    const auto g = static_cast<uint8_t>((y - 2750) * 255 / 499);
    auto b = static_cast<uint8_t>((kFrame + y) * 3);
    for (uint32_t x = kFrame; x < W - kFrame; ++x, b = static_cast<uint8_t>(b + 3)) {
        uint8_t* p = row + 3 * x;
        p[0] = kFieldRed[x];
        p[1] = g;
        p[2] = b;
    }
}

// Which earlier row of its band row y repeats (y itself when it is the first
// of its kind).
enum class Alike { EveryRow, WholeBand, GlyphDots, LinesPhase };

struct Band {
    uint32_t top, bottom;  // rows [top, bottom)
    Painter paint;
    Alike alike;
    uint32_t dot;  // GlyphDots: rows per dot
};

// Bands from the top; the rows between them are white. The frame rows at
// the top and bottom are bands of their own.
constexpr Band kBands[] = {
    {0, kFrame, paint_black, Alike::WholeBand, 0},
    {50, 350, paint_grey_ramp, Alike::WholeBand, 0},
    {350, 500, paint_wedge, Alike::WholeBand, 0},
    {550, 700, paint_patches, Alike::WholeBand, 0},
    {700, 850, paint_patches, Alike::WholeBand, 0},
    {900, 1000, paint_rgb_ramp, Alike::WholeBand, 0},
    {1000, 1100, paint_rgb_ramp, Alike::WholeBand, 0},
    {1100, 1200, paint_rgb_ramp, Alike::WholeBand, 0},
    {1250, 1350, paint_lines, Alike::LinesPhase, 0},
    {1350, 1450, paint_lines, Alike::LinesPhase, 0},
    {1450, 1550, paint_lines, Alike::LinesPhase, 0},
    {1550, 1650, paint_lines, Alike::LinesPhase, 0},
    {1650, 1750, paint_lines, Alike::LinesPhase, 0},
    {1800, 2250, paint_large_text, Alike::GlyphDots, kLargeText.dot},
    {2250, 2700, paint_small_text, Alike::GlyphDots, kSmallText.dot},
    {2750, 3250, paint_field, Alike::EveryRow, 0},
    {H - kFrame, H, paint_black, Alike::WholeBand, 0},
};

uint32_t first_alike(const Band& b, uint32_t y) {
    switch (b.alike) {
        case Alike::WholeBand:
            return b.top;
        case Alike::GlyphDots: {
            const uint32_t in_row = (y - b.top) % (10 * b.dot);
            // Within the glyph: the first row of its dot; below it: the
            // first white row.
            return in_row < 7 * b.dot ? y - in_row % b.dot : y - (in_row - 7 * b.dot);
        }
        case Alike::LinesPhase: {
            // The first row of the band with the same line and phase (at
            // most a cell and a period down).
            const LinesRow l = lines_row(y);
            for (uint32_t r = b.top; r < y; ++r) {
                const LinesRow k = lines_row(r);
                if (k.line == l.line && k.phase == l.phase) return r;
            }
            return y;
        }
        case Alike::EveryRow:
            break;
    }
    return y;
}

// The band of row y, or null for the white rows between bands.
const Band* band_of(uint32_t y) {
    for (const Band& b : kBands) {
        if (y < b.top) return nullptr;
        if (y < b.bottom) return &b;
    }
    return nullptr;
}

// Row y in full: its band (or white) inside the frame, the frame beside.
void draw_row(uint32_t y, uint8_t* row) {
    const Band* band = band_of(y);
    (band ? band->paint : paint_white)(y, row);
    fill(row, 0, kFrame, kBlack);
    fill(row, W - kFrame, W, kBlack);
}

// Per row, the row it repeats: the first alike of its band; the white rows
// between bands all repeat the first of them.
std::vector<uint32_t> chart_repeats() {
    std::vector<uint32_t> repeats(H);
    uint32_t white_row = H;  // none yet
    for (uint32_t y = 0; y < H; ++y) {
        const Band* band = band_of(y);
        if (!band && white_row == H) white_row = y;
        repeats[y] = band ? first_alike(*band, y) : white_row;
    }
    return repeats;
}

// The chart the devices share, made at the first call; null when there was
// no memory for it (a later call tries again).
const DocumentPtr* shared_chart() {
    try {
        static const DocumentPtr chart = render_test_chart();
        return &chart;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

DocumentPtr render_test_chart() {
    return std::make_shared<Document>(W, H, kChartDpi, kChartDpi, "chart",
                                      Document::Drawing{chart_repeats(), draw_row});
}

DocumentPtr test_chart_document() {
    const DocumentPtr* chart = shared_chart();
    return chart ? *chart : nullptr;
}

ChartPixel test_chart_pixel(uint32_t x, uint32_t y) {
    const DocumentPtr* chart = shared_chart();
    if (!chart || x >= W || y >= H) return kWhite;
    const uint8_t* p = (*chart)->row(y) + 3 * size_t{x};
    return {p[0], p[1], p[2]};
}

}  // namespace simscsi
