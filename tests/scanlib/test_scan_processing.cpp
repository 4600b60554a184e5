// The pure helpers of scan start and image transfer, alone: shading gains,
// sample averaging, the image processing steps and the colour line alignment.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "core/line_ring.h"
#include "core/state.h"
#include "library_fixture.h"
#include "scan/calibration.h"
#include "scan/line_alignment.h"
#include "scan/pixel_processing.h"

extern "C" int lm_fuzz_calibration(const uint8_t* data, size_t size);

namespace {

namespace lm = lmaspi;
using Bytes = std::vector<uint8_t>;

// ---- shading gains -----------------------------------------------------------

TEST(ShadingGain, TableEntriesAndThresholds) {
    struct Case {
        bool asic3;
        uint32_t mean;
        uint16_t gain;
    };
    for (const Case& c :
         {Case{true, 1024, 0xFFF0}, Case{true, 4095, 0x4000}, Case{true, 1023, 0xFFF0},
          Case{true, 1000, 0xFFF0}, Case{true, 2048, 16 * (4095 * 1024 / 2048)},
          Case{false, 2048, 0xFFE0}, Case{false, 2049, 0xFFC0}, Case{false, 4095, 0x7FF0},
          Case{false, 2047, 0xFFF0}, Case{false, 1000, 0xFFF0}}) {
        EXPECT_EQ(lm::ShadingGain(c.mean, c.asic3), c.gain) << c.asic3 << " " << c.mean;
    }
}

// Samples of one calibration block: rows[k][i] is sample i of row k.
Bytes Block(const std::vector<std::vector<uint16_t>>& rows, uint32_t sampleBytes) {
    Bytes out;
    for (const auto& row : rows) {
        for (uint16_t s : row) {
            out.push_back(static_cast<uint8_t>(s));
            if (sampleBytes == 2) out.push_back(static_cast<uint8_t>(s >> 8));
        }
    }
    return out;
}

std::vector<uint16_t> Gains(const Bytes& input, uint32_t p, uint32_t b, uint32_t r, uint32_t c,
                            bool asic3, bool pixelOrder = false) {
    const auto g = lm::PlanCalibration(p, b, r, c);
    EXPECT_TRUE(g.has_value());
    if (!g) return {};
    EXPECT_EQ(input.size(), g->inputBytes);
    Bytes out(g->outputBytes, 0xEE);
    lm::ComputeShadingGains(input, *g, asic3, pixelOrder, out);
    std::vector<uint16_t> words;
    for (size_t i = 0; i + 1 < out.size(); i += 2) {
        words.push_back(static_cast<uint16_t>(out[i] | out[i + 1] << 8));
    }
    return words;
}

TEST(ShadingCalibration, OneChannelDropsTheThirdSmallest) {
    // 12 rows of one pixel: 2100..3200 shuffled; the 4 smallest go, the mean
    // of 2500..3200 is 2850.
    std::vector<std::vector<uint16_t>> rows;
    for (uint16_t v : {3200, 2100, 2900, 2400, 2500, 3100, 2200, 2800, 2300, 3000, 2600, 2700}) {
        rows.push_back({v});
    }
    EXPECT_EQ(Gains(Block(rows, 2), 1, 2, 12, 1, false),
              (std::vector<uint16_t>{lm::ShadingGain(2850, false)}));
}

TEST(ShadingCalibration, ThreeChannelsAverageRowsPerChannel) {
    // R = 12, C = 3: n = 4 lines, one sample dropped per position.
    const std::vector<std::vector<uint16_t>> rows{
        {2500, 1100, 4000}, {2000, 1300, 4000}, {3000, 1200, 100}, {3500, 1000, 4000}};
    EXPECT_EQ(Gains(Block(rows, 2), 1, 2, 12, 3, true),
              (std::vector<uint16_t>{lm::ShadingGain(3000, true), lm::ShadingGain(1200, true),
                                     lm::ShadingGain(4000, true)}));
}

TEST(ShadingCalibration, SampleKinds) {
    // One byte per sample is the byte times 16.
    EXPECT_EQ(Gains(Block({{200}}, 1), 1, 1, 1, 1, true),
              (std::vector<uint16_t>{lm::ShadingGain(3200, true)}));
    // A two-byte sample above 0xFFF counts as 0: of 0, 0, 3000 one 0 is
    // dropped and the mean is 1500 (neither 0x234 nor a clamp to 4095).
    EXPECT_EQ(Gains(Block({{0x1234}, {0x1234}, {3000}}, 2), 1, 2, 3, 1, true),
              (std::vector<uint16_t>{lm::ShadingGain(1500, true)}));
}

TEST(ShadingCalibration, AtMostFiftySamplesAreAveraged) {
    std::vector<std::vector<uint16_t>> rows(50, {3000});
    rows.insert(rows.end(), 10, {4000});  // rows 50..59 are not used
    const auto g = lm::PlanCalibration(1, 2, 60, 1);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->samples, 50u);
    EXPECT_EQ(g->inputBytes, 120u);  // everything is still read
    EXPECT_EQ(Gains(Block(rows, 2), 1, 2, 60, 1, false),
              (std::vector<uint16_t>{lm::ShadingGain(3000, false)}));
}

