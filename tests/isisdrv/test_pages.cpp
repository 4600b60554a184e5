// Pages acquired through the driver as a host does it: tag values set through
// the framework (and checked against the driver's choices), 1314, 1538 in
// pieces, 1540, 1331. Every image is compared byte for byte with what the
// document under the scanner must give (page_expect.h), and the scanner's
// command log shows what the driver had the library send: the window, the
// tone tables, and for the sheets of a feeder batch what was left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "isis/pixstore.h"
#include "lumedra/isis_errors.h"
#include "page_expect.h"
#include "test_env.h"

namespace drvtest {
namespace {

using namespace pagetest;

constexpr int kFeeder = 0;
constexpr int kFlatbed = 2;
constexpr uint16_t kAdfMaxWidth = 2552;  // the driver's feeder width, 1/300 inch

// ---- the simulated models as the expectation sees them --------------------------------

struct Model {
    const char* key;
    Scanner scanner;
    uint16_t flatbedLength;  // 1/300 inch
};

// colour, scannerTone (bit 22), toneDownload, asic3, optical, line distance code
constexpr Model kM3600f{"m3600f", {true, false, true, true, 600, 16}, 3510};
constexpr Model kM3600{"m3600", {true, false, true, false, 1200, 8}, 4200};
constexpr Model kM3300{"m3300", {true, true, false, false, 1200, 0}, 4200};
constexpr Model kM2200d{"m2200d", {true, false, true, false, 600, 8}, 0};
constexpr Model kM2400f{"m2400f", {true, true, false, false, 600, 0}, 3510};

// ---- a page as the host asks for it ---------------------------------------------------

enum class Doc : uint8_t { Noise, Chart };

struct PageCase {
    const char* name;
    const Model* model;
    int source;  // tag 1300 (ignored where the model has no feeder choice)
    Doc doc;
    Kind kind;
    int res;             // dpi, both directions
    int32_t x, y, w, h;  // area tags, pixels at res
    int brightness = 128, contrast = 128;
    bool invert = false;  // tag 262 = 1 (grey)
    int pattern = 0;      // halftone "Pattern n"
};

void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

class PageTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        dir_ = lmtest::make_temp_dir("pages");
    }

    void OpenModel(const std::string& key) { ASSERT_EQ(Open(key), 0) << key; }

    static void ExpectOk(isis::Status s, const std::string& what) {
        EXPECT_TRUE(s.ok()) << what << ": " << isis::ErrorText(s.raw);
    }

    // The tag values of a page, in an order the choices accept: image kind,
    // resolution, source, then each position before its extent.
    void Configure(const PageCase& c) {
        isis::Driver& d = Drv();
        ExpectOk(d.SetText(PIX_TAG_PAPER_SIZE, "Scanner's Maximum"), "paper size");
        const bool colour = c.kind == Kind::Colour;
        ExpectOk(d.SetNumber(PIX_TAG_SAMPLES_PER_PIXEL, colour ? 3 : 1), "samples");
        const int bits = colour || c.kind == Kind::Grey8 ? 8 : c.kind == Kind::Grey4 ? 4 : 1;
        ExpectOk(d.SetNumber(PIX_TAG_BITS_PER_SAMPLE, bits), "bits");
        if (bits == 1) {
            const std::string name = c.pattern ? "Pattern " + std::to_string(c.pattern) : "None";
            ExpectOk(d.SetText(PIX_TAG_HALFTONE, name), name);
        }
        ExpectOk(d.SetRational(PIX_TAG_XRESOLUTION, c.res, 1), "x resolution");
        ExpectOk(d.SetRational(PIX_TAG_YRESOLUTION, c.res, 1), "y resolution");
        if (d.Declared(PIX_TAG_PAPER_SOURCE)) {
            ExpectOk(d.SetNumber(PIX_TAG_PAPER_SOURCE, c.source), "source");
        }
        ExpectOk(d.SetNumber(PIX_TAG_XPOSITION, c.x), "x position");
        ExpectOk(
            d.SetNumber(PIX_TAG_IMAGE_WIDTH, c.w),
            "width " + std::to_string(c.w) + " in " + ChoicesOf(PIX_TAG_IMAGE_WIDTH).Describe());
        ExpectOk(d.SetNumber(PIX_TAG_YPOSITION, c.y), "y position");
        ExpectOk(
            d.SetNumber(PIX_TAG_IMAGE_LENGTH, c.h),
            "length " + std::to_string(c.h) + " in " + ChoicesOf(PIX_TAG_IMAGE_LENGTH).Describe());
        ExpectOk(d.SetNumber(PIX_TAG_BRIGHTNESS, c.brightness), "brightness");
        // Line art offers no contrast (only 0, taken as 128).
        if (!(bits == 1 && !c.pattern)) {
            ExpectOk(d.SetNumber(PIX_TAG_CONTRAST, c.contrast), "contrast");
        }
        if (c.invert) Photometric(1);
    }

    // PhotometricInterpretation is the host's tag: it declares it itself.
    void Photometric(int32_t value) {
        const PixLParam declare = (PixLParam{PIX_TIFF_SHORT} << 16) | PIX_TAG_PHOTOMETRIC;
        EXPECT_EQ(Drv().Send(PIX_MSG_DECLARE, 0, declare), 0);
        ExpectOk(Drv().SetNumber(PIX_TAG_PHOTOMETRIC, value), "photometric");
    }

