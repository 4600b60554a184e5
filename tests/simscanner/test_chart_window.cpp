// A scan of a small window of the built-in chart costs the rows under it
// alone: in a process of its own, so that the chart the devices share is
// new when the first window is scanned.
#include <gtest/gtest.h>

#include <cstdint>

#include "document.h"
#include "scan_fixture.h"
#include "simscanner/test_chart.h"

namespace simtest {
namespace {

struct WindowCase {
    const char* what;
    uint8_t composition, channel;
    uint32_t top_row;  // chart rows [top_row, top_row + lines)
    uint16_t lines;
    uint32_t drawn, luminance;  // what the scan adds to the shared chart
};

TEST(ChartWindow, AScanMakesOnlyTheRowsUnderTheWindow) {
    const WindowCase kCases[] = {
        {"grey, 40 rows of the colour field", 2, 0, 2800, 40, 40, 40},
        {"grey again, the same rows", 2, 0, 2800, 40, 0, 0},
        {"colour, 10 rows of fine lines of period 3", 5, 4, 1350, 10, 4, 0},
        {"colour, a patch band", 5, 4, 560, 100, 1, 0},
    };
    auto dev = make_device("scanner:m2400f");
    const simscsi::DocumentPtr chart = simscsi::test_chart_document();
    ASSERT_TRUE(chart);
    EXPECT_EQ(chart->made().drawn, 0u) << "the chart is drawn as windows read it";
    for (const WindowCase& c : kCases) {
        SCOPED_TRACE(c.what);
        WindowSpec w;
        w.composition = c.composition;
        w.channel = c.channel;
        w.left = 4 * 100;  // from column 100
        w.top = 4 * c.top_row;
        w.pixels = 300;
        w.lines = c.lines;
        const simscsi::Document::Made before = chart->made();
        const Bytes page = scan_page(*dev, w);
        const simscsi::Document::Made after = chart->made();
        EXPECT_EQ(after.drawn - before.drawn, c.drawn);
        EXPECT_EQ(after.luminance - before.luminance, c.luminance);
        ASSERT_EQ(page.size(), line_bytes(w) * c.lines);
        // The pixels are the chart's (read only now: reading draws).
        int wrong = 0;
        for (uint32_t j = 0; j < c.lines; ++j) {
            for (uint32_t i = 0; i < w.pixels; ++i) {
                const simscsi::ChartPixel p = simscsi::test_chart_pixel(100 + i, c.top_row + j);
                const uint8_t rgb[3] = {p.r, p.g, p.b};
                const uint8_t* got = &page[j * line_bytes(w) + (c.composition == 5 ? 3 * i : i)];
                if (c.composition == 5) {
                    wrong += got[0] != p.r || got[1] != p.g || got[2] != p.b;
                } else {
                    wrong += *got != ref_luminance(rgb);
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
}  // namespace simtest