TEST(ShadingCalibration, InterleavedGainsBecomePlanes) {
    // One line R0 G0 B0 R1 G1 B1 R2 G2 B2 of distinct levels.
    const std::vector<uint16_t> line{1100, 1200, 1300, 1400, 1500, 1600, 1700, 1800, 1900};
    const auto gain = [](uint16_t v) { return lm::ShadingGain(v, true); };
    const Bytes input = Block({line}, 2);
    EXPECT_EQ(Gains(input, 3, 2, 3, 3, true),
              (std::vector<uint16_t>{gain(1100), gain(1400), gain(1700), gain(1200), gain(1500),
                                     gain(1800), gain(1300), gain(1600), gain(1900)}));
    std::vector<uint16_t> inOrder;
    for (uint16_t v : line) inOrder.push_back(gain(v));
    EXPECT_EQ(Gains(input, 3, 2, 3, 3, true, /*pixelOrder=*/true), inOrder);
}

TEST(ShadingCalibration, BlocksThatCannotBeCalibrated) {
    struct Case {
        const char* name;
        uint32_t p, b, r, c;
    };
    for (const Case& c :
         {Case{"no rows", 10, 2, 0, 1}, Case{"fewer rows than channels", 10, 2, 2, 3},
          Case{"PixelCount 65535", 65535, 1, 12, 1}, Case{"output of 65538 bytes", 10923, 1, 12, 3},
          Case{"no pixels", 0, 2, 12, 1}, Case{"three-byte samples", 10, 3, 12, 1},
          Case{"zero-byte samples", 10, 0, 12, 1}, Case{"no channels", 10, 1, 12, 0},
          Case{"two channels", 10, 1, 12, 2}, Case{"four channels", 10, 1, 12, 4}}) {
        EXPECT_FALSE(lm::PlanCalibration(c.p, c.b, c.r, c.c).has_value()) << c.name;
    }
    const auto widest = lm::PlanCalibration(32767, 1, 255, 1);
    ASSERT_TRUE(widest);
    EXPECT_EQ(widest->outputBytes, 65534u);
    const auto colour = lm::PlanCalibration(10922, 2, 255, 3);
    ASSERT_TRUE(colour);
    EXPECT_EQ(colour->lineBytes, 65532u);
    EXPECT_EQ(colour->samples, 50u);
    EXPECT_EQ(colour->inputBytes, 10922u * 2 * 255);
}

// ---- processing steps ----------------------------------------------------------

TEST(PixelProcessing, FirstPixelRepeatsTheSecondOnEachLine) {
    Bytes block{0x40, 0xAA, 0x80, 0x55, 0xC1, 0x00, 0x3F, 0xFF};
    lm::RepeatSecondPixel(block, 2);
    EXPECT_EQ(block, (Bytes{0xC0, 0xAA, 0x00, 0x55, 0xC1, 0x00, 0x3F, 0xFF}));
}