    // The scan the driver must have set up for the page.
    static Scan ScanOf(const PageCase& c) {
        Scan s;
        s.kind = c.kind;
        s.top = static_cast<uint16_t>(c.y * 300 / c.res);
        s.left = static_cast<uint16_t>(c.x * 300 / c.res);
        s.width = static_cast<uint16_t>(c.w * 300 / c.res);
        s.length = static_cast<uint16_t>(c.h * 300 / c.res);
        s.pixels = static_cast<uint16_t>(c.w);
        s.lines = static_cast<uint16_t>(c.h);
        s.xres = s.yres = static_cast<uint16_t>(c.res);
        const bool feeder = c.source == kFeeder || c.model == &kM2200d;
        if (!feeder && s.length > c.model->flatbedLength) {
            s.length = c.model->flatbedLength;
            s.lines = static_cast<uint16_t>(s.length * c.res / 300);
        }
        if (feeder && s.left == 0 && s.width < kAdfMaxWidth) {
            s.left = static_cast<uint16_t>((kAdfMaxWidth - s.width) / 2);
        }
        s.brightness = c.brightness;
        s.contrast = c.contrast;
        s.invert = c.invert && (c.kind == Kind::Grey8 || c.kind == Kind::Grey4);
        s.pattern = c.kind == Kind::Halftone ? c.pattern : 0;
        return s;
    }

    // A document file of its own; the path.
    std::string Save(const Document& doc) {
        const std::string path = lmtest::join(dir_, "doc" + std::to_string(files_++) + ".pnm");
        lmtest::write_file(path, Pnm(doc));
        return path;
    }

    // Read a page in pieces until `bytes` are in; the page must then be at
    // its end (-4522).
    Bytes ReadPage(size_t bytes, uint16_t piece = 4093) {
        Bytes data;
        std::vector<uint8_t> buffer(piece);
        while (data.size() < bytes) {
            const int32_t r = Drv().Read(buffer.data(), piece);
            if (r <= 0) {
                ADD_FAILURE() << "1538 gave " << isis::ErrorText(r) << " after " << data.size()
                              << " of " << bytes << " bytes";
                return data;
            }
            // Never more than asked or left; a large request may be cut to
            // whole transfers, small ones are filled.
            const size_t want = std::min<size_t>(piece, bytes - data.size());
            EXPECT_LE(static_cast<size_t>(r), want) << "after " << data.size() << " bytes";
            if (piece <= 4096) {
                EXPECT_EQ(static_cast<size_t>(r), want) << "after " << data.size();
            }
            data.insert(data.end(), buffer.begin(), buffer.begin() + r);
        }
        EXPECT_EQ(Drv().Read(buffer.data(), piece), ErrorOf(LM_ERR_NO_DATA)) << "beyond the page";
        return data;
    }

    // The last SET WINDOW's descriptor bytes (after the 8-byte header).
    static Bytes LastWindow() {
        Bytes window;
        for (const auto& c : Commands()) {
            if (c.cdb.substr(0, 2) != "24") continue;
            window.clear();
            for (size_t i = 16; i + 1 < c.data.size(); i += 2) {
                window.push_back(static_cast<uint8_t>(std::stoi(c.data.substr(i, 2), nullptr, 16)));
            }
        }
        return window;
    }
    static uint32_t Be32(const Bytes& b, size_t at) {
        return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 |
               b[at + 3];
    }
    static uint32_t Be16(const Bytes& b, size_t at) { return uint32_t{b[at]} << 8 | b[at + 1]; }

