// Round trips through the whole stack: a small synthetic document on the
// simulated scanner's flatbed, in its feeder or in its transparency unit,
// scanned with SetScanParameter, StartScan, ReadScan and StopScan, and what
// ReadScan hands out compared byte for byte with what the document must give.
//
// - At the document's own resolution with neutral brightness and contrast and
//   identity tone tables, every model gives the document back unchanged, in
//   every mode and from every source it has (alignment, host tone mapping,
//   calibration and tone download all on the way).
// - At another resolution and offset, the expected pixels are computed from
//   the document alone with the scanner's sampling rule (rigs/simscanner/README.md)
//   for each processing path: plain blocks, colour alignment, line drop,
//   host tones, channel choice, luminance, line art, the four-channel modes.
// - The software colour matrix, a feeder batch to its end, and a scanner that
//   stops answering in the middle of a page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/library_exports.h"
#include "core/state.h"
#include "lmplat/platform.h"
#include "scan/scan_state.h"
#include "scan_fixture.h"
#include "test_document.h"
#include "test_env.h"

namespace {

using namespace scantest;
using namespace testdoc;
namespace lm = lmaspi;
// ---- what the library is asked and what it must deliver ---------------------------

enum class Source : uint8_t { Flatbed, Feeder, Tpu };

const char* SourceName(Source s) {
    return s == Source::Flatbed ? "Flatbed" : s == Source::Feeder ? "Feeder" : "Tpu";
}

// The image kind: the record's mode fields.
struct Mode {
    const char* name;
    uint8_t scanMode;
    uint8_t bitsPerPixel;
    uint8_t colorFilter;
    uint8_t threshold = 128;  // line art: Brightness + 128
};

constexpr Mode kColour{"Colour", 4, 24, 0};
constexpr Mode kGrey{"Grey", 2, 8, 0};
constexpr Mode kGreyAsColour{"GreyCalibratedAsColour", 3, 8, 0};
constexpr Mode kRed{"Channel1", 2, 8, 1};
constexpr Mode kGreen{"Channel2", 2, 8, 2};
constexpr Mode kBlue{"Channel3", 2, 8, 3};
constexpr Mode kLineArt{"LineArt", 0, 1, 0, 128};
constexpr Mode kLineArtDark{"LineArt64", 0, 1, 0, 64};
constexpr Mode kLineArtLight{"LineArt200", 0, 1, 0, 200};
constexpr Mode kFour{"FourChannel", 4, 32, 4};
constexpr Mode kFourLineArt{"FourChannelLineArt", 0, 4, 4, 100};

// The area in 1/300 inch and the pixel and line counts the client asks for.
struct Area {
    uint16_t left = 0, top = 0, width = 0, length = 0;
    uint16_t pixels = 0, lines = 0;
};

SCANPARAMETER Parameters(const Mode& mode, Source source, const Area& a) {
    SCANPARAMETER p{};
    EXPECT_EQ(lm::ResetScanner(&p), 1);  // the defaults a client starts from
    p.Left = a.left;
    p.Top = a.top;
    p.Width = a.width;
    p.Length = a.length;
    p.PixelNum = a.pixels;
    p.LineNum = a.lines;
    p.ScanMode = mode.scanMode;
    p.ScanMethod = static_cast<uint8_t>(source);
    p.BitsPerPixel = mode.bitsPerPixel;
    p.ColorFilter = mode.colorFilter;
    p.Brightness = static_cast<int8_t>(mode.scanMode <= 1 ? mode.threshold - 128 : 0);
    p.Contrast = 0;
    return p;
}

// The expected page, from the document alone. Sampling: pixel i of a line at
// X dpi whose window starts at L (1/1200 inch) shows document column
// floor((L Rd X + 1200 i Rd) / (1200 X)), Rd = 300 the document's
// resolution; window line s likewise shows row floor((T Rd Y + 1200 s Rd) /
// (1200 Y)) at the window's vertical resolution Y. When the vertical
// resolution was rounded up to Y giving N scanned lines for the M asked,
// output line j is scanned line floor(j N / M).
struct Expectation {
    uint32_t xRes = 300, yRes = 300;
    uint32_t scannedLines = 0;   // N; 0: as many as asked
    bool colourChannels = true;  // the model can pick a channel (else luminance)
    bool asic3 = false;          // line art: the first pixel repeats the second
};

Bytes Expected(const Document& doc, const Mode& mode, const Area& a, const Expectation& e) {
    const uint32_t n = e.scannedLines != 0 ? e.scannedLines : a.lines;
    const uint32_t m = a.lines;
    const uint32_t px = a.pixels;
    const uint32_t lineBytes = px * mode.bitsPerPixel / 8;
    Bytes out;
    out.reserve(static_cast<size_t>(lineBytes) * m);
    std::vector<Rgb> line(px);
    for (uint32_t j = 0; j < m; ++j) {
        const auto scanned = static_cast<int64_t>(uint64_t{j} * n / m);
        const int64_t row = Sample(a.top * 4, scanned, e.yRes);
        for (uint32_t i = 0; i < px; ++i) line[i] = doc.at(Sample(a.left * 4, i, e.xRes), row);

        auto mono = [&](Rgb p) -> uint8_t {
            if (!e.colourChannels) return Luminance(p);
            switch (mode.colorFilter) {
                case 1:
                    return p.r;
                case 2:
                    return p.g;
                case 3:
                    return p.b;
                default:
                    return Luminance(p);
            }
        };
        const auto black = [&](uint8_t v) { return v < mode.threshold ? 1u : 0u; };
        const size_t start = out.size();
        if (mode.scanMode == 4 && mode.colorFilter == 4) {
            for (const Rgb& p : line) out.insert(out.end(), {p.r, p.g, p.b, Luminance(p)});
        } else if (mode.scanMode == 4) {
            for (const Rgb& p : line) out.insert(out.end(), {p.r, p.g, p.b});
        } else if (mode.scanMode >= 2) {
            for (const Rgb& p : line) out.push_back(mono(p));
        } else if (mode.colorFilter == 4) {
            // Four-channel line art: 4-bit pixels, channel 1 in bit 3 down
            // to the luminance in bit 0; the earlier pixel in the high half.
            std::vector<uint8_t> nibbles(px);
            for (uint32_t i = 0; i < px; ++i) {
                const Rgb& p = line[i];
                nibbles[i] = static_cast<uint8_t>(black(p.r) << 3 | black(p.g) << 2 |
                                                  black(p.b) << 1 | black(Luminance(p)));
            }
            // AsicType 3 disturbs the first bit of the line, the first pixel
            // of the luminance plane; it repeats the second pixel's.
            if (e.asic3 && px > 1) nibbles[0] = (nibbles[0] & 0xE) | (nibbles[1] & 1);
            for (uint32_t i = 0; i < px; i += 2) {
                out.push_back(
                    static_cast<uint8_t>(nibbles[i] << 4 | (i + 1 < px ? nibbles[i + 1] : 0)));
            }
        } else {
            out.resize(start + lineBytes, 0);
            for (uint32_t i = 0; i < px; ++i) {
                uint32_t bit = black(mono(line[i]));
                if (e.asic3 && i == 0 && px > 1) bit = black(mono(line[1]));
                out[start + i / 8] |= static_cast<uint8_t>(bit << (7 - i % 8));
            }
        }
        out.resize(start + lineBytes, 0);
    }
    return out;
}

// ---- the fixture ----------------------------------------------------------------------

class RoundTripTest : public ScanTest {
protected:
    void SetUp() override {
        ScanTest::SetUp();
        dir_ = lmtest::make_temp_dir("round-trip");
    }