TEST(PixelProcessing, FourChannelBytesReversedPerGroup) {
    Bytes block{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 1, 2, 3, 4, 5, 6, 7, 8};
    lm::ReverseChannelGroups(block, 8);
    EXPECT_EQ(block,
              (Bytes{0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 4, 3, 2, 1, 8, 7, 6, 5}));
}

TEST(PixelProcessing, BitPlanesToFourBitPixels) {
    struct Case {
        Bytes in, out;
    };
    const Case cases[] = {
        {{0x80, 0, 0, 0}, {0x10, 0, 0, 0}},  // b0, first pixel: bit 0 of pixel 0
        {{0, 0, 0, 0x01}, {0, 0, 0, 0x08}},  // b3, last pixel: bit 3 of pixel 7
        {{0, 0x80, 0, 0}, {0x20, 0, 0, 0}},  // b1: bit 1
        {{0, 0, 0x80, 0}, {0x40, 0, 0, 0}},  // b2: bit 2
        {{0x40, 0, 0, 0}, {0x01, 0, 0, 0}},  // second pixel: low half
        {{0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}},
        {{0xF0, 0, 0, 0x0F}, {0x11, 0x11, 0x88, 0x88}},
        // Groups land at their own offsets; a tail is copied.
        {{0x80, 0, 0, 0, 0, 0, 0, 0x01, 0x5A}, {0x10, 0, 0, 0, 0, 0, 0, 0x08, 0x5A}},
    };
    for (const Case& c : cases) {
        Bytes out(c.in.size(), 0xEE);
        lm::BitPlanesToNibbles(c.in, out);
        EXPECT_EQ(out, c.out);
    }
}

TEST(PixelProcessing, LineDropKeepsMappedLinesInOrder) {
    // ScanLines 1650, RequestedLines 1100: line i is kept when some j has
    // floor(j x 1650 / 1100) = i.
    Bytes map(1650, 0);
    for (uint32_t j = 0; j < 1100; ++j) map[j * 1650 / 1100] = 1;
    // Two-byte lines holding their scanned line number; two blocks of 15.
    Bytes kept;
    uint16_t index = 0;
    for (int part = 0; part < 2; ++part) {
        Bytes block;
        for (int i = 0; i < 15; ++i) {
            block.push_back(static_cast<uint8_t>(part * 15 + i));
            block.push_back(0xA0);
        }
        const uint32_t bytes = lm::DropLines(block, 2, map, index);
        EXPECT_EQ(bytes, 20u);
        for (uint32_t i = 0; i < bytes; i += 2) {
            kept.push_back(block[i]);
            EXPECT_EQ(block[i + 1], 0xA0);
        }
    }
    EXPECT_EQ(index, 30);
    EXPECT_EQ(kept,
              (Bytes{0, 1, 3, 4, 6, 7, 9, 10, 12, 13, 15, 16, 18, 19, 21, 22, 24, 25, 27, 28}));
    // Past the map nothing is kept.
    Bytes block(4, 1);
    uint16_t past = 1650;
    EXPECT_EQ(lm::DropLines(block, 2, map, past), 0u);
}

struct Tables {
    std::array<uint8_t, 256> a{}, b{}, c{};
    Tables() {
        for (int i = 0; i < 256; ++i) {
            a[i] = static_cast<uint8_t>(i ^ 0x01);
            b[i] = static_cast<uint8_t>(255 - i);
            c[i] = static_cast<uint8_t>(i / 2);
        }
    }
};

