// The simulated scanner's built-in test chart: a letter-size page at 300 dpi
// whose every pixel is a pure function of its position, so that a test can
// compute what a scan of it must deliver. Bands from the top: grey ramp and
// step wedge, colour patches, RGB ramps, fine lines and checkerboards,
// text-like glyph rows in two sizes, a smooth colour field; a black frame
// 4 pixels wide at the page edge; white elsewhere.
#pragma once

#include <cstdint>

namespace simscsi {

inline constexpr uint32_t kChartWidth = 2550;   // 8.5 inches
inline constexpr uint32_t kChartHeight = 3300;  // 11 inches
inline constexpr uint32_t kChartDpi = 300;

struct ChartPixel {
    uint8_t r, g, b;
};

// The chart at (x, y), read from the one chart the process shares (its row
// drawn if nothing read it before); white outside the page (and when there
// is no memory for it).
ChartPixel test_chart_pixel(uint32_t x, uint32_t y);

}  // namespace simscsi
