// Documents make their rows as they are read: the built-in chart draws a
// row only when something reads it (rows alike once), the luminance and the
// single channels of a row are made once, when first asked for, and threads
// reading a new chart at the same time see the same pixels, each row drawn
// once.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "document.h"
#include "simscanner/test_chart.h"

namespace simtest {
namespace {

constexpr uint32_t W = simscsi::kChartWidth;
constexpr int64_t H = simscsi::kChartHeight;
// Rows of the chart unlike any above them: the black frame rows at the top
// and at the bottom 2, the white rows 1, ramp and wedge 2, two patch bands
// 2, three colour ramps 3; fine lines: per band of 100 rows each pairing of
// horizontal line or not and checkerboard phase that occurs (periods 2 to 6,
// cells 1, 2, 4, 1, 2: 2 + 4 + 4 + 4 + 4); large glyphs 11 lines of 7 dot
// rows and a gap, and dots 0-2 of a last line (91), small glyphs 22 lines
// and dots 0-4 of a last one (181), the colour field 500.
constexpr uint32_t kDistinctChartRows = 2 + 1 + 2 + 2 + 3 + 18 + 91 + 181 + 500;

enum class Ask { Pixels, Luminance, Channels };

struct RowsCase {
    const char* what;
    std::vector<std::pair<int64_t, int64_t>> rows;  // [from, to) read in turn
    Ask ask;
    uint32_t drawn, luminance, channels;
};

void ask(const simscsi::Document& doc, int64_t y, Ask what) {
    switch (what) {
        case Ask::Pixels:
            ASSERT_TRUE(doc.row(y));
            break;
        case Ask::Luminance:
            ASSERT_TRUE(doc.luminance_row(y));
            break;
        case Ask::Channels:
            for (int c = 0; c < 3; ++c) ASSERT_TRUE(doc.channel_row(c, y));
            break;
    }
}

TEST(DocumentRows, TheChartDrawsOnlyTheRowsRead) {
    const RowsCase kCases[] = {
        {"nothing read", {}, Ask::Pixels, 0, 0, 0},
        {"one row of the grey ramp", {{100, 101}}, Ask::Pixels, 1, 0, 0},
        {"the whole grey ramp", {{50, 350}}, Ask::Pixels, 1, 0, 0},
        {"fine lines of period 2, cells of 1", {{1250, 1350}}, Ask::Pixels, 2, 0, 0},
        {"fine lines of period 3, cells of 2", {{1350, 1360}}, Ask::Pixels, 4, 0, 0},
        {"ten rows of the colour field", {{2800, 2810}}, Ask::Pixels, 10, 0, 0},
        {"white rows above and below the bands", {{4, 50}, {3250, 3296}}, Ask::Pixels, 1, 0, 0},
        {"one line of large glyphs", {{1800, 1840}}, Ask::Pixels, 8, 0, 0},
        {"one line of small glyphs", {{2250, 2270}}, Ask::Pixels, 8, 0, 0},
        {"outside the page", {{-3, 0}, {H, H + 5}}, Ask::Pixels, 0, 0, 0},
        {"the whole page", {{0, H}}, Ask::Pixels, kDistinctChartRows, 0, 0},
        {"the whole page bottom up", {{H - 1, H}, {0, H}}, Ask::Pixels, kDistinctChartRows, 0, 0},
        {"luminance of ten field rows", {{2750, 2760}}, Ask::Luminance, 10, 10, 0},
        {"luminance of a patch band twice", {{550, 700}, {550, 700}}, Ask::Luminance, 1, 1, 0},
        {"luminance outside the page", {{-1, 0}, {H, H + 1}}, Ask::Luminance, 0, 1, 0},
        {"channels of two glyph dot rows", {{1800, 1808}}, Ask::Channels, 2, 0, 2},
    };
    for (const RowsCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const simscsi::DocumentPtr chart = simscsi::render_test_chart();
        for (const auto& [from, to] : c.rows) {
            for (int64_t y = from; y < to; ++y) ask(*chart, y, c.ask);
        }
        const simscsi::Document::Made made = chart->made();
        EXPECT_EQ(made.drawn, c.drawn);
        EXPECT_EQ(made.luminance, c.luminance);
        EXPECT_EQ(made.channels, c.channels);
    }
}

// Pixels of the chart whose values are known, and their luminance.
struct KnownPixel {
    const char* what;
    uint32_t x;
    int64_t y;
    uint8_t rgb[3];
    uint8_t luminance;
};

TEST(DocumentRows, LuminanceAndChannelsOfDrawnRows) {
    const KnownPixel kPixels[] = {
        {"red patch", 100, 600, {255, 0, 0}, 76},
        {"green patch", 400, 600, {0, 255, 0}, 150},
        {"blue patch", 700, 600, {0, 0, 255}, 29},
        {"mid grey patch", 2300, 600, {128, 128, 128}, 128},
        {"red patch at half intensity", 100, 750, {191, 64, 64}, 102},
        {"frame", 0, 0, {0, 0, 0}, 0},
        {"the white column past the last", W, 600, {255, 255, 255}, 255},
        {"above the page", 10, -1, {255, 255, 255}, 255},
        {"below the page", 10, H, {255, 255, 255}, 255},
    };
    // Asked for in both orders: the converted values first, or the pixels.
    for (bool pixels_first : {true, false}) {
        const simscsi::DocumentPtr chart = simscsi::render_test_chart();
        for (const KnownPixel& p : kPixels) {
            SCOPED_TRACE(p.what);
            const uint8_t* row = pixels_first ? chart->row(p.y) : nullptr;
            ASSERT_EQ(chart->luminance_row(p.y)[p.x], p.luminance);
            for (int c = 0; c < 3; ++c) EXPECT_EQ(chart->channel_row(c, p.y)[p.x], p.rgb[c]);
            if (!row) row = chart->row(p.y);
            EXPECT_EQ(row[3 * p.x], p.rgb[0]);
            EXPECT_EQ(row[3 * p.x + 1], p.rgb[1]);
            EXPECT_EQ(row[3 * p.x + 2], p.rgb[2]);
        }
        EXPECT_EQ(chart->channel_row(3, 600), nullptr);
        EXPECT_EQ(chart->channel_row(-1, 600), nullptr);
    }
}

TEST(DocumentRows, AStoredDocumentConvertsTheRowsAskedFor) {
    simscsi::Document doc(3, 4, 300, 300, "stored");
    doc.set_pixel(0, 1, 255, 0, 0);
    doc.set_pixel(2, 1, 10, 20, 30);
    doc.set_pixel(1, 2, 0, 0, 255);
    EXPECT_NE(doc.row(0), doc.row(3)) << "white rows of a stored document are rows of their own";
    const uint8_t* lum = doc.luminance_row(1);
    ASSERT_TRUE(lum);
    EXPECT_EQ(lum[0], 76);
    EXPECT_EQ(lum[1], 255);
    EXPECT_EQ(lum[2], 18);  // (2990 + 11740 + 3420 + 500) / 1000
    EXPECT_EQ(lum[3], 255) << "the white column past the last";
    EXPECT_EQ(doc.channel_row(2, 2)[1], 255);
    EXPECT_EQ(doc.channel_row(0, 2)[1], 0);
    EXPECT_EQ(doc.made().drawn, 0u);
    EXPECT_EQ(doc.made().luminance, 1u);
    EXPECT_EQ(doc.made().channels, 1u);
}

// A drawing that marks each row with its own number.
void draw_number(uint32_t y, uint8_t* row) { std::memset(row, static_cast<int>(y), 3); }

struct TableCase {
    const char* what;
    std::vector<uint32_t> repeats;
    std::vector<uint8_t> shows;  // per row: the row drawn for it
    uint32_t drawn;
};

TEST(DocumentRows, ARowRepeatsOnlyAnEarlierRowDrawnItself) {
    const TableCase kCases[] = {
        {"copies of earlier rows", {0, 0, 2, 2, 0}, {0, 0, 2, 2, 0}, 2},
        {"a later row, a copy of a copy", {0, 0, 4, 1, 3}, {0, 0, 2, 3, 3}, 3},
        {"a table too short", {0, 0, 0}, {0, 1, 2, 3, 4}, 5},
    };
    for (const TableCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const simscsi::Document doc(1, 5, 300, 300, "numbers", {c.repeats, draw_number});
        for (uint32_t y = 0; y < 5; ++y) EXPECT_EQ(doc.row(y)[0], c.shows[y]) << y;
        EXPECT_EQ(doc.row(5)[0], 255) << "the white row";
        EXPECT_EQ(doc.row(2)[3], 255) << "the white column";
        EXPECT_EQ(doc.made().drawn, c.drawn);
    }
}

// FNV-1a over the pixels and the luminance of every row.
uint64_t read_all(const simscsi::Document& doc, bool bottom_up) {
    uint64_t h = 14695981039346656037ull;
    for (int64_t i = 0; i < H; ++i) {
        const int64_t y = bottom_up ? H - 1 - i : i;
        const uint8_t* lum = doc.luminance_row(y);
        const uint8_t* row = doc.row(y);
        if (!lum || !row) return 0;
        for (size_t x = 0; x < 3 * size_t{W}; ++x) h = (h ^ row[x]) * 1099511628211ull;
        for (size_t x = 0; x < W; ++x) h = (h ^ lum[x]) * 1099511628211ull;
    }
    return h;
}

TEST(DocumentRows, ThreadsReadingANewChartSeeTheSamePixelsEachRowDrawnOnce) {
    const uint64_t alone = read_all(*simscsi::render_test_chart(), false);
    ASSERT_NE(alone, 0u);
    const simscsi::DocumentPtr chart = simscsi::render_test_chart();
    constexpr int kThreads = 4;
    uint64_t seen[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] { seen[t] = read_all(*chart, t % 2 == 1); });
    }
    for (std::thread& t : threads) t.join();
    // Bottom up the rows come in another order: compare with one such read.
    const uint64_t bottom_up = read_all(*simscsi::render_test_chart(), true);
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t], t % 2 ? bottom_up : alone) << t;
    EXPECT_EQ(chart->made().drawn, kDistinctChartRows);
    EXPECT_EQ(chart->made().luminance, kDistinctChartRows);
}

}  // namespace
}  // namespace simtest