TEST(PixelProcessing, HostToneTables) {
    const Tables t;
    Bytes grey{0, 1, 2, 255};
    lm::MapGrey(grey, t.b);
    EXPECT_EQ(grey, (Bytes{255, 254, 253, 0}));
    // Colour: each channel through its table; the byte after the pixels of
    // a 7-byte line is left alone.
    Bytes colour{10, 10, 10, 20, 20, 20, 99, 30, 30, 30, 40, 40, 40, 99};
    lm::MapColour(colour, 7, t.a, t.b, t.c);
    EXPECT_EQ(colour, (Bytes{11, 245, 5, 21, 235, 10, 99, 31, 225, 15, 41, 215, 20, 99}));
}

// Tables that map all but one level to itself: that level alone changes, in
// grey and in the channel of the table that differs (an identity table, the
// default tones, leaves its bytes as they are).
TEST(PixelProcessing, NearIdentityTablesMapTheirOneLevel) {
    std::array<uint8_t, 256> same{};
    for (int i = 0; i < 256; ++i) same[i] = static_cast<uint8_t>(i);
    Bytes levels(256);
    for (int i = 0; i < 256; ++i) levels[i] = static_cast<uint8_t>(i);
    for (const int level : {0, 128, 255}) {
        SCOPED_TRACE(level);
        std::array<uint8_t, 256> one = same;
        one[level] = static_cast<uint8_t>(level ^ 0x5A);
        Bytes grey = levels;
        lm::MapGrey(grey, one);
        Bytes expected = levels;
        expected[level] = one[level];
        EXPECT_EQ(grey, expected);
        for (int channel = 0; channel < 3; ++channel) {
            SCOPED_TRACE(channel);
            Bytes colour(6, static_cast<uint8_t>(level));  // two pixels of one line
            lm::MapColour(colour, 6, channel == 0 ? one : same, channel == 1 ? one : same,
                          channel == 2 ? one : same);
            Bytes mapped(6, static_cast<uint8_t>(level));
            mapped[channel] = mapped[3 + channel] = one[level];
            EXPECT_EQ(colour, mapped);
        }
    }
    Bytes grey = levels;
    lm::MapGrey(grey, same);
    EXPECT_EQ(grey, levels);
}

TEST(PixelProcessing, ColourMatrixLevels) {
    struct Case {
        int64_t sum;
        uint32_t level;
    };
    for (const Case& c :
         {Case{255 * 10000, 4080}, Case{0, 0}, Case{128 * 10000, 2048}, Case{-1, 0},
          Case{-10000LL * 255, 0}, Case{624, 0}, Case{625, 1}, Case{4096LL * 625 - 1, 4095},
          Case{4096LL * 625, 4095}, Case{3LL * INT32_MAX * 255, 4095}}) {
        EXPECT_EQ(lm::MatrixLevel(c.sum), c.level) << c.sum;
    }
}

TEST(PixelProcessing, ColourMatrixPixels) {
    // Tables that give back index / 16: the output shows the level used.
    std::array<uint8_t, 4096> level{};
    for (int i = 0; i < 4096; ++i) level[i] = static_cast<uint8_t>(i >> 4);
    struct Case {
        const char* name;
        lm::ColourCoefficients m;
        Bytes out;
    };
    const Case cases[] = {
        {"identity", {10000, 0, 0, 0, 10000, 0, 0, 0, 10000}, {255, 0, 128}},
        // Channels 1 and 2 swapped: both from the pixel's own values.
        {"swap", {0, 10000, 0, 10000, 0, 0, 0, 0, 10000}, {0, 255, 128}},
        {"negative", {10000, 0, 0, -10000, 0, 0, 0, 0, 10000}, {255, 0, 128}},
        {"overflowing",
         {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MIN, 0, 0, 20000},
         {255, 0, 255}},
    };
    for (const Case& c : cases) {
        Bytes px{255, 0, 128, 255, 0, 128};
        lm::ApplyColourMatrix(px, 6, c.m, level, level, level);
        Bytes twice = c.out;
        twice.insert(twice.end(), c.out.begin(), c.out.end());
        EXPECT_EQ(px, twice) << c.name;
    }
    // The indexes 4080, 0 and 2048 of three different tables.
    std::array<uint8_t, 4096> t1{}, t2{}, t3{};
    t1[4080] = 0xA1;
    t2[0] = 0xB2;
    t3[2048] = 0xC3;
    Bytes px{255, 0, 128};
    lm::ApplyColourMatrix(px, 3, {10000, 0, 0, 0, 10000, 0, 0, 0, 10000}, t1, t2, t3);
    EXPECT_EQ(px, (Bytes{0xA1, 0xB2, 0xC3}));
}