    // Commands of the log with this CDB prefix (hex).
    static size_t CountSent(const std::string& prefix) {
        size_t n = 0;
        for (const auto& c : Commands()) n += c.cdb.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    static std::vector<std::string> ToneData() {
        std::vector<std::string> out;
        for (const auto& c : Commands()) {
            if (c.cdb.rfind("2a0081", 0) == 0) out.push_back(c.data);
        }
        return out;
    }

    std::string dir_;
    int files_ = 0;
};

#define EXPECT_PAGE(got, want, lineBytes) \
    EXPECT_TRUE((got) == (want)) << FirstDifference((got), (want), (lineBytes))

// ---- pages in every image kind, from the flatbed and the feeder -------------------------

const PageCase kPages[] = {
    // name, model, source, doc, kind, res, x, y, w, h, brightness, contrast, invert, pattern
    {"ColourFlatbed", &kM3600f, kFlatbed, Doc::Noise, Kind::Colour, 300, 40, 24, 240, 120},
    {"Colour150At150", &kM3600f, kFlatbed, Doc::Noise, Kind::Colour, 150, 152, 8, 96, 64},
    {"ColourLineDrop", &kM3600, kFlatbed, Doc::Noise, Kind::Colour, 150, 16, 16, 120, 72},
    {"Grey8At200", &kM3600f, kFlatbed, Doc::Noise, Kind::Grey8, 200, 24, 16, 200, 96},
    {"Grey4", &kM3600f, kFlatbed, Doc::Noise, Kind::Grey4, 300, 8, 8, 232, 80},
    {"LineArt", &kM3600f, kFlatbed, Doc::Noise, Kind::LineArt, 300, 16, 8, 256, 96},
    {"HalftonePattern2", &kM3600f, kFlatbed, Doc::Noise, Kind::Halftone, 300, 0, 0, 200, 64, 128,
     128, false, 2},
    {"HalftonePattern3", &kM3600f, kFlatbed, Doc::Noise, Kind::Halftone, 300, 0, 0, 200, 64, 128,
     128, false, 3},
    {"HalftonePattern5", &kM3600f, kFlatbed, Doc::Noise, Kind::Halftone, 300, 8, 8, 200, 64, 128,
     128, false, 5},
    // Brightness and contrast through the tone table the scanner takes.
    {"GreyToneTable", &kM3600f, kFlatbed, Doc::Noise, Kind::Grey8, 300, 0, 0, 200, 64, 128, 200},
    {"GreyLowContrast", &kM3600f, kFlatbed, Doc::Noise, Kind::Grey8, 300, 0, 0, 200, 64, 96, 64},
    {"ColourToneTable", &kM3600f, kFlatbed, Doc::Noise, Kind::Colour, 300, 0, 0, 120, 64, 160, 128},
    {"ColourThreshold", &kM3600f, kFlatbed, Doc::Noise, Kind::Colour, 300, 0, 0, 120, 64, 128, 255},
    {"LineArtToneTable", &kM3600f, kFlatbed, Doc::Noise, Kind::LineArt, 300, 0, 0, 200, 64, 96},
    {"HalftoneToneTable", &kM3600f, kFlatbed, Doc::Noise, Kind::Halftone, 300, 0, 0, 200, 64, 128,
     64, false, 1},
    {"GreyInverted", &kM3600f, kFlatbed, Doc::Noise, Kind::Grey8, 300, 0, 0, 200, 64, 160, 128,
     true},
    {"Grey4Inverted", &kM3600f, kFlatbed, Doc::Noise, Kind::Grey4, 300, 0, 0, 200, 64, 128, 128,
     true},
    // The scanner applies brightness and contrast itself (capability bit 22).
    {"ScannerToneGrey", &kM3300, kFlatbed, Doc::Noise, Kind::Grey8, 300, 8, 8, 200, 64, 200, 0},
    {"ScannerToneGreyInverted", &kM3300, kFlatbed, Doc::Noise, Kind::Grey8, 300, 0, 0, 200, 64, 100,
     180, true},
    {"ScannerToneColour", &kM3300, kFlatbed, Doc::Noise, Kind::Colour, 300, 0, 0, 120, 64, 90, 170},
    {"ScannerToneLineArt", &kM3300, kFlatbed, Doc::Noise, Kind::LineArt, 300, 32, 0, 256, 64, 160},
    {"ScannerToneGrey4Inverted", &kM3300, kFlatbed, Doc::Noise, Kind::Grey4, 300, 0, 0, 200, 64,
     128, 128, true},
    // Feeder sheets without an offset are centred on the feeder's width.
    {"FeederColourCentred", &kM3600f, kFeeder, Doc::Chart, Kind::Colour, 300, 0, 880, 1200, 200},
    {"FeederGreyOffset", &kM3600f, kFeeder, Doc::Chart, Kind::Grey8, 300, 600, 40, 400, 120},
    {"FeederOnlyGrey150", &kM2200d, kFeeder, Doc::Chart, Kind::Grey8, 150, 0, 16, 400, 160},
    {"FeederOnlyColour", &kM2200d, kFeeder, Doc::Chart, Kind::Colour, 300, 0, 560, 320, 96, 128,
     200},
    {"FeederScannerToneLineArt", &kM2400f, kFeeder, Doc::Chart, Kind::LineArt, 300, 0, 1240, 640,
     200, 140},
};

class Pages : public PageTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(Pages, MatchTheDocumentByteForByte) {
    const PageCase& c = GetParam();
    OpenModel(c.model->key);
    const Scan scan = ScanOf(c);
    const bool feeder = c.source == kFeeder || c.model == &kM2200d;
    Document noise;
    Source source = FromChart();
    if (c.doc == Doc::Noise) {
        noise = MakeDocument(true, 640, 400, 3);
        source = FromDocument(noise);
        Dev((feeder ? "feeder load " : "document flatbed ") + Save(noise));
    } else {
        Dev(feeder ? "feeder chart 1" : "document flatbed chart");
    }
    Configure(c);
    ClearLog();
    ASSERT_TRUE(Drv().StartPage().ok()) << Log().size() << " commands";

    // The window as the driver computed it.
    const Bytes w = LastWindow();
    ASSERT_GE(w.size(), 51u);
    EXPECT_EQ(Be32(w, 6), scan.left * 4u) << "left";
    EXPECT_EQ(Be32(w, 10), scan.top * 4u) << "top";
    EXPECT_EQ(Be32(w, 14), scan.width * 4u) << "width";
    EXPECT_EQ(Be16(w, 45), BytesPerLine(scan)) << "bytes per line";
    EXPECT_EQ(w[42] >> 6, feeder ? 3 : 1) << "scan method";
    const bool scannerTone = c.model->scanner.scannerTone;
    const int contrast = c.contrast == 0 ? 128 : c.contrast;
    EXPECT_EQ(w[22], scannerTone ? c.brightness : 128) << "brightness";
    EXPECT_EQ(w[24], scannerTone ? contrast : 128) << "contrast";

