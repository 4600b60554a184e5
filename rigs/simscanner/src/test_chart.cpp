// The built-in test chart (see include/simscanner/test_chart.h): integer
// arithmetic only, so every build gives the same pixels.
#include "simscanner/test_chart.h"

#include <mutex>
#include <new>

#include "document.h"

namespace simscsi {
namespace {

constexpr uint32_t W = kChartWidth;
constexpr uint32_t H = kChartHeight;

uint32_t mix(uint32_t a, uint32_t b) {
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

ChartPixel grey(uint32_t v) {
    const auto g = static_cast<uint8_t>(v > 255 ? 255 : v);
    return {g, g, g};
}

constexpr ChartPixel kWhite{255, 255, 255};
constexpr ChartPixel kBlack{0, 0, 0};

// Eight patches: red, green, blue, cyan, magenta, yellow, black, mid grey;
// the lower half of the band at half intensity.
ChartPixel patch(uint32_t x, uint32_t y) {
    static constexpr ChartPixel kPatches[8] = {{255, 0, 0},   {0, 255, 0},    {0, 0, 255},
                                               {0, 255, 255}, {255, 0, 255},  {255, 255, 0},
                                               {0, 0, 0},     {128, 128, 128}};
    ChartPixel p = kPatches[x * 8 / W];
    if (y >= 700) {
        p.r = static_cast<uint8_t>(p.r / 2 + 64);
        p.g = static_cast<uint8_t>(p.g / 2 + 64);
        p.b = static_cast<uint8_t>(p.b / 2 + 64);
    }
    return p;
}

// Left third: vertical lines of period 2 to 6; middle: horizontal lines;
// right: checkerboards of 1, 2 and 4 pixels.
ChartPixel lines(uint32_t x, uint32_t y) {
    const uint32_t band = (y - 1250) / 100;  // 0..4
    const uint32_t period = 2 + band;
    if (x < W / 3) return (x % period) == 0 ? kBlack : kWhite;
    if (x < 2 * W / 3) return (y % period) == 0 ? kBlack : kWhite;
    const uint32_t cell = 1u << (band % 3);
    return ((x / cell + y / cell) & 1) ? kBlack : kWhite;
}

// Rows of 5 x 7 dot glyphs chosen by a hash, with word gaps: large dots
// (4 pixels) in the upper half of the band, small (2 pixels) below.
ChartPixel text(uint32_t x, uint32_t y) {
    const bool large = y < 2250;
    const uint32_t dot = large ? 4 : 2;
    const uint32_t y0 = large ? 1800 : 2250;
    const uint32_t row_height = 10 * dot;
    const uint32_t cell_width = 6 * dot;
    const uint32_t row = (y - y0) / row_height;
    const uint32_t ry = (y - y0) % row_height;
    if (ry >= 7 * dot || x < 40 || x >= W - 40) return kWhite;
    const uint32_t cell = (x - 40) / cell_width;
    const uint32_t gx = ((x - 40) % cell_width) / dot;
    if (gx >= 5) return kWhite;
    const uint32_t h = mix(row * 977 + (large ? 0 : 50000), cell);
    if (h % 7 == 0) return kWhite;  // a blank between words
    const uint32_t bit = (ry / dot) * 5 + gx;
    const uint64_t glyph = uint64_t{mix(h, 1)} << 3 ^ mix(h, 2);
    return ((glyph >> bit) & 1) ? kBlack : kWhite;
}

}  // namespace

ChartPixel test_chart_pixel(uint32_t x, uint32_t y) {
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
        return {static_cast<uint8_t>(x * 255 / (W - 1)),
                static_cast<uint8_t>((y - 2750) * 255 / 499), static_cast<uint8_t>((x + y) * 3)};
    }
    return kWhite;
}

DocumentPtr test_chart_document() {
    static std::mutex mutex;
    static DocumentPtr chart;
    std::lock_guard lock(mutex);
    if (!chart) {
        try {
            auto doc = std::make_shared<Document>(W, H, kChartDpi, kChartDpi, "chart");
            for (uint32_t y = 0; y < H; ++y) {
                uint8_t* row = doc->row_data(y);
                for (uint32_t x = 0; x < W; ++x) {
                    const ChartPixel p = test_chart_pixel(x, y);
                    row[3 * x] = p.r;
                    row[3 * x + 1] = p.g;
                    row[3 * x + 2] = p.b;
                }
            }
            chart = std::move(doc);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    return chart;
}

}  // namespace simscsi