// The vector forms of the colour matrix give the portable form's bytes:
// coefficients at the edges of the 32-bit sums, sums below 0 and above the
// last level, lines whose pixels do not fill a vector (and a byte after the
// pixels), several lines with bytes after the last one, random pixels and
// tables.
TEST(PixelProcessing, ColourMatrixVectorFormsMatchThePortableOne) {
    constexpr int32_t kEdge = INT32_MAX / (3 * 255);
    std::vector<lm::ColourCoefficients> matrices = {
        {10000, 0, 0, 0, 10000, 0, 0, 0, 10000},
        {10800, -500, -300, -400, 10700, -300, -200, -600, 10800},
        {0, 10000, 0, 0, 0, 10000, 10000, 0, 0},
        {-10000, 0, 0, 0, -20000, 5000, 30000, 30000, 30000},
        {kEdge, kEdge, kEdge, -kEdge, -kEdge, -kEdge, kEdge, -kEdge, kEdge},
        {1, 2, 3, 624, 625, 626, -1, -625, 625 * 16},
        {0, 0, 0, 0, 0, 0, 0, 0, 0},
        // One coefficient past the edge: the 64-bit sums, whatever the form.
        {kEdge + 1, 0, 0, 0, 10000, 0, 0, 0, 10000},
    };
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int i = 0; i < 24; ++i) {
        lm::ColourCoefficients m;
        const int32_t range = i < 12 ? 40000 : kEdge;
        for (int32_t& c : m) c = static_cast<int32_t>(next() % (2u * range + 1)) - range;
        matrices.push_back(m);
    }
    std::array<uint8_t, 4096> t1, t2, t3;
    for (auto* t : {&t1, &t2, &t3}) {
        for (uint8_t& v : *t) v = static_cast<uint8_t>(next());
    }
    // Line lengths in bytes and lines per block.
    const std::pair<uint32_t, uint32_t> shapes[] = {{3, 5},   {12, 3},   {21, 2},  {24, 4},
                                                    {25, 3},  {27, 7},   {48, 1},  {74, 9},
                                                    {111, 4}, {7650, 3}, {7651, 2}};
    const lm::MatrixCode codes[] = {lm::MatrixCode::Sse41, lm::MatrixCode::Avx2};
    int compared = 0;
    for (const auto& m : matrices) {
        for (const auto& [lineBytes, lines] : shapes) {
            Bytes input(size_t{lineBytes} * lines + 2);  // 2 bytes past the last line
            for (uint8_t& b : input) b = static_cast<uint8_t>(next());
            // Pixels at the extremes of the first line.
            for (size_t k = 0; k + 3 <= std::min<size_t>(lineBytes, 9); k += 3) {
                input[k] = input[k + 1] = input[k + 2] = k == 0 ? 255 : k == 3 ? 0 : 128;
            }
            Bytes portable = input;
            lm::ApplyColourMatrixWith(lm::MatrixCode::Portable, portable, lineBytes, m, t1, t2, t3);
            for (const lm::MatrixCode code : codes) {
                if (!lm::MatrixCodeRuns(code)) continue;
                Bytes vector = input;
                lm::ApplyColourMatrixWith(code, vector, lineBytes, m, t1, t2, t3);
                EXPECT_EQ(vector, portable) << "form " << static_cast<int>(code) << ", line "
                                            << lineBytes << ", m11 " << m[0];
                ++compared;
            }
        }
    }
    if (compared == 0) GTEST_SKIP() << "no vector form runs on this processor";
    // The portable form on the one table case with a known answer.
    Bytes px{255, 0, 128};
    std::array<uint8_t, 4096> level{};
    for (int i = 0; i < 4096; ++i) level[i] = static_cast<uint8_t>(i >> 4);
    lm::ApplyColourMatrixWith(lm::MatrixCode::Portable, px, 3,
                              {10000, 0, 0, 0, 10000, 0, 0, 0, 10000}, level, level, level);
    EXPECT_EQ(px, (Bytes{255, 0, 128}));
    EXPECT_TRUE(lm::MatrixCodeRuns(lm::BestMatrixCode()));
}