    // The document as a PNM file of its own; the path.
    std::string Save(const Document& doc) {
        const std::string path = lmtest::join(dir_, "doc" + std::to_string(files_++) + ".pnm");
        lmtest::write_file(path, Pnm(doc));
        return path;
    }
    static void Device(const std::string& words) { Sim("dev 0 2 " + words); }
    // Put the document where a scan of `source` finds it.
    void Place(const Document& doc, Source source) {
        const std::string path = Save(doc);
        switch (source) {
            case Source::Flatbed:
                Device("document flatbed " + path);
                break;
            case Source::Tpu:
                Device("document tpu " + path);
                break;
            case Source::Feeder:
                Device("feeder load " + path);
                break;
        }
    }
    // Identity tables on all four numbers, as a client sets them per page.
    static void IdentityTones() {
        uint8_t table[256];
        for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
        for (uint8_t t = 0; t < 4; ++t) ASSERT_EQ(lm::SetGammaTable(table, t, 256), 1);
    }
    // Read `bytes` in pieces of `piece` bytes (not whole lines, so pieces
    // span blocks); then the page must be at its end.
    static Bytes ReadPage(size_t bytes, size_t piece = 4093) {
        Bytes data(bytes + 16, 0xA5);
        for (size_t done = 0; done < bytes;) {
            const size_t n = std::min(piece, bytes - done);
            uint8_t status = 9;
            if (lm::ReadScan(&status, data.data() + done, static_cast<uint32_t>(n)) != 1) {
                ADD_FAILURE() << "ReadScan failed after " << done << " of " << bytes << " bytes";
                return {};
            }
            if (status != 0) {
                ADD_FAILURE() << "the page ended after " << done << " of " << bytes << " bytes";
                return {};
            }
            done += n;
        }
        uint8_t status = 9;
        EXPECT_EQ(lm::ReadScan(&status, data.data() + bytes, 16), 1);
        EXPECT_EQ(status, 9) << "the page holds more than " << bytes << " bytes";
        data.resize(bytes);
        return data;
    }
    // One page: parameters, identity tones, start, read, stop.
    static Bytes Scan(const SCANPARAMETER& p, size_t bytes) {
        SCANPARAMETER copy = p;
        if (lm::SetScanParameter(&copy) != 1) {
            ADD_FAILURE() << "SetScanParameter failed: " << Sim("dev 0 2 log");
            return {};
        }
        IdentityTones();
        if (lm::StartScan() != 1) {
            ADD_FAILURE() << "StartScan failed: " << Sim("dev 0 2 log");
            return {};
        }
        Bytes data = ReadPage(bytes);
        EXPECT_EQ(lm::StopScan(), 1);
        return data;
    }
    // The first differing byte, as a readable place in the page.
    static std::string FirstDifference(const Bytes& got, const Bytes& want, uint32_t lineBytes) {
        if (got.size() != want.size()) {
            return "size " + std::to_string(got.size()) + ", expected " +
                   std::to_string(want.size());
        }
        const auto diff = std::mismatch(got.begin(), got.end(), want.begin());
        if (diff.first == got.end()) return "none";
        const auto at = static_cast<size_t>(diff.first - got.begin());
        size_t count = 0;
        for (size_t i = 0; i < got.size(); ++i) count += got[i] != want[i] ? 1 : 0;
        return "line " + std::to_string(at / lineBytes) + " byte " +
               std::to_string(at % lineBytes) + ": " + std::to_string(*diff.first) + ", expected " +
               std::to_string(*diff.second) + " (" + std::to_string(count) + " bytes differ)";
    }

