// The built-in chart as drawn row by row, pinned to the chart's first
// definition: one function of the position per pixel, kept here as the
// reference, and a checksum of the whole document taken from that
// definition (it also guards the reference against an edit made together
// with one of the renderer).
#include <gtest/gtest.h>

#include <cstdint>

#include "document.h"
#include "simscanner/test_chart.h"

namespace simtest {
namespace {

using simscsi::ChartPixel;
constexpr uint32_t W = simscsi::kChartWidth;
constexpr uint32_t H = simscsi::kChartHeight;
// checksum() of the chart as its first definition drew it.
constexpr uint64_t kChartChecksum = 0xce9ab87c8f1a29dcull;

// Unsigned arithmetic wraps modulo 2^32 here, and the hash relies on it. The constants are part of
// the drawn picture: changing one changes the glyphs and which text cells are blank, so the pinned
// checksum no longer matches.
uint32_t mix(uint32_t a, uint32_t b) {
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// The clamp comes before the cast, since 256 narrowed to a byte would turn into black.
ChartPixel grey(uint32_t v) {
    const auto g = static_cast<uint8_t>(v > 255 ? 255 : v);
    return {g, g, g};
}

constexpr ChartPixel kWhite{255, 255, 255};
constexpr ChartPixel kBlack{0, 0, 0};

// Needs x below W, so that x * 8 / W stays within 0 to 7; reference_pixel() rules out larger
// positions first.
ChartPixel patch(uint32_t x, uint32_t y) {
    static constexpr ChartPixel kPatches[8] = {{255, 0, 0},   {0, 255, 0},    {0, 0, 255},
                                               {0, 255, 255}, {255, 0, 255},  {255, 255, 0},
                                               {0, 0, 0},     {128, 128, 128}};
    ChartPixel p = kPatches[x * 8 / W];
    // The lower half of the band shows the same colours at half contrast: 255 becomes 191, 0
    // becomes 64 and 128 stays 128.
    if (y >= 700) {
        p.r = static_cast<uint8_t>(p.r / 2 + 64);
        p.g = static_cast<uint8_t>(p.g / 2 + 64);
        p.b = static_cast<uint8_t>(p.b / 2 + 64);
    }
    return p;
}

// Needs y of at least 1250, or the unsigned subtraction wraps. Rows 1250 to 1749 give bands 0 to 4
// and so periods 2 to 6; row 1350 starts band 1 with period 3.
ChartPixel lines(uint32_t x, uint32_t y) {
    const uint32_t band = (y - 1250) / 100;
    const uint32_t period = 2 + band;
    if (x < W / 3) return (x % period) == 0 ? kBlack : kWhite;
    if (x < 2 * W / 3) return (y % period) == 0 ? kBlack : kWhite;
    // The checkerboard cells are 1, 2, 4, 1 and 2 pixels wide in bands 0 to 4.
    const uint32_t cell = 1u << (band % 3);
    return ((x / cell + y / cell) & 1) ? kBlack : kWhite;
}

ChartPixel text(uint32_t x, uint32_t y) {
    const bool large = y < 2250;
    const uint32_t dot = large ? 4 : 2;
    const uint32_t y0 = large ? 1800 : 2250;
    const uint32_t row_height = 10 * dot;
    const uint32_t cell_width = 6 * dot;
    const uint32_t row = (y - y0) / row_height;
    const uint32_t ry = (y - y0) % row_height;
    // The margin test must come before x - 40 is formed below, which would wrap for x under 40. Of
    // the ten dot rows in a text row, the last three are the gap between rows.
    if (ry >= 7 * dot || x < 40 || x >= W - 40) return kWhite;
    const uint32_t cell = (x - 40) / cell_width;
    const uint32_t gx = ((x - 40) % cell_width) / dot;
    if (gx >= 5) return kWhite;
    // The offset keeps small text from repeating the large text's seeds: large rows run from 0 to
    // 11 and reach 10747 at most, while small ones begin at 50000.
    const uint32_t h = mix(row * 977 + (large ? 0 : 50000), cell);
    if (h % 7 == 0) return kWhite;
    const uint32_t bit = (ry / dot) * 5 + gx;
    // The shift binds tighter than the XOR, which gives 35 bits, one for each dot of a 7 by 5
    // glyph; the highest bit read is 6 * 5 + 4 = 34.
    const uint64_t glyph = uint64_t{mix(h, 1)} << 3 ^ mix(h, 2);
    return ((glyph >> bit) & 1) ? kBlack : kWhite;
}

// The order of the tests matters: positions outside come first, then the frame, which wins over
// any band that reaches the edge. Rows between the bands fall through to white.
ChartPixel reference_pixel(uint32_t x, uint32_t y) {
    if (x >= W || y >= H) return kWhite;
    if (x < 4 || y < 4 || x >= W - 4 || y >= H - 4) return kBlack;
    if (y >= 50 && y < 350) return grey(x * 256 / W);
    if (y >= 350 && y < 500) return grey((x * 16 / W) * 17);
    if (y >= 550 && y < 850) return patch(x, y);
    if (y >= 900 && y < 1200) {
        const auto v = static_cast<uint8_t>(x * 256 / W);
        if (y < 1000) return {v, 0, 0};
        if (y < 1100) return {0, v, 0};
        return {0, 0, v};
    }
    if (y >= 1250 && y < 1750) return lines(x, y);
    if (y >= 1800 && y < 2700) return text(x, y);
    if (y >= 2750 && y < 3250) {
        // Red and green divide by the last offset, so that row 3249 gives exactly 499 * 255 / 499
        // = 255. Blue is meant to wrap at 256 in the cast.
        return {static_cast<uint8_t>(x * 255 / (W - 1)),
                static_cast<uint8_t>((y - 2750) * 255 / 499), static_cast<uint8_t>((x + y) * 3)};
    }
    return kWhite;
}

// FNV-1a over the rows as stored (width + 1 pixels each, the white column
// included) and the white row past the last.
uint64_t checksum(const simscsi::Document& doc) {
    uint64_t h = 14695981039346656037ull;
    // The loop runs up to and including height(), so the white row past the last one is hashed
    // too.
    for (int64_t y = 0; y <= int64_t{doc.height()}; ++y) {
        const uint8_t* row = doc.row(y);
        for (size_t i = 0; i < 3 * (size_t{doc.width()} + 1); ++i)
            h = (h ^ row[i]) * 1099511628211ull;
    }
    return h;
}

TEST(ChartRenderer, EveryPixelAsTheChartDefinesIt) {
    const simscsi::DocumentPtr chart = simscsi::render_test_chart();
    ASSERT_EQ(chart->width(), W);
    ASSERT_EQ(chart->height(), H);
    EXPECT_EQ(checksum(*chart), kChartChecksum);
    // Every mismatch is counted but only the first five are reported, so a shifted band does not
    // flood the output.
    int wrong = 0;
    for (uint32_t y = 0; y <= H; ++y) {  // the white row past the last included
        const uint8_t* row = chart->row(y == H ? -1 : y);
        for (uint32_t x = 0; x <= W; ++x) {
            const ChartPixel want = reference_pixel(x, y);
            const uint8_t* got = row + 3 * size_t{x};
            if (got[0] != want.r || got[1] != want.g || got[2] != want.b) {
                if (++wrong <= 5) ADD_FAILURE() << "pixel " << x << "," << y;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(ChartRenderer, SharedChartAndSinglePixelsReadTheSamePixels) {
    const simscsi::DocumentPtr shared = simscsi::test_chart_document();
    ASSERT_TRUE(shared);
    EXPECT_EQ(simscsi::test_chart_document(), shared) << "one instance per process";
    EXPECT_EQ(checksum(*shared), kChartChecksum);
    // The rows fall in the frame, the grey ramp, the patches, the fine lines, large text, small
    // text, the colour field and the frame again.
    for (uint32_t y : {0u, 100u, 600u, 1300u, 1805u, 2260u, 3000u, H - 1}) {
        for (uint32_t x : {0u, 5u, 900u, 1800u, 2000u, W - 1}) {
            const ChartPixel p = simscsi::test_chart_pixel(x, y);
            const ChartPixel want = reference_pixel(x, y);
            EXPECT_TRUE(p.r == want.r && p.g == want.g && p.b == want.b) << x << "," << y;
        }
    }
    const ChartPixel outside = simscsi::test_chart_pixel(W, H);
    EXPECT_TRUE(outside.r == 255 && outside.g == 255 && outside.b == 255);
}

}  // namespace
}  // namespace simtest