// A channel's bytes of a raw line, and only those, at every line length
// around the 24-byte steps.
TEST(LineAlignmentCopy, OneChannelOfTheRawLine) {
    for (uint32_t lineBytes = 0; lineBytes <= 75; ++lineBytes) {
        for (uint32_t channel = 0; channel < 3; ++channel) {
            Bytes raw(lineBytes + 8), dst(lineBytes + 8);
            for (size_t k = 0; k < raw.size(); ++k) {
                raw[k] = static_cast<uint8_t>(k + 1);
                dst[k] = static_cast<uint8_t>(200 + k);
            }
            Bytes want = dst;
            for (uint32_t j = channel; j < lineBytes; j += 3) want[j] = raw[j];
            lm::CopyChannel(raw.data(), dst.data(), channel, lineBytes);
            EXPECT_EQ(dst, want) << lineBytes << " bytes, channel " << channel;
        }
    }
}

TEST(BlockGeometry, WholeLinesUpTo64KiB) {
    EXPECT_EQ(lm::LinesPerBlock(3000), 21u);
    EXPECT_EQ(lm::LinesPerBlock(65536), 1u);
    EXPECT_EQ(lm::LinesPerBlock(65537), 0u);
    EXPECT_EQ(lm::LinesPerBlock(0), 0u);
    EXPECT_EQ(lm::RawBlockBytes(3000, 1000000), 63000u);
    EXPECT_EQ(lm::RawBlockBytes(3000, 6000), 6000u);
    EXPECT_EQ(lm::RawBlockBytes(0, 6000), 0u);
}

// ---- colour line alignment -------------------------------------------------------

class LineAlignment : public scantest::LibraryTest {};

TEST_F(LineAlignment, ChannelsComeFromLaggingRawLines) {
    constexpr uint32_t kLineBytes = 6;  // two pixels
    constexpr uint32_t kScanLines = 40;
    for (uint8_t distance : {2, 4, 31}) {
        SCOPED_TRACE("LineDistance " + std::to_string(distance));
        lm::LineDistance = distance;
        ASSERT_EQ(lm::PrepareLineRing(kLineBytes, true), 1);
        ASSERT_EQ(lm::PrepareLineRing(kLineBytes, false), 1);
        // Raw line r holds (r, byte index) in every byte.
        uint32_t raw = 0;
        const auto next = [&raw](std::span<uint8_t> line) {
            for (uint32_t j = 0; j < line.size(); ++j) {
                line[j] = static_cast<uint8_t>((raw & 0x1F) << 3 | j);
            }
            ++raw;
            return true;
        };
        Bytes rawLine(kLineBytes);
        for (uint32_t k = 0; k < kScanLines; ++k) {
            const uint8_t* out =
                lm::ProduceAlignedLine(lm::LineRing, kLineBytes, kScanLines, rawLine, next);
            ASSERT_NE(out, nullptr) << k;
            for (uint32_t j = 0; j < kLineBytes; ++j) {
                const uint32_t c = j % 3;
                const uint32_t from = k + 1 + (c == 0 ? 0 : c == 1 ? distance / 2 : distance);
                EXPECT_EQ(out[j], static_cast<uint8_t>((from & 0x1F) << 3 | j)) << k << " " << j;
            }
        }
        // The page took exactly ScanLines + LineDistance + 1 raw lines.
        EXPECT_EQ(raw, kScanLines + distance + 1);
        EXPECT_EQ(lm::ProduceAlignedLine(lm::LineRing, kLineBytes, kScanLines, rawLine, next),
                  nullptr);
        lm::FreeLineRing();
    }
}

