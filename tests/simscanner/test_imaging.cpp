// Image data against references written here: the sampling rule over
// resolutions and offsets, every composition, depth and channel code, the
// colour line lag undone by a reference realignment, the four-channel byte
// and bit-plane order undone by a reference, and the ASIC type 3 first
// pixel of line art.
#include <functional>

#include "scan_fixture.h"
#include "simscanner/test_chart.h"

namespace simtest {
namespace {

// A small colour document at 300 dpi (PNM carries no resolution).
struct Doc {
    // The pixels the references are computed from; the file at the path holds the same ones for
    // the device to read.
    Image image;
    std::string path;
};

// The image is made and written on the first call and shared by the tests after that, so the
// reference stays valid and neither the image nor its file may be changed by a test.
const Doc& colour_doc() {
    static const Doc doc = [] {
        Doc d{make_image(97, 61, false), temp_file("colour.ppm")};
        write_pnm(d.path, d.image, '6');
        return d;
    }();
    return doc;
}

// The document goes on the flatbed, so the model must have one; a feeder model has to be loaded
// with its own command.
std::unique_ptr<simscsi::SimDevice> device_with(const std::string& model, const Doc& doc) {
    auto dev = make_device("scanner:" + model);
    ctl(*dev, "document flatbed " + doc.path);
    return dev;
}

struct SamplingCase {
    uint16_t x_res, y_res;
    // Offsets count 1200ths of an inch, four to a pixel of the 300 dpi document: 320 and 96 start
    // at column 80 and row 24. An offset of 37 or 11 falls between pixels and tests the rounding.
    uint32_t left, top;
    size_t block;
};

TEST(Sampling, ColourPixelsFollowTheRuleAtEveryResolutionAndOffset) {
    const Doc& doc = colour_doc();
    // Besides plain ratios the cases hold resolutions that do not divide 300, a single dpi, and
    // read blocks that end inside a line or, with 7 bytes, inside a pixel.
    const SamplingCase kCases[] = {
        {300, 300, 0, 0, 65536},  {150, 150, 0, 0, 1000},  {600, 1200, 4, 8, 7},
        {200, 100, 37, 11, 4096}, {75, 300, 1200, 0, 333}, {300, 300, 320, 96, 65536},
        {599, 601, 3, 5, 12345},  {1, 1, 0, 0, 65536},
    };
    auto dev = device_with("m2400f", doc);
    for (const SamplingCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.x_res << "x" << c.y_res << " at " << c.left << ","
                                        << c.top << " block " << c.block);
        WindowSpec w;
        w.x_res = c.x_res;
        w.y_res = c.y_res;
        w.left = c.left;
        w.top = c.top;
        // At 300 dpi this asks for 100 pixels of a document 97 wide, so the area beside and below
        // the paper is compared as well. At 1 dpi it still leaves 3 pixels and 2 lines.
        w.pixels = doc.image.width * c.x_res / 300 + 3;  // a little past the document
        w.lines = static_cast<uint16_t>(doc.image.height * c.y_res / 300 + 2);
        const Bytes page = scan_page(*dev, w, c.block);
        ASSERT_EQ(page.size(), line_bytes(w) * w.lines);
        // Differences are counted and checked once per case, which keeps a broken rule from
        // printing a message for each pixel.
        int wrong = 0;
        for (uint32_t j = 0; j < w.lines; ++j) {
            for (uint32_t i = 0; i < w.pixels; ++i) {
                // The 300 is the resolution of the document; that of the scan comes from the
                // window.
                const auto want = ref_pixel(doc.image, 300, w, i, j);
                const uint8_t* got = &page[j * line_bytes(w) + 3 * i];
                if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2]) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(Sampling, AtTheDocumentsOwnResolutionThePixelsComeBackUnchanged) {
    const Doc& doc = colour_doc();
    const struct {
        const char* model;
        uint16_t descriptor;
    } kModels[] = {{"m2400f", 63}, {"c700", 51}, {"c710", 58}, {"m3300", 63}};
    for (const auto& [model, descriptor] : kModels) {
        SCOPED_TRACE(model);
        auto dev = device_with(model, doc);
        WindowSpec w;
        w.pixels = doc.image.width;
        w.lines = static_cast<uint16_t>(doc.image.height);
        w.descriptor = descriptor;
        // A line is 291 bytes, so blocks of 1500 end inside lines and the page must still join up
        // without a gap.
        EXPECT_EQ(scan_page(*dev, w, 1500), doc.image.rgb);
    }
}

// Bayer matrix built by the recursive rule: block layout 4M, 4M+2 / 4M+3, 4M+1.
std::vector<uint32_t> bayer(uint32_t n) {
    // Starts from the single cell 0 and doubles the side until it reaches n, which must be a power
    // of two, or the result is larger than asked. Side 2 gives 0, 2 / 3, 1, and side 4 begins with
    // the row 0, 8, 2, 10.
    std::vector<uint32_t> m{0};
    for (uint32_t size = 1; size < n; size *= 2) {
        std::vector<uint32_t> next(4 * size * size);
        for (uint32_t y = 0; y < size; ++y) {
            for (uint32_t x = 0; x < size; ++x) {
                const uint32_t v = 4 * m[y * size + x];
                // The new matrix has rows of 2 * size cells, so the four writes go to the upper
                // left, upper right, lower left and lower right quarter.
                next[y * 2 * size + x] = v;
                next[y * 2 * size + x + size] = v + 2;
                next[(y + size) * 2 * size + x] = v + 3;
                next[(y + size) * 2 * size + x + size] = v + 1;
            }
        }
        m = std::move(next);
    }
    return m;
}

// Reference of one mono value: channel code, brightness, contrast.
uint8_t ref_mono(const std::array<uint8_t, 3>& p, const WindowSpec& w, bool line_art) {
    // Codes 1 to 3 pick that channel; the others used here, 0 and 6, both come down to the
    // luminance.
    uint8_t v = w.channel >= 1 && w.channel <= 3 ? p[w.channel - 1u] : ref_luminance(p.data());
    if (line_art) return v;
    // Brightness is applied and clamped before contrast, and 128 is neutral for both. With
    // brightness 170 and contrast 200, a value of 100 becomes 142 and then 128 + 14 * 200 / 128 =
    // 149. The division drops the fraction towards zero, also below 128.
    int v1 = std::clamp(v + w.brightness - 128, 0, 255);
    return static_cast<uint8_t>(std::clamp(128 + (v1 - 128) * w.contrast / 128, 0, 255));
}

// Reference line for compositions 0, 1 and 2 (identity tone tables).
Bytes ref_mono_line(const Image& doc, const WindowSpec& w, uint32_t j, bool asic3) {
    // The line must start as zeros because the packed depths below only set bits.
    Bytes line(line_bytes(w), 0);
    // The pattern number holds two things: its remainder by 3 gives the side 2, 4 or 8, and an odd
    // quotient swaps rows and columns. Pattern 4 is thus the 4 x 4 matrix transposed.
    const uint32_t n = 2u << (w.halftone % 3);
    const std::vector<uint32_t> m = bayer(n);
    for (uint32_t i = 0; i < w.pixels; ++i) {
        // Brightness and contrast are left out for composition 0 alone; halftones are made from
        // the adjusted value.
        const uint8_t v = ref_mono(ref_pixel(doc, 300, w, i, j), w, w.composition == 0);
        if (w.composition == 2 && w.bits == 8) {
            line[i] = v;
        } else if (w.composition == 2) {
            // Two pixels share a byte, the even one in the upper half, and each keeps its upper
            // four bits: 0xA7 is stored as A.
            line[i / 2] |= i % 2 ? v >> 4 : v & 0xF0;
        } else {
            bool black = v < w.threshold;
            if (w.composition == 1) {
                uint32_t x = i % n, y = j % n;
                if ((w.halftone / 3) % 2) std::swap(x, y);
                // The cell number becomes a threshold in the middle of its step. For side 2 these
                // are 32, 160 / 224, 96, so an even grey of 100 turns two of the four cells black.
                black = v < (2 * m[y * n + x] + 1) * 128 / (n * n);
            }
            // Black is a set bit, and the leftmost pixel takes the highest bit.
            if (black) line[i / 8] |= static_cast<uint8_t>(0x80 >> i % 8);
        }
    }
    // Applies to both one-bit compositions and touches just the first pixel of a line.
    if (asic3 && w.composition < 2) line[0] ^= 0x80;
    return line;
}

struct ModeCase {
    const char* what;
    // Changes a window that already has the common settings, so a case names only what differs
    // from 8-bit grey luminance.
    std::function<void(WindowSpec&)> set;
};

TEST(Compositions, MonoModesMatchTheReferenceOnEveryChannelCodeAndDepth) {
    const Doc& doc = colour_doc();
    const ModeCase kCases[] = {
        {"grey 8 luminance", [](WindowSpec& w) { w.channel = 0; }},
        {"grey 8 channel 1", [](WindowSpec& w) { w.channel = 1; }},
        {"grey 8 channel 2", [](WindowSpec& w) { w.channel = 2; }},
        {"grey 8 channel 3", [](WindowSpec& w) { w.channel = 3; }},
        {"grey 8 from three toned channels", [](WindowSpec& w) { w.channel = 6; }},
        {"grey 4 channel 2",
         [](WindowSpec& w) {
             w.bits = 4;
             w.channel = 2;
         }},
        {"grey 4 luminance, 34 pixels",
         [](WindowSpec& w) {
             w.bits = 4;
             w.pixels = 34;
         }},
        {"grey brighter, more contrast",
         [](WindowSpec& w) {
             w.brightness = 170;
             w.contrast = 200;
         }},
        {"grey darker, flat",
         [](WindowSpec& w) {
             w.brightness = 20;
             w.contrast = 40;
         }},
        {"line art threshold 128",
         [](WindowSpec& w) {
             w.composition = 0;
             w.bits = 1;
         }},
        {"line art threshold 60, channel 3",
         [](WindowSpec& w) {
             w.composition = 0;
             w.bits = 1;
             w.threshold = 60;
             w.channel = 3;
         }},
        {"line art ignores brightness",
         [](WindowSpec& w) {
             w.composition = 0;
             w.bits = 1;
             w.brightness = 250;
         }},
        {"halftone pattern 0",
         [](WindowSpec& w) {
             w.composition = 1;
             w.bits = 1;
         }},
        {"halftone pattern 1",
         [](WindowSpec& w) {
             w.composition = 1;
             w.bits = 1;
             w.halftone = 1;
         }},
        {"halftone pattern 2",
         [](WindowSpec& w) {
             w.composition = 1;
             w.bits = 1;
             w.halftone = 2;
         }},
        {"halftone pattern 4 (transposed 4x4)",
         [](WindowSpec& w) {
             w.composition = 1;
             w.bits = 1;
             w.halftone = 4;
         }},
    };
    // The two models run the same cases and differ in the first pixel of one-bit lines, which the
    // reference inverts for m3600f.
    for (const char* model : {"m3600f", "m3600"}) {
        auto dev = device_with(model, doc);
        const bool asic3 = std::string(model) == "m3600f";
        for (const ModeCase& c : kCases) {
            SCOPED_TRACE(std::string(model) + ": " + c.what);
            WindowSpec w;
            w.composition = 2;
            w.channel = 0;
            w.pixels = 64;
            w.lines = 24;
            w.left = 20;
            // Must come after the common settings, which would otherwise overwrite those of the
            // case.
            c.set(w);
            if (w.channel == 6 && !asic3) continue;  // code 110 needs byte 52 bit 7 on m3600f only
            const Bytes page = scan_page(*dev, w, 999);
            ASSERT_EQ(page.size(), line_bytes(w) * w.lines);
            for (uint32_t j = 0; j < w.lines; ++j) {
                // Whole lines are compared, so the unused bits at the end of a line count too, and
                // the first wrong line ends the test.
                const Bytes want = ref_mono_line(doc.image, w, j, asic3);
                ASSERT_EQ(
                    Bytes(page.begin() + j * want.size(), page.begin() + (j + 1) * want.size()),
                    want)
                    << "line " << j;
            }
        }
    }
}

// The built-in chart repeats rows (glyph dots, white gaps) and a window
// finer than 300 dpi down the page reads each row twice: lines of a row
// alike the one before, and lines of a new row right after them, are each
// the reference of their own row.
struct ChartGreyCase {
    const char* what;
    uint8_t channel;
    uint16_t y_res;
    // A row of the chart, turned into the window's 1200ths of an inch below.
    uint32_t top_row;
    uint16_t lines;
    uint8_t brightness;
};

TEST(Compositions, GreyLinesOfRowsAlikeAndNotMatchTheReference) {
    // At 600 dpi 30 lines cover 15 rows: from 2745 that is up to 2759, and from 690 up to 704,
    // each range crossing from one kind of row to another.
    const ChartGreyCase kCases[] = {
        {"luminance, glyph dots and the gap below them", 0, 300, 1830, 40, 128},
        {"green, glyph dots and the gap below them", 2, 300, 1830, 40, 128},
        {"green, brighter, small glyphs", 2, 300, 2250, 30, 170},
        {"red, 600 dpi down the colour field", 1, 600, 2745, 30, 128},
        {"luminance, 600 dpi from a patch band into the gap", 0, 600, 690, 30, 90},
    };
    auto dev = make_device("scanner:m3600f");
    for (const ChartGreyCase& c : kCases) {
        SCOPED_TRACE(c.what);
        WindowSpec w;
        w.composition = 2;
        w.channel = c.channel;
        w.y_res = c.y_res;
        w.brightness = c.brightness;
        w.pixels = 200;
        w.lines = c.lines;
        w.left = 4 * 30;  // from column 30
        w.top = 4 * c.top_row;
        const Bytes page = scan_page(*dev, w, 999);
        ASSERT_EQ(page.size(), size_t{w.pixels} * w.lines);
        int wrong = 0;
        for (uint32_t j = 0; j < w.lines; ++j) {
            // The row is worked out once per line and the column per pixel by the same rule, with
            // 300 as the resolution of the chart.
            const auto y = static_cast<uint32_t>(ref_index(w.top, j, w.y_res, 300));
            for (uint32_t i = 0; i < w.pixels; ++i) {
                const auto x = static_cast<uint32_t>(ref_index(w.left, i, w.x_res, 300));
                const simscsi::ChartPixel p = simscsi::test_chart_pixel(x, y);
                wrong += page[j * w.pixels + i] != ref_mono({p.r, p.g, p.b}, w, false);
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(Compositions, AGreyModelSeesTheLuminanceWhateverTheChannelCode) {
    const Doc& doc = colour_doc();
    auto dev = device_with("m2300", doc);
    for (uint8_t code : {0, 1, 2, 3}) {
        WindowSpec w;
        w.descriptor = 51;
        w.composition = 2;
        w.channel = code;
        w.pixels = 40;
        w.lines = 6;
        const Bytes page = scan_page(*dev, w);
        ASSERT_EQ(page.size(), 240u);
        // The last of the six lines stands for the page; the size check above keeps this index
        // within it.
        for (uint32_t i = 0; i < 40; ++i) {
            EXPECT_EQ(page[5 * 40 + i], ref_luminance(ref_pixel(doc.image, 300, w, i, 5).data()));
        }
    }
}

// Alignment mode: raw line r has channel 1 of window line r - 1, channel 2 of
// r - 1 - L/2, channel 3 of r - 1 - L. The reference realignment takes output
// line k from raw k + 1, k + 1 + L/2 and k + 1 + L.
TEST(LineLag, RealignedRawLinesGiveTheDocumentBack) {
    const Doc& doc = colour_doc();
    const struct {
        const char* model;
        uint16_t y_res;
        // The lag shrinks with the vertical resolution: 8 lines at 300 dpi on m3600f are 4 at 150
        // and 2 at 75.
        uint32_t lag;
    } kCases[] = {{"m3600f", 300, 8},
                  {"m3600f", 150, 4},
                  {"m3600f", 75, 2},
                  {"m3600", 300, 2},
                  {"m3600", 600, 4}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.model << " at " << c.y_res);
        auto dev = device_with(c.model, doc);
        const uint32_t lines = doc.image.height * c.y_res / 300;
        const uint32_t lag = c.lag;
        WindowSpec w;
        w.y_res = c.y_res;
        w.top = 40;
        w.pixels = doc.image.width;
        // Channel 3 of the last document line lies a whole lag further down, so the window is made
        // longer and then rounded down to a multiple of twice the lag. For 61 lines and a lag of 8
        // this gives 80, and the last raw line read is 69.
        w.lines = static_cast<uint16_t>((lines + 4 * lag + 1) / (2 * lag) * 2 * lag);
        const Bytes raw = scan_page(*dev, w, 4000);
        ASSERT_EQ(raw.size(), line_bytes(w) * w.lines);
        EXPECT_EQ(state_value(*dev, "line_lag"), std::to_string(lag));
        const size_t bpl = line_bytes(w);
        int wrong = 0;
        for (uint32_t k = 0; k < lines; ++k) {
            for (uint32_t i = 0; i < w.pixels; ++i) {
                const auto want = ref_pixel(doc.image, 300, w, i, k);
                const uint32_t from[3] = {k + 1, k + 1 + lag / 2, k + 1 + lag};
                for (int ch = 0; ch < 3; ++ch) {
                    if (raw[from[ch] * bpl + 3 * i + static_cast<size_t>(ch)] != want[ch]) ++wrong;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        // Without realignment channel 3 is not the document's.
        int unaligned = 0;
        // Guards the test itself: if the raw lines already matched in channel 3, the realignment
        // above would have proved nothing.
        for (uint32_t k = 0; k + 1 < lines; ++k) {
            for (uint32_t i = 0; i < w.pixels; ++i) {
                if (raw[(k + 1) * bpl + 3 * i + 2] != ref_pixel(doc.image, 300, w, i, k)[2]) {
                    ++unaligned;
                }
            }
        }
        EXPECT_GT(unaligned, 0);
    }
}

TEST(LineLag, NoLagWithoutTheAlignmentBitOrInGrey) {
    const Doc& doc = colour_doc();
    // m2200d has a line distance without the alignment bit (feeder only);
    // m3300 the bit without a distance; grey on m3600f has no lag.
    auto feeder = make_device("scanner:m2200d");
    ctl(*feeder, "feeder load " + doc.path);
    WindowSpec w;
    w.method = 3;
    w.pixels = doc.image.width;
    w.lines = static_cast<uint16_t>(doc.image.height);
    EXPECT_EQ(scan_page(*feeder, w), doc.image.rgb);
    EXPECT_EQ(state_value(*feeder, "line_lag"), "0");
    auto flag_only = device_with("m3300", doc);
    // The window is used again from the feeder scan, so its method has to be set back for the
    // flatbed.
    w.method = 1;
    EXPECT_EQ(scan_page(*flag_only, w), doc.image.rgb);
}

// Four-channel: channels 1-3 and their luminance as channel 4.
std::array<uint8_t, 4> ref_four(const Image& doc, const WindowSpec& w, uint32_t i, uint32_t j) {
    const auto p = ref_pixel(doc, 300, w, i, j);
    return {p[0], p[1], p[2], ref_luminance(p.data())};
}

TEST(FourChannel, ColourGroupsReversedGiveChannelsOneToFour) {
    const Doc& doc = colour_doc();
    auto dev = device_with("m3600f", doc);
    WindowSpec w;
    w.composition = 8;
    w.channel = 5;
    w.pixels = 50;
    w.lines = 10;
    Bytes raw = scan_page(*dev, w, 777);
    ASSERT_EQ(raw.size(), 4u * 50 * 10);
    // The four channels of a pixel arrive last first, so turning each group round gives 1 to 4.
    // The size was checked to be a multiple of four, which keeps the last group inside the page.
    for (size_t g = 0; g < raw.size(); g += 4)
        std::reverse(raw.begin() + static_cast<long>(g), raw.begin() + static_cast<long>(g) + 4);
    for (uint32_t j = 0; j < w.lines; ++j) {
        for (uint32_t i = 0; i < w.pixels; ++i) {
            const auto want = ref_four(doc.image, w, i, j);
            EXPECT_EQ(Bytes(raw.begin() + (j * 50 + i) * 4, raw.begin() + (j * 50 + i) * 4 + 4),
                      Bytes(want.begin(), want.end()));
        }
    }
}

TEST(FourChannel, LineArtBitPlanesGiveFourBitPixels) {
    const Doc& doc = colour_doc();
    for (uint32_t pixels : {48u, 20u}) {  // whole groups of 8, and a partial last group
        SCOPED_TRACE(pixels);
        auto dev = device_with("m3600", doc);
        WindowSpec w;
        w.composition = 6;
        w.bits = 1;
        w.channel = 5;
        w.threshold = 120;
        w.pixels = pixels;
        w.lines = 7;
        const Bytes raw = scan_page(*dev, w);
        // Four bits a pixel: 24 bytes for 48 pixels, and 10 for 20 pixels, where the third group
        // has 2 of its 4 bytes.
        const size_t bpl = pixels / 2;
        ASSERT_EQ(raw.size(), bpl * 7);
        for (uint32_t j = 0; j < w.lines; ++j) {
            for (uint32_t i = 0; i < pixels; ++i) {
                // Reference de-plane: group of 4 bytes b0..b3 per 8 pixels;
                // pixel p's 4-bit value has b3's bit 7-p as bit 3 ... b0's as bit 0.
                const size_t g = j * bpl + 4 * (i / 8);
                uint8_t value = 0;
                for (size_t b = 0; b < 4; ++b) {
                    // Bytes beyond the end of the line count as zero; without the first condition
                    // a partial group would take bits from the next line.
                    if (g + b < (j + 1) * bpl && (raw[g + b] >> (7 - i % 8)) & 1) value |= 1 << b;
                }
                const auto four = ref_four(doc.image, w, i, j);
                uint8_t want = 0;
                for (int ch = 0; ch < 4; ++ch) {
                    // Channel 1 becomes bit 3 and channel 4 bit 0, set where the value is below
                    // the threshold.
                    if (four[static_cast<size_t>(ch)] < w.threshold)
                        want |= static_cast<uint8_t>(8 >> ch);
                }
                const size_t avail = bpl - 4 * (i / 8);  // bytes of this group in the line
                // With 2 bytes left in the line the mask is 3, so channels 3 and 4 are still
                // expected and channels 1 and 2 are not.
                if (avail < 4) want &= static_cast<uint8_t>((1u << avail) - 1);
                EXPECT_EQ(value, want) << "pixel " << i << " line " << j;
            }
        }
    }
}

// The first pixel of a line-art line on ASIC type 3: bit 7 of byte 0 is the
// inverse of its value, so the host's repair (bit 7 takes bit 6) restores
// it whenever the first two pixels agree.
TEST(Asic3, FirstLineArtPixelIsInvertedAndRepairedWhenItsNeighbourAgrees) {
    Image img = make_image(16, 4, true);
    // One line for each way the first two pixels can agree or differ, black being 0.
    const uint8_t kFirstTwo[4][2] = {{0, 0}, {0, 255}, {255, 0}, {255, 255}};
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 2; ++x) {
            uint8_t* p = &img.rgb[(y * 16 + x) * 3];
            // All three channels get the same value, so the result does not depend on which of
            // them the window reads.
            p[0] = p[1] = p[2] = kFirstTwo[y][x];
        }
    }
    const std::string path = temp_file("firstpixels.pgm");
    write_pnm(path, img, '5');
    for (const char* model : {"m3600f", "m3600"}) {
        SCOPED_TRACE(model);
        auto dev = make_device(std::string("scanner:") + model);
        ctl(*dev, "document flatbed " + path);
        WindowSpec w;
        w.composition = 0;
        w.bits = 1;
        w.channel = 2;
        w.pixels = 16;
        w.lines = 4;
        const Bytes raw = scan_page(*dev, w);
        ASSERT_EQ(raw.size(), 8u);
        const bool asic3 = std::string(model) == "m3600f";
        for (uint32_t y = 0; y < 4; ++y) {
            const bool first_black = kFirstTwo[y][0] < 128, second_black = kFirstTwo[y][1] < 128;
            const bool bit7 = raw[2 * y] & 0x80;
            EXPECT_EQ(bit7, asic3 ? !first_black : first_black) << "line " << y;
            // The second pixel keeps its true value on both models, which is what the repair
            // relies on.
            EXPECT_EQ(bool(raw[2 * y] & 0x40), second_black);
            const bool repaired = raw[2 * y] & 0x40;  // the host's fix
            // Where the two pixels differ, the copied bit is the neighbour's value and not the
            // first pixel's, so nothing is asked of those lines.
            if (first_black == second_black) {
                EXPECT_EQ(repaired, first_black);
            }
        }
    }
}

}  // namespace
}  // namespace simtest