    std::string dir_;
    int files_ = 0;
};

#define EXPECT_PAGE(got, want, lineBytes) \
    EXPECT_TRUE((got) == (want)) << FirstDifference((got), (want), (lineBytes))

// ---- the simulated models -----------------------------------------------------------------

// What each simulated model has (rigs/simscanner/README.md), and how the library
// processes its pages: whether it realigns colour lines, maps tones on the
// host (no tone tables in the scanner), and its ASIC type.
struct Model {
    const char* key;
    bool colour;
    bool flatbed, feeder, tpu;
    bool aligns;     // colour line alignment (FeatureFlags bit 25 and a line distance)
    bool hostTones;  // FeatureFlags bit 0 clear: ReadScan maps tones
    uint8_t asic;
};

constexpr Model kModels[] = {
    // key   colour flatbed feeder tpu aligns hostTones asic
    {"c700", true, true, false, false, false, false, 1},
    {"c710", true, true, false, true, false, false, 1},
    {"c900d", true, false, true, false, false, false, 1},
    {"m1100f", true, true, true, false, false, true, 1},
    {"p180", false, true, false, false, false, true, 1},
    {"m1200", true, true, true, false, false, true, 1},
    {"m2300", false, true, false, false, false, false, 1},
    {"m2400f", true, true, true, false, false, true, 2},
    {"m3600", true, true, true, true, true, false, 2},
    {"m3600f", true, true, true, true, true, false, 3},
    {"m3300", true, true, false, false, false, true, 1},
    {"m2200d", true, false, true, false, false, false, 2},
};

const Model& ModelNamed(const std::string& key) {
    for (const Model& m : kModels) {
        if (key == m.key) return m;
    }
    ADD_FAILURE() << "no model " << key;
    return kModels[0];
}

// The library's view of the model agrees with the table row.
void ExpectProcessing(const Model& m, const Mode& mode) {
    EXPECT_EQ((lm::FeatureFlags & lm::kFeatureToneDownload) == 0, m.hostTones) << m.key;
    EXPECT_EQ(lm::AsicType, m.asic) << m.key;
    const bool colour = mode.scanMode == 4;
    EXPECT_EQ(lm::LineAlignmentActive(), colour && m.aligns) << m.key;
}

// ---- the round trip -----------------------------------------------------------------------

struct TripCase {
    const char* model;
    Mode mode;
    Source source;
};

std::vector<TripCase> AllTrips() {
    std::vector<TripCase> cases;
    for (const Model& m : kModels) {
        for (const Mode& mode : {kColour, kGrey, kGreyAsColour}) {
            if (mode.scanMode == 4 && !m.colour) continue;
            if (m.flatbed) cases.push_back({m.key, mode, Source::Flatbed});
            if (m.feeder) cases.push_back({m.key, mode, Source::Feeder});
            if (m.tpu) cases.push_back({m.key, mode, Source::Tpu});
        }
    }
    return cases;
}

void PrintTo(const TripCase& c, std::ostream* os) {
    *os << c.model << ' ' << c.mode.name << ' ' << SourceName(c.source);
}

class RoundTrip : public RoundTripTest, public ::testing::WithParamInterface<TripCase> {};

// A document scanned at its own resolution (300 dpi) over exactly its area,
// in its own kind (colour in colour, grey in 8-bit grey), with brightness
// and contrast 0 and identity tone tables, comes back unchanged.
TEST_P(RoundTrip, TheDocumentComesBackUnchanged) {
    const TripCase& c = GetParam();
    const Model& m = ModelNamed(c.model);
    UseScanner(c.model);
    const bool colour = c.mode.scanMode == 4;
    const Document doc = MakeDocument(colour, 240, 176);
    Place(doc, c.source);
    const Area area{0, 0, 240, 176, 240, 176};
    const SCANPARAMETER p = Parameters(c.mode, c.source, area);
    const uint32_t lineBytes = colour ? 720 : 240;
    const Bytes page = Scan(p, size_t{lineBytes} * 176);
    ExpectProcessing(m, c.mode);
    EXPECT_EQ(lm::LineDropActive, 0u);
    EXPECT_PAGE(page, doc.samples, lineBytes);
}

std::string TripName(const ::testing::TestParamInfo<TripCase>& info) {
    return std::string(info.param.model) + "_" + info.param.mode.name + "_" +
           SourceName(info.param.source);
}

INSTANTIATE_TEST_SUITE_P(EveryModel, RoundTrip, ::testing::ValuesIn(AllTrips()), TripName);

// ---- processing paths against the sampling rule ----------------------------------------

struct PathCase {
    const char* name;
    const char* model;
    Mode mode;
    Source source;
    Area area;
    uint32_t xRes, yRes;        // the window's resolutions
    uint32_t scannedLines = 0;  // N when the vertical resolution is rounded up, else 0
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name << " on " << c.model; }

class ProcessingPath : public RoundTripTest, public ::testing::WithParamInterface<PathCase> {};

// The document is smaller than the area, which starts inside it: the scanner
// shows white past its edges. Resolutions are not the document's.
TEST_P(ProcessingPath, DeliversTheSampledDocument) {
    const PathCase& c = GetParam();
    const Model& m = ModelNamed(c.model);
    UseScanner(c.model);
    const Document doc = MakeDocument(true, 240, 176, 3);
    Place(doc, c.source);
    const SCANPARAMETER p = Parameters(c.mode, c.source, c.area);
    const uint32_t lineBytes = uint32_t{c.area.pixels} * c.mode.bitsPerPixel / 8;
    const Bytes page = Scan(p, size_t{lineBytes} * c.area.lines);
    ExpectProcessing(m, c.mode);
    EXPECT_EQ(lm::ScanLines, c.scannedLines != 0 ? c.scannedLines : c.area.lines);
    EXPECT_EQ(lm::LineDropActive, c.scannedLines != 0 ? 1u : 0u);
    const Expectation e{c.xRes, c.yRes, c.scannedLines, m.colour, m.asic == 3};
    EXPECT_PAGE(page, Expected(doc, c.mode, c.area, e), lineBytes);
}

// Areas (1/300 inch) that start inside the 240 x 176 document and run past
// its right and bottom edges; pixel and line counts that give whole
// resolutions (the rows state each window's resolutions as the library must
// compute them).
constexpr Area kArea200{37, 23, 249, 201, 166, 134};  // 200 x 200 dpi exactly
constexpr Area kArea150{37, 23, 250, 200, 125, 100};  // 150 x 150
constexpr Area kArea240{11, 5, 250, 200, 200, 160};   // 240 x 240
// Colour on a model whose colour steps are 75 dpi (m3600f): 200 dpi is
// rounded up to 225, N = 201 x 225 / 300 = 150 lines scanned for the 134
// asked. Steps of 150 (m2200d) and 300 (m3600): 200 becomes 300, N = 201;
// on m3600 150 becomes 300 as well, N = 200 for 100.

const PathCase kPaths[] = {
    // Plain blocks: tone tables in the scanner, grey and colour.
    {"GreyToneTables", "m3600f", kGrey, Source::Flatbed, kArea200, 200, 200},
    {"GreyToneTablesFeeder", "m2200d", kGrey, Source::Feeder, kArea150, 150, 150},
    {"ColourToneTables", "c710", kColour, Source::Flatbed, kArea200, 200, 200},
    // Host tone mapping.
    {"GreyHostTones", "m2400f", kGrey, Source::Flatbed, kArea200, 200, 200},
    {"GreyHostTonesNoColour", "p180", kGrey, Source::Flatbed, kArea240, 240, 240},
    {"ColourHostTones", "m3300", kColour, Source::Flatbed, kArea150, 150, 150},
    {"GreyAsColourHostTones", "m1100f", kGreyAsColour, Source::Feeder, kArea200, 200, 200},
    // Colour alignment, with and without line drop.
    {"ColourAligned", "m3600f", kColour, Source::Flatbed, kArea150, 150, 150},
    {"ColourAlignedLineDropTpu", "m3600", kColour, Source::Tpu, kArea150, 150, 300, 200},
    {"ColourAlignedLineDrop", "m3600f", kColour, Source::Flatbed, kArea200, 200, 225, 150},
    {"ColourAlignedLineDropFeeder", "m3600", kColour, Source::Feeder, kArea200, 200, 300, 201},
    // Line drop without alignment.
    {"ColourLineDrop", "m2200d", kColour, Source::Feeder, kArea200, 200, 300, 201},
    // Monochrome channel choice: one channel, or the luminance.
    {"Channel1", "m3600f", kRed, Source::Flatbed, kArea200, 200, 200},
    {"Channel2", "m2400f", kGreen, Source::Feeder, kArea200, 200, 200},
    {"Channel3", "c710", kBlue, Source::Tpu, kArea200, 200, 200},
    {"Luminance", "m3300", kGrey, Source::Flatbed, kArea200, 200, 200},
    {"LuminanceGreyFromThree", "m3600f", kGrey, Source::Feeder, kArea150, 150, 150},
    // Line art thresholds (AsicType 3: the first pixel repeats the second).
    {"LineArt", "m3600f", kLineArt, Source::Flatbed, kArea240, 240, 240},
    {"LineArtDark", "m3300", kLineArtDark, Source::Flatbed, kArea240, 240, 240},
    {"LineArtLight", "c710", kLineArtLight, Source::Flatbed, kArea240, 240, 240},
    {"LineArtGreyModel", "m2300", kLineArt, Source::Flatbed, kArea240, 240, 240},
    // Four-channel modes.
    {"FourChannel", "m3300", kFour, Source::Flatbed, kArea200, 200, 200},
    {"FourChannelToneTables", "c710", kFour, Source::Flatbed, kArea150, 150, 150},
    {"FourChannelLineArt", "m2400f", kFourLineArt, Source::Flatbed, kArea240, 240, 240},
    {"FourChannelLineArtAsic3", "m3600f", kFourLineArt, Source::Flatbed, kArea240, 240, 240},
};

INSTANTIATE_TEST_SUITE_P(Paths, ProcessingPath, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<PathCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- the software colour matrix -------------------------------------------------------

struct MatrixCase {
    const char* model;
    Source source;
    uint32_t yRes;
    uint32_t scannedLines;
};

class SoftwareColourMatrix : public RoundTripTest,
                             public ::testing::WithParamInterface<MatrixCase> {};

// Coefficients in 1/10000. The identity leaves every pixel as it is; a swap
// of rows 1 and 2 gives channel 1 the document's second channel and channel
// 2 its first. ReadScan applies it on the host, through the matrix forms of
// the tone tables (identity here), on top of the block or the aligned line.
TEST_P(SoftwareColourMatrix, IdentityKeepsAndSwapSwaps) {
    const MatrixCase& c = GetParam();
    UseScanner(c.model);
    const Document doc = MakeDocument(true, 240, 176, 5);
    Place(doc, c.source);
    const Expectation e{150, c.yRes, c.scannedLines, true, false};
    const Bytes plain = Expected(doc, kColour, kArea150, e);
    Bytes swapped = plain;
    for (size_t i = 0; i + 2 < swapped.size(); i += 3) std::swap(swapped[i], swapped[i + 1]);

    struct Step {
        const char* what;
        COLORMATRIX matrix;
        const Bytes& want;
    };
    for (const Step& s : {Step{"identity", {2, 10000, 0, 0, 0, 10000, 0, 0, 0, 10000}, plain},
                          Step{"swap", {2, 0, 10000, 0, 10000, 0, 0, 0, 0, 10000}, swapped},
                          Step{"off again", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, plain}}) {
        SCOPED_TRACE(s.what);
        COLORMATRIX m = s.matrix;
        ASSERT_EQ(lm::SetColorMatrix(&m), 1);
        if (c.source == Source::Feeder) Place(doc, c.source);
        const Bytes page = Scan(Parameters(kColour, c.source, kArea150), s.want.size());
        EXPECT_PAGE(page, s.want, uint32_t{kArea150.pixels} * 3);
    }
}

// Models that take tone tables (the tone-table step builds the matrix forms)
// and models that take none (StartScan builds them: without that the host
// matrix mapped through tables of another form and doubled every value).
const MatrixCase kMatrixCases[] = {
    {"m3300", Source::Flatbed, 150, 0},
    {"m1100f", Source::Flatbed, 150, 0},
    {"c710", Source::Flatbed, 150, 0},
    {"m2200d", Source::Feeder, 300, 200},  // 150 rounded up: N = 200 for 100
    {"m3600f", Source::Flatbed, 150, 0},   // aligned lines
};

INSTANTIATE_TEST_SUITE_P(Models, SoftwareColourMatrix, ::testing::ValuesIn(kMatrixCases),
                         [](const ::testing::TestParamInfo<MatrixCase>& info) {
                             return std::string(info.param.model);
                         });

// ---- a feeder batch to its end ---------------------------------------------------------

struct BatchCase {
    const char* model;
    Mode mode;
};

void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.model << ' ' << c.mode.name; }

class FeederBatch : public RoundTripTest, public ::testing::WithParamInterface<BatchCase> {};

// Three sheets, one parameter set: while sheets remain the feeder status is
// non-zero and each page is its own sheet; then the status is 0 and the next
// StartScan fails with what a user is shown for an empty feeder (not ready,
// 101: the scanner's 02/3A/00).
TEST_P(FeederBatch, EverySheetThenTheEmptyFeeder) {
    const BatchCase& c = GetParam();
    UseScanner(c.model);
    const bool colour = c.mode.scanMode == 4;
    std::vector<Document> sheets;
    std::string paths;
    for (uint32_t k = 0; k < 3; ++k) {
        sheets.push_back(MakeDocument(colour, 240, 176, 11 + k));
        paths += " " + Save(sheets.back());
    }
    Device("feeder load" + paths);
    SCANPARAMETER p = Parameters(c.mode, Source::Feeder, Area{0, 0, 240, 176, 240, 176});
    ASSERT_EQ(lm::SetScanParameter(&p), 1);
    IdentityTones();
    const uint32_t lineBytes = colour ? 720 : 240;
    for (size_t k = 0; k < sheets.size(); ++k) {
        SCOPED_TRACE("sheet " + std::to_string(k + 1));
        uint8_t feeder = 0;
        ASSERT_EQ(lm::GetADFStatus(&feeder), 1);
        EXPECT_NE(feeder, 0);
        ASSERT_EQ(lm::StartScan(), 1);
        const Bytes page = ReadPage(size_t{lineBytes} * 176);
        EXPECT_EQ(lm::StopScan(), 1);
        EXPECT_PAGE(page, sheets[k].samples, lineBytes);
    }
    uint8_t feeder = 0xEE;
    ASSERT_EQ(lm::GetADFStatus(&feeder), 1);
    EXPECT_EQ(feeder, 0);
    EXPECT_EQ(lm::StartScan(), 0);
    EXPECT_EQ(lm::ScanInProgress, 0);
    int32_t code = 0;
    EXPECT_EQ(lm::GetScannerStatusEx(nullptr, nullptr, nullptr, &code), 1);
    EXPECT_EQ(code, 101);
    uint8_t status = 9, byte = 0;
    EXPECT_EQ(lm::ReadScan(&status, &byte, 1), 1);  // no scan open: nothing
    EXPECT_EQ(status, 9);
}

const BatchCase kBatches[] = {
    {"m3600f", kColour},  // aligned colour: the line ring starts afresh per sheet
    {"m2200d", kGrey},
    {"c900d", kColour},
    {"m2400f", kGrey},  // host tones
};

INSTANTIATE_TEST_SUITE_P(FeederModels, FeederBatch, ::testing::ValuesIn(kBatches),
                         [](const ::testing::TestParamInfo<BatchCase>& info) {
                             return std::string(info.param.model) + "_" + info.param.mode.name;
                         });

// ---- a scanner that stops answering in the middle of a page -----------------------

class StopsAnswering : public RoundTripTest, public ::testing::WithParamInterface<TripCase> {};

// The second image READ of the page never completes: after its 40 s (virtual)
// the read fails with the data before it intact, the rest of the page is
// abandoned, StopScan releases the scanner, and the next page (the same
// document on the flatbed, the next sheet from the feeder) starts cleanly
// and is correct.
TEST_P(StopsAnswering, TheNextPageIsClean) {
    const TripCase& c = GetParam();
    UseScanner(c.model);
    const Document first = MakeDocument(true, 240, 176, 21);
    const Document second = c.source == Source::Feeder ? MakeDocument(true, 240, 176, 22) : first;
    Place(first, c.source);
    if (c.source == Source::Feeder) Place(second, c.source);
    SCANPARAMETER p = Parameters(c.mode, c.source, Area{0, 0, 240, 176, 240, 176});
    ASSERT_EQ(lm::SetScanParameter(&p), 1);
    IdentityTones();
    ASSERT_EQ(lm::StartScan(), 1);
    Fault("28 hang count=1 after=1");

    const size_t pageBytes = first.samples.size();
    Bytes data(pageBytes, 0);
    size_t done = 0;
    const uint32_t start = plat_tick_count();
    for (;;) {
        const size_t n = std::min<size_t>(1000, pageBytes - done);
        ASSERT_NE(n, 0u) << "the whole page arrived despite the hung READ";
        uint8_t status = 9;
        if (lm::ReadScan(&status, data.data() + done, static_cast<uint32_t>(n)) == 0) break;
        ASSERT_EQ(status, 0);
        done += n;
    }
    EXPECT_GE(plat_tick_count() - start, 40000u);
    EXPECT_GT(done, 0u);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(done),
                           first.samples.begin()));
    uint8_t status = 9;
    EXPECT_EQ(lm::ReadScan(&status, data.data(), 1000), 1);  // the rest is abandoned
    EXPECT_EQ(status, 9);
    EXPECT_EQ(lm::ScanInProgress, 1);
    EXPECT_EQ(lm::StopScan(), 1);
    EXPECT_EQ(SentWith("17").size(), 1u);  // RELEASE UNIT went through

    ASSERT_EQ(lm::StartScan(), 1);
    const Bytes page = ReadPage(pageBytes);
    EXPECT_EQ(lm::StopScan(), 1);
    EXPECT_PAGE(page, second.samples, 720);
}

const TripCase kStops[] = {
    {"m3600f", kColour, Source::Flatbed},  // raw blocks behind the line ring
    {"m2400f", kColour, Source::Feeder},   // plain blocks, host tones
};

INSTANTIATE_TEST_SUITE_P(Models, StopsAnswering, ::testing::ValuesIn(kStops), TripName);

}  // namespace