TEST_F(LineAlignment, OutputZeroWithDistanceFour) {
    lm::LineDistance = 4;
    ASSERT_EQ(lm::PrepareLineRing(3, true), 1);
    ASSERT_EQ(lm::PrepareLineRing(3, false), 1);
    uint8_t raw = 0;
    const auto next = [&raw](std::span<uint8_t> line) {
        std::fill(line.begin(), line.end(), raw++);
        return true;
    };
    Bytes rawLine(3);
    const uint8_t* out = lm::ProduceAlignedLine(lm::LineRing, 3, 10, rawLine, next);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{1, 3, 5}));
    lm::FreeLineRing();
}

TEST_F(LineAlignment, FailuresEndTheLine) {
    Bytes rawLine(3);
    const auto never = [](std::span<uint8_t>) { return true; };
    // A ring that was never set up.
    EXPECT_EQ(lm::ProduceAlignedLine(lm::LineRing, 3, 10, rawLine, never), nullptr);
    lm::LineDistance = 2;
    ASSERT_EQ(lm::PrepareLineRing(3, true), 1);
    ASSERT_EQ(lm::PrepareLineRing(3, false), 1);
    int calls = 0;
    const auto failSecond = [&calls](std::span<uint8_t>) { return ++calls < 2; };
    EXPECT_EQ(lm::ProduceAlignedLine(lm::LineRing, 3, 10, rawLine, failSecond), nullptr);
    EXPECT_EQ(calls, 2);
    // A raw line buffer shorter than a line, and a page of no lines.
    ASSERT_EQ(lm::PrepareLineRing(3, false), 1);
    EXPECT_EQ(lm::ProduceAlignedLine(lm::LineRing, 4, 10, rawLine, never), nullptr);
    EXPECT_EQ(lm::ProduceAlignedLine(lm::LineRing, 3, 0, rawLine, never), nullptr);
    lm::FreeLineRing();
}

// The calibration fuzz target over hostile information blocks: PixelCount,
// bytes per sample and lines at their limits, any channel count, short rows.
TEST(ShadingCalibration, FuzzTargetSmoke) {
    auto input = [](uint16_t pixels, uint8_t sampleBytes, uint8_t lines, uint8_t channels,
                    uint8_t switches, std::string rows) {
        std::string in(16, '\xff');
        in[0] = static_cast<char>(pixels >> 8);
        in[1] = static_cast<char>(pixels);
        in[2] = static_cast<char>(sampleBytes);
        in[3] = static_cast<char>(lines);
        return in + static_cast<char>(channels) + static_cast<char>(switches) + rows;
    };
    const std::string inputs[] = {
        "",
        std::string(16, '\0'),
        input(0xFFFF, 1, 255, 1, 0, "\xff"),
        input(0x7FFF, 1, 255, 1, 0, std::string("\xff\x00\x80", 3)),
        input(0x5555, 1, 255, 3, 3, "\x10"),
        input(21845, 1, 3, 3, 0, ""),
        input(16383, 2, 50, 2, 0, std::string("\xff\x0f\x00\x10", 4)),
        input(100, 2, 255, 3, 1, std::string(600, '\xff')),
        input(100, 2, 255, 3, 6, std::string(600, '\x01')),
        input(100, 1, 2, 3, 0, "x"),
        input(9, 1, 255, 255, 0, "abc"),
        input(9, 1, 255, 4, 0, "abc"),
        input(1, 1, 1, 0, 0, "a"),
        input(1, 3, 1, 1, 0, "a"),
    };
    for (const std::string& in : inputs) {
        EXPECT_EQ(lm_fuzz_calibration(reinterpret_cast<const uint8_t*>(in.data()), in.size()), 0);
    }
}

}  // namespace