    const uint32_t bpl = BytesPerLine(scan);
    const Bytes page = ReadPage(size_t{bpl} * scan.lines);
    EXPECT_PAGE(page, Expected(source, c.model->scanner, scan), bpl);
    EXPECT_TRUE(Drv().EndPage().ok());
}

INSTANTIATE_TEST_SUITE_P(Kinds, Pages, ::testing::ValuesIn(kPages),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- resolutions ------------------------------------------------------------------------------

// The scan keeps the tags' resolutions, however the host writes them: X (282)
// across the page, Y (283) down it. The window the scanner received carries
// them exactly (the library would derive 66 dpi from 96 pixels over a width
// truncated to 443/300 inch), positions and extents follow each axis, and
// the page is what the document gives at those resolutions.
struct ResolutionCase {
    const char* name;
    int32_t xNum, xDenom, yNum, yDenom;  // 282 and 283 as the host writes them
    uint16_t xDpi, yDpi;                 // what must be scanned
};

const ResolutionCase kResolutions[] = {
    {"Both300", 300, 1, 300, 1, 300, 300},  {"X300Y150", 300, 1, 150, 1, 300, 150},
    {"X150Y300", 150, 1, 300, 1, 150, 300}, {"Quarters", 1200, 4, 1200, 4, 300, 300},
    {"Halves", 600, 2, 600, 2, 300, 300},   {"At65", 65, 1, 65, 1, 65, 65},
    {"At75", 75, 1, 75, 1, 75, 75},         {"At275", 275, 1, 275, 1, 275, 275},
    {"X65Y275", 65, 1, 275, 1, 65, 275},    {"X275Halves", 275, 1, 300, 2, 275, 150},
};

void PrintTo(const ResolutionCase& c, std::ostream* os) { *os << c.name; }

class Resolutions : public PageTest, public ::testing::WithParamInterface<ResolutionCase> {};

TEST_P(Resolutions, ScannedAtTheTagsResolutions) {
    const ResolutionCase& r = GetParam();
    OpenModel("m3600f");
    const Document doc = MakeDocument(true, 640, 400, 4);
    Dev("document flatbed " + Save(doc));
    isis::Driver& d = Drv();
    constexpr int32_t x = 8, y = 16, w = 96, h = 48;
    ExpectOk(d.SetText(PIX_TAG_PAPER_SIZE, "Scanner's Maximum"), "paper size");
    ExpectOk(d.SetNumber(PIX_TAG_BITS_PER_SAMPLE, 8), "bits");
    ExpectOk(d.SetRational(PIX_TAG_XRESOLUTION, r.xNum, r.xDenom), "x resolution");
    ExpectOk(d.SetRational(PIX_TAG_YRESOLUTION, r.yNum, r.yDenom), "y resolution");
    ExpectOk(d.SetNumber(PIX_TAG_XPOSITION, x), "x position");
    ExpectOk(d.SetNumber(PIX_TAG_IMAGE_WIDTH, w), "width");
    ExpectOk(d.SetNumber(PIX_TAG_YPOSITION, y), "y position");
    ExpectOk(d.SetNumber(PIX_TAG_IMAGE_LENGTH, h), "length");
    ClearLog();
    ASSERT_TRUE(d.StartPage().ok());

    Scan s;
    s.kind = Kind::Grey8;
    s.left = static_cast<uint16_t>(x * 300 / r.xDpi);
    s.width = static_cast<uint16_t>(w * 300 / r.xDpi);
    s.top = static_cast<uint16_t>(y * 300 / r.yDpi);
    s.length = static_cast<uint16_t>(h * 300 / r.yDpi);
    s.pixels = w;
    s.lines = h;
    s.xres = r.xDpi;
    s.yres = r.yDpi;
    const Bytes win = LastWindow();
    ASSERT_GE(win.size(), 51u);
    EXPECT_EQ(Be16(win, 2), r.xDpi) << "x resolution";
    EXPECT_EQ(Be16(win, 4), r.yDpi) << "y resolution";
    EXPECT_EQ(Be32(win, 6), s.left * 4u) << "left";
    EXPECT_EQ(Be32(win, 10), s.top * 4u) << "top";
    EXPECT_EQ(Be32(win, 14), s.width * 4u) << "width";
    EXPECT_EQ(Be32(win, 18), s.length * 4u) << "length";
    EXPECT_EQ(Be16(win, 45), uint32_t{w}) << "bytes per line";
    EXPECT_EQ(Be16(win, 47), uint32_t{h}) << "lines";
    EXPECT_PAGE(ReadPage(size_t{w} * h), Expected(FromDocument(doc), kM3600f.scanner, s), w);
}

INSTANTIATE_TEST_SUITE_P(Tags, Resolutions, ::testing::ValuesIn(kResolutions),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- geometry the driver works out --------------------------------------------------------

// A page longer than the flatbed is cut to the flatbed's length, and the line
// count follows at the same resolution.
TEST_F(PageTest, FlatbedPageLongerThanTheFlatbedIsCut) {
    OpenModel("m3600f");
    Dev("document flatbed chart");
    const PageCase c{"Long", &kM3600f, kFlatbed, Doc::Chart, Kind::LineArt, 300, 0, 0, 800, 3600};
    Configure(c);
    ClearLog();
    ASSERT_TRUE(Drv().StartPage().ok());
    const Bytes w = LastWindow();
    ASSERT_GE(w.size(), 51u);
    EXPECT_EQ(Be32(w, 18), 3510u * 4) << "length cut to the flatbed's";
    EXPECT_EQ(Be16(w, 47), 3510u) << "lines follow";
    const Scan scan = ScanOf(c);
    ASSERT_EQ(scan.lines, 3510);
    const Bytes page = ReadPage(size_t{100} * 3510, 65534);
    EXPECT_PAGE(page, Expected(FromChart(), kM3600f.scanner, scan), 100);
}

// The largest read is the bytes held plus one transfer of whole lines: line
// art of 2552 pixels has 319 bytes a line and 205 lines (65395 bytes) a
// transfer, so a 65534-byte request gets 65395, the last one the rest, and
// then the page is at its end.
TEST_F(PageTest, LargeReadsAreCutToWholeTransfers) {
    OpenModel("m3600f");
    Dev("document flatbed chart");
    const PageCase c{"Wide", &kM3600f, kFlatbed, Doc::Chart, Kind::LineArt, 600, 0, 0, 2552, 400};
    Configure(c);
    ASSERT_TRUE(Drv().StartPage().ok());
    std::vector<uint8_t> buffer(65534);
    Bytes page;
    for (int32_t want : {65395, 400 * 319 - 65395}) {
        const int32_t r = Drv().Read(buffer.data(), 65534);
        ASSERT_EQ(r, want);
        page.insert(page.end(), buffer.begin(), buffer.begin() + r);
    }
    EXPECT_EQ(Drv().Read(buffer.data(), 65534), ErrorOf(LM_ERR_NO_DATA));
    EXPECT_PAGE(page, Expected(FromChart(), kM3600f.scanner, ScanOf(c)), 319);
}

// A read asking more than remains returns the rest; a read of nothing or into
// nowhere delivers nothing and consumes nothing.
TEST_F(PageTest, ReadsAtTheEdgesOfThePage) {
    OpenModel("m3600f");
    Dev("document flatbed chart");
    const PageCase c{"Edges", &kM3600f, kFlatbed, Doc::Chart, Kind::Grey8, 300, 0, 48, 96, 40};
    Configure(c);
    ASSERT_TRUE(Drv().StartPage().ok());
    const Bytes want = Expected(FromChart(), kM3600f.scanner, ScanOf(c));
    ASSERT_EQ(want.size(), 3840u);
    std::vector<uint8_t> buffer(5000, 0xA5);
    EXPECT_EQ(Drv().Send(PIX_MSG_READ_DATA, 0, reinterpret_cast<PixLParam>(buffer.data())), 0);
    EXPECT_EQ(Drv().Send(PIX_MSG_READ_DATA, 100, 0), 0);
    EXPECT_EQ(buffer[0], 0xA5);
    ASSERT_EQ(Drv().Read(buffer.data(), 1000), 1000);
    ASSERT_EQ(Drv().Read(buffer.data() + 1000, 4000), 2840) << "the rest";
    buffer.resize(3840);
    EXPECT_PAGE(buffer, want, 96);
    EXPECT_EQ(Drv().Read(buffer.data(), 10), ErrorOf(LM_ERR_NO_DATA));
    EXPECT_EQ(Drv().Read(buffer.data(), 10), ErrorOf(LM_ERR_NO_DATA));
}

// A paper source that cannot be read (here: the host declared the tag anew
// as text) means the flatbed, even with paper in the feeder.
TEST_F(PageTest, UnreadablePaperSourceMeansTheFlatbed) {
    OpenModel("m3600f");
    const Document doc = MakeDocument(true, 640, 400, 7);
    Dev("document flatbed " + Save(doc));
    Dev("feeder chart 2");
    const PageCase c{"Source", &kM3600f, kFlatbed, Doc::Noise, Kind::Grey8, 300, 8, 8, 96, 40};
    Configure(c);
    const PixLParam asText = (PixLParam{PIX_TIFF_ASCII} << 16) | PIX_TAG_PAPER_SOURCE;
    ASSERT_EQ(Drv().Send(PIX_MSG_DECLARE, 0, asText), 0);
    ClearLog();
    ASSERT_TRUE(Drv().StartPage().ok());
    const Bytes w = LastWindow();
    ASSERT_GE(w.size(), 51u);
    EXPECT_EQ(w[42] >> 6, 1) << "flatbed";
    EXPECT_PAGE(ReadPage(96 * 40), Expected(FromDocument(doc), kM3600f.scanner, ScanOf(c)), 96);
}

// The page messages outside a connection, and a page cut off by the close:
// clear failures, nothing touched that the driver no longer holds.
TEST_F(PageTest, PageMessagesWithoutAConnection) {
    OneScanner("m3600f");
    uint8_t buffer[64] = {};
    EXPECT_EQ(Drv().Read(buffer, sizeof buffer), ErrorOf(LM_ERR_NO_DATA));
    const isis::Status start = Drv().StartPage();
    EXPECT_FALSE(start.ok());
    EXPECT_EQ(Drv().Read(buffer, sizeof buffer), start.raw) << "the failed start's status";
    bool ready = true;
    EXPECT_FALSE(Drv().NextPageReady(&ready).ok());
    EXPECT_FALSE(ready);
    Drv().EndPage();

    OpenModel("m3600f");
    Dev("document flatbed chart");
    const PageCase c{"Closed", &kM3600f, kFlatbed, Doc::Chart, Kind::Grey8, 300, 0, 0, 96, 40};
    Configure(c);
    ASSERT_TRUE(Drv().StartPage().ok());
    ASSERT_EQ(Drv().Read(buffer, sizeof buffer), 64);
    ASSERT_EQ(Drv().Close(), 0);
    EXPECT_EQ(Drv().Read(buffer, sizeof buffer), ErrorOf(LM_ERR_NO_DATA));
    EXPECT_FALSE(Drv().StartPage().ok());
}

// ---- image data through the chained handle -------------------------------------------------

// The chained handle gets every piece; one that refuses a piece does not
// take the count from the host: the bytes are in the host's buffer and are
// reported, the refusal is the next 1538's result (its error number with our
// handle's word), and the page goes on after it.
struct RefusalCase {
    const char* name;
    int32_t answer;  // the chained handle's result for the second piece
    int32_t error;   // the error number the host hears
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class ChainedRefusal : public PageTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ChainedRefusal, CountsTheBytesAndReportsTheRefusalNext) {
    const RefusalCase& r = GetParam();
    OpenModel("m3600f");
    Dev("document flatbed chart");
    const PageCase c{"Chained", &kM3600f, kFlatbed, Doc::Chart, Kind::Grey8, 300, 0, 48, 96, 40};
    Configure(c);
    ASSERT_TRUE(Drv().StartPage().ok());
    const Bytes want = Expected(FromChart(), kM3600f.scanner, ScanOf(c));
    Bytes sunk;
    int32_t answer = 0;
    Drv().SetImageSink([&](const uint8_t* data, uint16_t n) {
        sunk.insert(sunk.end(), data, data + n);
        return answer;
    });
    Bytes got(3840);
    EXPECT_EQ(Drv().Read(got.data(), 1000), 1000);
    answer = r.answer;
    EXPECT_EQ(Drv().Read(got.data() + 1000, 1000), 1000) << "the bytes delivered are counted";
    answer = 0;
    Bytes spare(100, 0xA5);
    EXPECT_EQ(Drv().Read(spare.data(), 100), ErrorOf(r.error)) << "the refusal, one call later";
    EXPECT_EQ(spare, Bytes(100, 0xA5)) << "nothing copied with the error";
    Drv().SetImageSink(nullptr);
    EXPECT_EQ(Drv().Read(got.data() + 2000, 2000), 1840) << "the page goes on";
    EXPECT_PAGE(got, want, 96);
    ASSERT_EQ(sunk.size(), 2000u);
    EXPECT_TRUE(std::equal(sunk.begin(), sunk.end(), want.begin()));
    EXPECT_EQ(Drv().Read(got.data(), 10), ErrorOf(LM_ERR_NO_DATA));
}

INSTANTIATE_TEST_SUITE_P(
    Sink, ChainedRefusal,
    ::testing::Values(RefusalCase{"MinusOne", -1, -1},
                      RefusalCase{"BareErrorNumber", PIX_ERR_NOT_ALLOWED, PIX_ERR_NOT_ALLOWED},
                      RefusalCase{"StatusOfItsOwn", PixStatus(PIX_ERR_BAD_ARGUMENT, 0x1234),
                                  PIX_ERR_BAD_ARGUMENT}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- feeder batches --------------------------------------------------------------------------

struct BatchCase {
    const char* name;
    const char* model;
    const Model* expect;
    bool keepsWindow;  // capability bit 25
    bool keepsTones;   // capability bit 24
};

const BatchCase kBatches[] = {
    {"NoBatchBits", "m3600f,batch=none", &kM3600f, false, false},
    {"TonesKept", "m3600f", &kM3600f, false, true},
    {"WindowKept", "m3600f,batch=window", &kM3600f, true, false},
    {"BothKept", "m3600", &kM3600, true, true},
};

class Batches : public PageTest, public ::testing::WithParamInterface<BatchCase> {};

// Three sheets, each asked for with 1540 before the page ends: the first is
// set up in full; the next ones skip the window (bit 25) and the tone tables
// (bit 24) as the scanner allows. A sheet that skips the window but not the
// tones gets the first sheet's table again. Every sheet's image is right.
TEST_P(Batches, LaterSheetsSkipWhatTheScannerKeeps) {
    const BatchCase& b = GetParam();
    OpenModel(b.model);
    std::vector<Document> sheets;
    std::string load = "feeder load";
    for (uint32_t i = 0; i < 3; ++i) {
        sheets.push_back(MakeDocument(true, 320, 160, 10 + i));
        load += " " + Save(sheets.back());
    }
    Dev(load);
    const Model& m = *b.expect;
    const PageCase c{"Batch", &m, kFeeder, Doc::Noise, Kind::Grey8, 300, 16, 8, 200, 96, 160, 128};
    Configure(c);
    const Scan scan = ScanOf(c);
    std::string firstTones;
    for (size_t sheet = 0; sheet < 3; ++sheet) {
        SCOPED_TRACE("sheet " + std::to_string(sheet + 1));
        ClearLog();
        ASSERT_TRUE(Drv().StartPage().ok());
        const Bytes page = ReadPage(size_t{200} * 96);
        bool ready = false;
        ASSERT_TRUE(Drv().NextPageReady(&ready).ok());
        EXPECT_EQ(ready, sheet < 2);
        ASSERT_TRUE(Drv().EndPage().ok());
        EXPECT_PAGE(page, Expected(FromDocument(sheets[sheet]), m.scanner, scan), 200);

        const bool later = sheet > 0;
        EXPECT_EQ(CountSent("24"), later && b.keepsWindow ? 0u : 1u) << "SET WINDOW";
        EXPECT_EQ(CountSent("1b"), 1u) << "SCAN";
        const auto tones = ToneData();
        EXPECT_EQ(tones.empty(), later && b.keepsTones) << "tone tables";
        if (sheet == 0 && !tones.empty()) firstTones = tones[0];
        for (const std::string& t : tones) EXPECT_EQ(t, firstTones) << "the first sheet's table";
    }
    // The feeder ran empty: the batch is over, and the next page is set up in
    // full once there is paper again.
    Dev("feeder load " + Save(sheets[0]));
    ClearLog();
    ASSERT_TRUE(Drv().StartPage().ok());
    EXPECT_EQ(CountSent("24"), 1u);
    EXPECT_FALSE(ToneData().empty());
    EXPECT_PAGE(ReadPage(size_t{200} * 96), Expected(FromDocument(sheets[0]), m.scanner, scan),
                200);
}

INSTANTIATE_TEST_SUITE_P(Feeder, Batches, ::testing::ValuesIn(kBatches),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- faults ------------------------------------------------------------------------------------

// A feeder-only scanner with an empty feeder refuses the page after asking
// the feeder and nothing else.
TEST_F(PageTest, EmptyFeederOnAFeederOnlyScanner) {
    OpenModel("m2200d");
    Dev("feeder clear");
    ASSERT_EQ(Number(PIX_TAG_PAPER_SOURCE), kFeeder);
    ClearLog();
    EXPECT_EQ(Drv().StartPage().raw, ErrorOf(LM_ERR_NO_PAPER));
    const auto ops = Opcodes();
    EXPECT_NE(std::find(ops.begin(), ops.end(), "08"), ops.end()) << "the feeder status";
    for (const std::string& op : ops) {
        EXPECT_TRUE(op == "08" || op == "16" || op == "17") << "unexpected command " << op;
    }
    uint8_t byte = 0;
    EXPECT_EQ(Drv().Read(&byte, 1), ErrorOf(LM_ERR_NO_PAPER)) << "nothing to read, and why";
}

// A scanner that stops answering in the middle of a page: a clean error, no
// hang (the virtual clock would run through the library's time-outs), the
// rest of the page is gone; once it answers again the next page is whole.
TEST_F(PageTest, ScannerVanishingMidPage) {
    OpenModel("m3600f");
    Dev("document flatbed chart");
    const PageCase c{"Gone", &kM3600f, kFlatbed, Doc::Chart, Kind::Grey8, 300, 0, 0, 2000, 160};
    Configure(c);
    ASSERT_TRUE(Drv().StartPage().ok());
    Dev("fault 28 gone after=2");
    std::vector<uint8_t> buffer(4093);
    int32_t r = 0;
    size_t delivered = 0;
    for (int i = 0; i < 200 && (r = Drv().Read(buffer.data(), 4093)) > 0; ++i) delivered += r;
    EXPECT_LT(r, 0) << "the failed read is reported";
    EXPECT_NE(r, ErrorOf(LM_ERR_NO_DATA)) << "as the library's failure";
    EXPECT_GT(delivered, 0u);
    EXPECT_LT(delivered, size_t{2000} * 160);
    EXPECT_EQ(Drv().Read(buffer.data(), 4093), ErrorOf(LM_ERR_NO_DATA)) << "the rest is gone";
    Drv().EndPage();
    Dev("fault clear");
    ASSERT_TRUE(Drv().StartPage().ok());
    EXPECT_PAGE(ReadPage(size_t{2000} * 160), Expected(FromChart(), kM3600f.scanner, ScanOf(c)),
                2000);
}

// The feeder status after the last block of a feeder page fails: the last
// bytes are delivered and counted, -4426 comes with the next 1538, and then
// the page is at its end.
TEST_F(PageTest, FeederStatusFailingAfterTheLastBlock) {
    OpenModel("m3600f");
    Dev("feeder chart 2");
    const PageCase c{"Status", &kM3600f, kFeeder, Doc::Chart, Kind::Grey8, 300, 0, 0, 96, 40};
    Configure(c);
    ASSERT_TRUE(Drv().StartPage().ok());
    Dev("fault 08 check 02/04/01");
    std::vector<uint8_t> buffer(3840);
    EXPECT_EQ(Drv().Read(buffer.data(), 3840), 3840) << "the last bytes, counted";
    EXPECT_PAGE(buffer, Expected(FromChart(), kM3600f.scanner, ScanOf(c)), 96);
    EXPECT_EQ(Drv().Read(buffer.data(), 10), ErrorOf(LM_ERR_FEEDER_STATUS));
    EXPECT_EQ(Drv().Read(buffer.data(), 10), ErrorOf(LM_ERR_NO_DATA));
}

// A StartScan failure leaves nothing to read: every 1538 returns the failed
// start's status and hands out no bytes, not even those of the page before,
// until a page starts.
TEST_F(PageTest, StartScanFailureLeavesNothingToRead) {
    OpenModel("m3600f");
    Dev("document flatbed chart");
    const PageCase c{"NoScan", &kM3600f, kFlatbed, Doc::Chart, Kind::Grey8, 300, 0, 0, 96, 40};
    Configure(c);
    // A page read in part: its bytes must not come back after the failure.
    ASSERT_TRUE(Drv().StartPage().ok());
    std::vector<uint8_t> buffer(1000, 0xA5);
    ASSERT_EQ(Drv().Read(buffer.data(), 1000), 1000);
    Drv().EndPage();
    Dev("fault 1b check 05/24/00");
    ClearLog();
    const isis::Status s = Drv().StartPage();
    EXPECT_FALSE(s.ok());
    EXPECT_NE(s.raw, ErrorOf(LM_ERR_PARAMETERS));
    EXPECT_EQ(CountSent("24"), 1u) << "the window went out";
    for (int i = 0; i < 4; ++i) {
        std::fill(buffer.begin(), buffer.end(), 0xA5);
        EXPECT_EQ(Drv().Read(buffer.data(), 1000), s.raw) << "read " << i + 1;
        EXPECT_EQ(buffer, std::vector<uint8_t>(1000, 0xA5)) << "read " << i + 1;
    }
    Drv().EndPage();
    Dev("fault clear");
    ASSERT_TRUE(Drv().StartPage().ok());
    EXPECT_PAGE(ReadPage(3840), Expected(FromChart(), kM3600f.scanner, ScanOf(c)), 96);
}

// A scanner that refuses the window (for the library's full minute, on the
// virtual clock): the page start fails with the library's reason, no scan is
// started and there is nothing to read; the next page goes once it accepts.
TEST_F(PageTest, RefusedWindowFailsThePageStart) {
    OpenModel("m3600f");
    Dev("document flatbed chart");
    const PageCase c{"Window", &kM3600f, kFlatbed, Doc::Chart, Kind::Grey8, 300, 0, 0, 96, 40};
    Configure(c);
    Dev("fault 24 check 05/26/00");
    ClearLog();
    const isis::Status s = Drv().StartPage();
    EXPECT_FALSE(s.ok());
    EXPECT_NE(s.raw, ErrorOf(LM_ERR_PARAMETERS)) << "not the wait-and-retry path";
    EXPECT_EQ(CountSent("1b"), 0u);
    uint8_t byte = 0;
    EXPECT_EQ(Drv().Read(&byte, 1), s.raw) << "nothing to read, and why";
    Dev("fault clear");
    ASSERT_TRUE(Drv().StartPage().ok());
    EXPECT_PAGE(ReadPage(3840), Expected(FromChart(), kM3600f.scanner, ScanOf(c)), 96);
}

// A library that reports the scanner busy (code 164) when the parameters go
// out: the wait dialog and the retry after it, test_wait_dialog_pages.cpp.

// Ending a page before asking for the next sheet: the sheet after it is still
// set up in full (the feeder was not known to hold paper when the page
// ended); from then on the batch skips what the scanner keeps.
TEST_F(PageTest, BatchStateFollowsTheLastFeederAnswer) {
    OpenModel("m3600");
    std::string load = "feeder load";
    const Document doc = MakeDocument(true, 320, 160, 9);
    for (int i = 0; i < 3; ++i) load += " " + Save(doc);
    Dev(load);
    const PageCase c{"Order", &kM3600, kFeeder, Doc::Noise, Kind::Grey8, 300, 16, 8, 200, 96};
    Configure(c);
    const size_t windows[] = {1, 1, 0};
    for (size_t sheet = 0; sheet < 3; ++sheet) {
        ClearLog();
        ASSERT_TRUE(Drv().StartPage().ok());
        EXPECT_EQ(CountSent("24"), windows[sheet]) << "sheet " << sheet + 1;
        EXPECT_PAGE(ReadPage(size_t{200} * 96),
                    Expected(FromDocument(doc), kM3600.scanner, ScanOf(c)), 200);
        ASSERT_TRUE(Drv().EndPage().ok());
        bool ready = true;
        ASSERT_TRUE(Drv().NextPageReady(&ready).ok());
        EXPECT_EQ(ready, sheet < 2);
    }
}

// A host that ignores the width choices and asks for line art 4 pixels wide:
// a line of 0 bytes. The page is refused before the scanner hears of it.
TEST_F(PageTest, EmptyLinesAreRefused) {
    OpenModel("m3600f");
    const PageCase c{"Narrow", &kM3600f, kFlatbed, Doc::Chart, Kind::LineArt, 300, 0, 0, 64, 40};
    Configure(c);
    // A range of its own for the width, where the driver's chain goes on
    // after its last block (the length's range continues at the next one).
    PIXCHOICEINFO last{};
    ASSERT_EQ(PixStoreChoices(Drv().Handle()->Own.hData, PIX_TAG_IMAGE_LENGTH, &last), 0);
    const int32_t kBlock = last.Block + 1;
    const auto words = [](uint32_t high, uint32_t low) {
        return static_cast<int32_t>(high << 16 | low);
    };
    ASSERT_EQ(Drv().Send(PIX_MSG_CHOICE_OPEN, words(PIX_CHOICE_RANGE, 0), PIX_TIFF_SHORT), 0);
    ASSERT_EQ(Drv().Send(PIX_MSG_CHOICE_BIND, words(PIX_TAG_IMAGE_WIDTH, kBlock), 0), 0);
    ASSERT_EQ(Drv().Send(PIX_MSG_ENTRY_NUMBER, words(PIX_RANGE_MIN, kBlock), 1), 0);
    ASSERT_EQ(Drv().Send(PIX_MSG_ENTRY_NUMBER, words(PIX_RANGE_MAX, kBlock), 2552), 0);
    ASSERT_EQ(Drv().Send(PIX_MSG_ENTRY_NUMBER, words(PIX_RANGE_STEP, kBlock), 1), 0);
    ExpectOk(Drv().SetNumber(PIX_TAG_IMAGE_WIDTH, 4), "width 4");
    ASSERT_EQ(Number(PIX_TAG_IMAGE_WIDTH), 4);
    ClearLog();
    EXPECT_EQ(Drv().StartPage().raw, ErrorOf(LM_ERR_PARAMETERS));
    for (const std::string& op : Opcodes()) {
        EXPECT_TRUE(op != "24" && op != "1b" && op != "2a") << "unexpected command " << op;
    }
    uint8_t byte = 0;
    EXPECT_EQ(Drv().Read(&byte, 1), ErrorOf(LM_ERR_PARAMETERS));
    // A usable width again: the page goes.
    ExpectOk(Drv().SetNumber(PIX_TAG_IMAGE_WIDTH, 64), "width 64");
    Dev("document flatbed chart");
    ASSERT_TRUE(Drv().StartPage().ok());
    EXPECT_PAGE(ReadPage(8 * 40), Expected(FromChart(), kM3600f.scanner, ScanOf(c)), 8);
}

// PhotometricInterpretation values other than 0 and 1 take only their low
// bit into the driver's flags: value 4 must not look like a feeder batch.
TEST_F(PageTest, PhotometricValuesDoNotTouchTheBatchState) {
    OpenModel("m3600");
    std::string load = "feeder load";
    const Document doc = MakeDocument(true, 320, 160, 5);
    for (int i = 0; i < 3; ++i) load += " " + Save(doc);
    Dev(load);
    const PageCase c{"Photo", &kM3600, kFeeder, Doc::Noise, Kind::Grey8, 300, 16, 8, 200, 96};
    Configure(c);
    Photometric(4);
    for (int sheet = 0; sheet < 2; ++sheet) {
        ClearLog();
        ASSERT_TRUE(Drv().StartPage().ok());
        EXPECT_EQ(CountSent("24"), 1u) << "sheet " << sheet + 1 << " is set up in full";
        EXPECT_PAGE(ReadPage(size_t{200} * 96),
                    Expected(FromDocument(doc), kM3600.scanner, ScanOf(c)), 200);
        ASSERT_TRUE(Drv().EndPage().ok());
    }
}

}  // namespace
}  // namespace drvtest
