// lmscan as users run it: pages of every mode compared with the document,
// feeder batches, device listing and selection, the scanner's own option
// ranges, and every error line with its exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "image_writer.h"
#include "lmscan_run.h"
#include "readback.h"
#include "test_env.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace lmscantest {
namespace {

constexpr uint32_t kW = 320, kH = 240;  // document size: whole steps of every pixel bound

// Each channel has its own formula, cut to eight bits, so swapped channels or a page shifted by a
// column show up as wrong pixels. Pixel 2,1 for example is 15, 7, 9.
Rgb Colour(uint32_t x, uint32_t y) {
    return {static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>((y * 5) ^ x),
            static_cast<uint8_t>((x + y) * 3)};
}
// Swaps the axes and adds an offset, and ColourC stretches x, so that the sheets of a batch differ
// from one another and a page in the wrong place is noticed.
Rgb ColourB(uint32_t x, uint32_t y) { return Colour(y, x + 11); }
Rgb ColourC(uint32_t x, uint32_t y) { return Colour(x * 3, y + 101); }
// Bilevel, the first two pixels of a line alike (the ASIC type 3 repair of
// the first pixel holds then).
Rgb Bilevel(uint32_t x, uint32_t y) {
    // Squares of 8 x 8 pixels, with columns 0 and 1 of each ten black throughout. Both parts
    // change only at even columns, so pixels 2k and 2k + 1 are alike in any line, and the first
    // two of a line are black.
    const bool black = ((x / 8 + y / 8) % 2 == 0) || (x / 2) % 5 == 0;
    return black ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
}
Rgb White(uint32_t, uint32_t) { return {255, 255, 255}; }
// Three bytes of a hash of the position: the same picture in each run, yet with next to nothing
// for PNG to compress. The full-disk test needs such a page.
[[maybe_unused]] Rgb Noise(uint32_t x, uint32_t y) {
    uint32_t h = x * 2654435761u ^ y * 40503u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return {static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h >> 16)};
}

// Text as written, line ends without the carriage return of the Windows build.
std::string Unix(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// The arguments that scan a kW x kH area at 300 dpi.
std::vector<std::string> Area(uint32_t w = kW, uint32_t h = kH) {
    // The resolution belongs to the area: the millimetres give w x h pixels at 300 dpi and another
    // size at any other resolution.
    return {"--resolution", "300", "-x", Mm(w), "-y", Mm(h)};
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

lmtest::Picture ReadPage(const std::string& path) {
    lmtest::Picture picture;
    std::string error;
    // EXPECT and not ASSERT, as gtest's ASSERT macros need a function that returns void. After a
    // failed read the picture goes back as it is, and the caller's comparison adds its own
    // failure.
    EXPECT_TRUE(lmtest::ReadPnm(path, &picture, &error)) << path << ": " << error;
    return picture;
}

// The first pixel that differs, or "" when the picture is the document
// (shifted by `dx` columns) as `expect` says it should look.
std::string Difference(const lmtest::Picture& p, Rgb (*doc)(uint32_t, uint32_t), uint32_t dx,
                       uint32_t w, uint32_t h, const std::string& mode) {
    // Checked first because the loop below takes the row length and the number of rows from w and
    // h; with another size it would read the wrong pixels or run past the end.
    if (p.width != w || p.height != h)
        return "size " + std::to_string(p.width) + "x" + std::to_string(p.height);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // `dx` moves the column in the document, not in the page: with dx = 1116, the page's
            // column 0 must show the document's column 1116.
            const Rgb d = doc(x + dx, y);
            // Index of the pixel's first channel. Grey and bilevel pages are compared by this
            // channel alone, colour pages by it and the next two.
            const size_t i = (size_t(y) * w + x) * p.channels;
            bool same = false;
            if (mode == "color") {
                same = p.channels == 3 && p.pixels[i] == d.r && p.pixels[i + 1] == d.g &&
                       p.pixels[i + 2] == d.b;
            } else if (mode == "gray") {
                same = p.pixels[i] == d.g;  // a colour scanner's grey is its green channel
            } else if (mode == "gray4") {
                // Sixteen levels of grey keep the upper four bits, so the lower four are left out:
                // a document value of 0x37 may come back as 0x30 or 0x33.
                same = p.pixels[i] >> 4 == d.g >> 4;
            } else {
                // Bilevel pages are read back as 0 and 255. The document's value turns white from
                // 128 on, which for Bilevel, with nothing but 0 and 255, is never a close call.
                same = p.pixels[i] == (d.g < 128 ? 0 : 255);
            }
            if (!same)
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + " is " +
                       std::to_string(p.pixels[i]);
        }
    // The tests compare the result with "", so that a failure prints the first wrong pixel and not
    // merely that something differs.
    return "";
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class LmscanProgram : public LmscanTest {};

// ---- pages ------------------------------------------------------------------

struct ModeCase {
    // `doc` draws the page and is called again for the comparison, so what is expected always fits
    // what was scanned.
    const char* mode;
    Rgb (*doc)(uint32_t, uint32_t);
    const char* magic;  // how the PNM stores it
};

TEST_F(LmscanProgram, EveryModeGivesTheDocumentBack) {
    // Four-bit grey is stored as an ordinary grey PNM, hence P5. Lineart and halftone use the
    // black-and-white document, because a document with greys would not come back pixel for pixel
    // from either.
    const ModeCase cases[] = {{"color", Colour, "P6"},
                              {"gray", Colour, "P5"},
                              {"gray4", Colour, "P5"},
                              {"lineart", Bilevel, "P4"},
                              {"halftone", Bilevel, "P4"}};
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.mode);
        WriteDocument(Work("doc.pnm"), kW, kH, c.doc);
        const std::string out = std::string(c.mode) + ".pnm";
        const Result r = Lmscan(
            Join({"--sim-document", Work("doc.pnm"), "--mode", c.mode, "-o", out, "-v"}, Area()));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(out + ": 320 x 240 pixels, " + c.mode + ", 300 dpi"),
                  std::string::npos)
            << r.err;
        // Checked on the raw file, since a decoded picture no longer tells whether a bilevel page
        // was stored as a bitmap (P4) or as grey (P5).
        EXPECT_EQ(lmtest::read_file(Work(out)).substr(0, 2), c.magic);
        EXPECT_EQ(Difference(ReadPage(Work(out)), c.doc, 0, kW, kH, c.mode), "");
        // The page is written under the .part name until it is complete; a finished run must not
        // leave that name behind.
        EXPECT_FALSE(Exists(out + ".part"));
    }
}

TEST_F(LmscanProgram, StandardOutputCarriesThePage) {
    WriteDocument(Work("doc.pnm"), kW, kH, Colour);
    // Without -o the page goes to standard output. GR stands for a shortened mode name in
    // capitals; it begins both gray and gray4, and the comparison of full eight-bit values shows
    // that gray was taken.
    const Result r = Lmscan(Join({"--sim-document", Work("doc.pnm"), "--mode", "GR"}, Area()));
    ASSERT_EQ(r.status, 0) << r.err;
    lmtest::write_file(Work("out.pnm"), r.out);
    EXPECT_EQ(Difference(ReadPage(Work("out.pnm")), Colour, 0, kW, kH, "gray"), "");
}

TEST_F(LmscanProgram, InvertGivesTheNegative) {
    for (const char* mode : {"gray", "lineart"}) {
        SCOPED_TRACE(mode);
        WriteDocument(Work("doc.pnm"), kW, kH, Bilevel);
        const Result r = Lmscan(
            Join({"--sim-document", Work("doc.pnm"), "--mode", mode, "--invert", "-o", "neg.pnm"},
                 Area()));
        ASSERT_EQ(r.status, 0) << r.err;
        const lmtest::Picture p = ReadPage(Work("neg.pnm"));
        // The indices below count in rows of kW pixels, so a page of another width has to stop the
        // test here.
        ASSERT_EQ(p.width, kW);
        EXPECT_EQ(p.pixels[0], 255);  // black on the document
        // Second line, second pixel: column 1 is black in every line of Bilevel, so its negative
        // is 255.
        EXPECT_EQ(p.pixels[1 * kW + 1], 255);
        EXPECT_EQ(p.pixels[9], 0);  // white on the document
    }
}

// How far a lossy file's samples are from the document, on average: the
// mean absolute difference from what Difference() expects.
double MeanDifference(const lmtest::Picture& p, Rgb (*doc)(uint32_t, uint32_t), uint32_t w,
                      uint32_t h, const std::string& mode) {
    double sum = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const Rgb d = doc(x, y);
            const uint8_t* px = &p.pixels[(size_t(y) * w + x) * p.channels];
            if (mode == "color") {
                sum +=
                    (std::abs(px[0] - d.r) + std::abs(px[1] - d.g) + std::abs(px[2] - d.b)) / 3.0;
            } else {
                const int want = mode == "gray" ? d.g : (d.g < 128 ? 0 : 255);
                sum += std::abs(px[0] - want);
            }
        }
    return sum / (double(w) * h);
}

// Every format the build writes, for each kind of page, read back by a
// decoder of its format: the document's pixels exactly, JPEG's within its
// loss (its colour is sampled at half resolution, which a pattern this busy
// feels; a swapped channel or an inverted page is several times further
// off).
TEST_F(LmscanProgram, EveryFormatReadsBack) {
    const ModeCase modes[] = {
        {"color", Colour, ""}, {"gray", Colour, ""}, {"lineart", Bilevel, ""}};
    for (const ModeCase& m : modes) {
        WriteDocument(Work("doc.pnm"), kW, kH, m.doc);
        for (lmscan::Format f : {lmscan::Format::Pnm, lmscan::Format::Tiff, lmscan::Format::Png,
                                 lmscan::Format::Jpeg, lmscan::Format::Pdf}) {
            const std::string name = std::string(m.mode) + "." + lmscan::FormatName(f);
            SCOPED_TRACE(name);
            const Result r = Lmscan(
                Join({"--sim-document", Work("doc.pnm"), "--mode", m.mode, "-o", name}, Area()));
            ASSERT_EQ(r.status, 0) << r.err;
            std::vector<lmtest::Picture> pages;
            std::string error;
            ASSERT_TRUE(lmtest::ReadPictures(f, Work(name), 300, 300, &pages, &error)) << error;
            ASSERT_EQ(pages.size(), 1u);
            ASSERT_EQ(pages[0].width, kW);
            ASSERT_EQ(pages[0].height, kH);
            if (f == lmscan::Format::Jpeg) {
                EXPECT_LT(MeanDifference(pages[0], m.doc, kW, kH, m.mode), 16.0);
            } else {
                EXPECT_EQ(Difference(pages[0], m.doc, 0, kW, kH, m.mode), "");
            }
        }
    }
}

// A colour document written to `path` as `format` through lmscan's own
// writers, at 300 dpi.
void WriteDocumentAs(lmscan::Format format, const std::string& path, uint32_t w, uint32_t h,
                     Rgb (*rgb)(uint32_t, uint32_t)) {
    lmscan::PageInfo info;
    info.width = w;
    info.height = h;
    info.bytes_per_line = w * 3;
    info.samples = 3;
    info.dpi_x = info.dpi_y = 300;
    std::vector<uint8_t> row(info.bytes_per_line);
    std::string error;
    auto writer = lmscan::OpenWriter(format, path, &error);
    ASSERT_TRUE(writer) << error;
    ASSERT_TRUE(writer->BeginPage(info, &error)) << error;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const Rgb p = rgb(x, y);
            row[3 * x] = p.r, row[3 * x + 1] = p.g, row[3 * x + 2] = p.b;
        }
        ASSERT_TRUE(writer->WriteRows(row.data(), 1, &error)) << error;
    }
    ASSERT_TRUE(writer->EndPage(&error)) << error;
    ASSERT_TRUE(writer->Close(&error)) << error;
}

// PNG and TIFF documents on the simulated glass: the scan gives their pixels
// back, at the resolution the file names.
TEST_F(LmscanProgram, PngAndTiffDocumentsScanAsTheyAre) {
    for (lmscan::Format f : {lmscan::Format::Png, lmscan::Format::Tiff}) {
        const std::string doc = std::string("doc.") + lmscan::FormatName(f);
        SCOPED_TRACE(doc);
        WriteDocumentAs(f, Work(doc), kW, kH, ColourB);
        const std::string out = std::string("from-") + lmscan::FormatName(f) + ".pnm";
        const Result r =
            Lmscan(Join({"--sim-document", Work(doc), "--mode", "color", "-o", out}, Area()));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Difference(ReadPage(Work(out)), ColourB, 0, kW, kH, "color"), "");
    }
}

// ---- feeder batches ------------------------------------------------------------

constexpr uint32_t kSheetW = 1600;                 // the feeder centres the scan area:
constexpr uint32_t kFeederLeft = (2552 - kW) / 2;  // it starts this far in on the sheet

// Writes the sheets a.pnm, b.pnm and c.pnm into the test's work folder, where they show up in
// Files(), and returns the arguments that load them into the feeder in this order and scan the
// usual area from it.
std::vector<std::string> ThreeSheets(LmscanTest& t) {
    WriteDocument(t.Work("a.pnm"), kSheetW, kH, Colour);
    WriteDocument(t.Work("b.pnm"), kSheetW, kH, ColourB);
    WriteDocument(t.Work("c.pnm"), kSheetW, kH, ColourC);
    return Join({"--sim-feeder", t.Work("a.pnm"), "--sim-feeder", t.Work("b.pnm"), "--sim-feeder",
                 t.Work("c.pnm"), "--source", "adf", "--mode", "color"},
                Area());
}

TEST_F(LmscanProgram, FeederBatchToNumberedFiles) {
    // The number replaces %d and counts up from --batch-start, so three sheets become 7, 8 and 9.
    // No count is given: the batch ends with status 0 when the feeder is empty.
    const Result r =
        Lmscan(Join(ThreeSheets(*this), {"--batch=sheet%d.pnm", "--batch-start", "7"}));
    ASSERT_EQ(r.status, 0) << r.err;
    // The complete listing also shows that the attempt after the last sheet left no sheet10.pnm or
    // partial file.
    EXPECT_EQ(Files(), (std::vector<std::string>{"a.pnm", "b.pnm", "c.pnm", "sheet7.pnm",
                                                 "sheet8.pnm", "sheet9.pnm"}));
    EXPECT_EQ(Difference(ReadPage(Work("sheet7.pnm")), Colour, kFeederLeft, kW, kH, "color"), "");
    EXPECT_EQ(Difference(ReadPage(Work("sheet8.pnm")), ColourB, kFeederLeft, kW, kH, "color"), "");
    EXPECT_EQ(Difference(ReadPage(Work("sheet9.pnm")), ColourC, kFeederLeft, kW, kH, "color"), "");
}

TEST_F(LmscanProgram, FeederBatchCountStopsEarly) {
    // --batch-count is enough to start a batch, and without a name the pages go to out1.pnm,
    // out2.pnm and so on. The third sheet must stay unscanned.
    const Result r = Lmscan(Join(ThreeSheets(*this), {"--batch-count", "2"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Exists("out1.pnm"));
    EXPECT_TRUE(Exists("out2.pnm"));
    EXPECT_FALSE(Exists("out3.pnm"));
}

TEST_F(LmscanProgram, FeederBatchToOneMultipageFile) {
    for (lmscan::Format f : {lmscan::Format::Tiff, lmscan::Format::Pdf}) {
        const std::string name = std::string("batch.") + lmscan::FormatName(f);
        SCOPED_TRACE(name);
        const Result r = Lmscan(Join(ThreeSheets(*this), {"--batch", "-o", name}));
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<lmtest::Picture> pages;
        std::string error;
        ASSERT_TRUE(lmtest::ReadPictures(f, Work(name), 300, 300, &pages, &error)) << error;
        ASSERT_EQ(pages.size(), 3u);
        EXPECT_EQ(Difference(pages[0], Colour, kFeederLeft, kW, kH, "color"), "");
        EXPECT_EQ(Difference(pages[1], ColourB, kFeederLeft, kW, kH, "color"), "");
        EXPECT_EQ(Difference(pages[2], ColourC, kFeederLeft, kW, kH, "color"), "");
        // No partial or scratch file is left beside it.
        EXPECT_EQ(Files(), (std::vector<std::string>{"a.pnm", "b.pnm", name, "c.pnm"}));
        std::remove(Work(name).c_str());
    }
}

// A failure during the second sheet of a batch into one file. The scanner
// gone: the file holds the first page, complete. A full disk (natively a
// file-size limit that a white page stays far below and noise does not): no
// file at all. Either way nothing else is left beside it, no partial file
// and no scratch file.
TEST_F(LmscanProgram, OneFileBatchFailingMidBatch) {
    WriteDocument(Work("white.pnm"), kSheetW, kH, White);
    WriteDocument(Work("noise.pnm"), kSheetW, kH, Noise);
    const std::vector<std::string> docs = {"noise.pnm", "white.pnm"};
    struct Case {
        lmscan::Format format;
        bool disk_full;  // else the scanner stops answering
    } const cases[] = {
        {lmscan::Format::Tiff, false},
        {lmscan::Format::Pdf, false},
#if !defined(_WIN32)
        {lmscan::Format::Tiff, true},
        {lmscan::Format::Pdf, true}
#endif
    };
    for (const Case& c : cases) {
        const std::string name = std::string("batch.") + lmscan::FormatName(c.format);
        SCOPED_TRACE(name + (c.disk_full ? " disk full" : " scanner gone"));
        std::vector<std::string> args =
            Join({"--sim-feeder", Work("white.pnm"), "--sim-feeder", Work("noise.pnm"), "--source",
                  "adf", "--mode", "color", "--batch", "-o", name},
                 Area());
        Result r;
        if (c.disk_full) {
#if !defined(_WIN32)
            rlimit old{};
            getrlimit(RLIMIT_FSIZE, &old);
            rlimit limit = old;
            limit.rlim_cur = 100000;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
            r = Lmscan(args);
            setrlimit(RLIMIT_FSIZE, &old);
#endif
            EXPECT_EQ(r.status, 4) << r.err;
            EXPECT_NE(r.err.find("cannot write " + name), std::string::npos) << r.err;
            EXPECT_EQ(Files(), docs);
            continue;
        }
        args = Join(args, {"--sim-after-page", "1:dev 0 2 fault 0x28 gone after=2"});
        r = Lmscan(args);
        EXPECT_EQ(r.status, 7) << r.err;
        std::vector<lmtest::Picture> pages;
        std::string error;
        ASSERT_TRUE(lmtest::ReadPictures(c.format, Work(name), 300, 300, &pages, &error)) << error;
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(Difference(pages[0], White, kFeederLeft, kW, kH, "color"), "");
        EXPECT_EQ(Files(), Join({name}, docs));
        std::remove(Work(name).c_str());
    }
}

// One short line of marks on white: 0.18 % of the page is ink.
Rgb OneLine(uint32_t x, uint32_t y) {
    // Stripes six pixels wide on 30 lines. Between columns 200 and 1199 there are 83 black
    // stripes, which makes 83 x 6 x 30 = 14940 black pixels.
    const bool ink = y >= 100 && y < 130 && x >= 200 && x < 1200 && (x / 6) % 2 == 0;
    return ink ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
}

// Blank sheets go with the default threshold; a sheet with one line stays.
TEST_F(LmscanProgram, BlankPagesAreSkipped) {
    constexpr uint32_t kH2 = 2 * kH;
    WriteDocument(Work("white.pnm"), kSheetW, kH2, White);
    WriteDocument(Work("doc.pnm"), kSheetW, kH2, OneLine);
    // White, marked, white: the blank sheets stand at both ends, so skipping must work for the
    // first page and for the last. There is no -x, so the marks are not cut off by a narrow area.
    const Result r =
        Lmscan(Join({"--sim-feeder", Work("white.pnm"), "--sim-feeder", Work("doc.pnm"),
                     "--sim-feeder", Work("white.pnm"), "--source", "adf", "--mode", "lineart",
                     "--resolution", "300", "-y", Mm(kH2), "--batch", "--skip-blank"},
                    {}));
    ASSERT_EQ(r.status, 0) << r.err;
    // File numbers count the pages that are kept, messages count the sheets that are fed: sheet 2
    // becomes out1.pnm, while the blank ones are reported as pages 1 and 3.
    EXPECT_TRUE(Exists("out1.pnm"));
    EXPECT_FALSE(Exists("out2.pnm"));
    EXPECT_NE(r.err.find("page 1 is blank (0.00% ink"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("page 3 is blank"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("page 2 is blank"), std::string::npos) << r.err;
}

// ---- devices and options ---------------------------------------------------------

TEST_F(LmscanProgram, ListsAndPicksScannersOnTwoAdapters) {
    // Each model is given as adapter:ID:model, and the same adapter and ID come back in the device
    // name, so 1:4:m3300 is lumedra:1:4.
    const std::vector<std::string> bus = {"--sim-model", "0:2:m3600f", "--sim-model", "1:4:m3300"};
    const Result list = Lmscan(Join(bus, {"-L"}));
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("device `lumedra:0:2' is a LUMEDRA Quillon M3600F 1.10 scanner on "
                            "adapter 0 (LMSIM BUS 0), SCSI ID 2"),
              std::string::npos)
        << list.out;
    EXPECT_NE(list.out.find("device `lumedra:1:4' is a LUMEDRA Quillon M3300 2.00 scanner on "
                            "adapter 1 (LMSIM BUS 1), SCSI ID 4"),
              std::string::npos)
        << list.out;

    // -d picks the scanner: the page's commands reach it, not the other.
    const Result scan = Lmscan(Join(
        bus, Join({"-d", "lumedra:1:4", "--mode", "gray", "-o", "p.pnm", "--sim-log", "log.txt"},
                  Area())));
    ASSERT_EQ(scan.status, 0) << scan.err;
    // 1b is the code of the SCSI SCAN command. The line end before it ties the match to the
    // beginning of a log line, so the same two digits inside another command do not count.
    EXPECT_NE(lmtest::read_file(Work("log.txt")).find("\n1b"), std::string::npos);

    // Remembered as the default (message 800 on tag 1538), it is used without -d.
    ASSERT_EQ(Lmscan(Join(bus, {"-d", "lumedra:1:4", "--set-default", "--abilities"})).status, 0);
    const Result again = Lmscan(Join(bus, {"-L"}));
    EXPECT_NE(again.out.find("SCSI ID 4 [default]"), std::string::npos) << again.out;
    const Result remembered = Lmscan(Join(bus, {"--abilities"}));
    EXPECT_NE(remembered.out.find("Quillon M3300"), std::string::npos) << remembered.out;
}

// Two scanners of one model at one SCSI ID on two adapters: lmscan names
// them as the driver's listing does, so both are in it, and the second,
// remembered as the default, is the one marked and used.
TEST_F(LmscanProgram, TwinScannersOnTwoAdapters) {
    const std::vector<std::string> bus = {"--sim-model", "0:3:m3600f", "--sim-model", "1:3:m3600f"};
    const Result list = Lmscan(Join(bus, {"-L"}));
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("adapter 1 (LMSIM BUS 1), SCSI ID 3"), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find("not in the driver's device list"), std::string::npos) << list.out;

    ASSERT_EQ(Lmscan(Join(bus, {"-d", "lumedra:1:3", "--set-default", "--abilities"})).status, 0);
    const Result again = Lmscan(Join(bus, {"-L"}));
    EXPECT_NE(again.out.find("adapter 1 (LMSIM BUS 1), SCSI ID 3 [default]"), std::string::npos)
        << again.out;
    EXPECT_EQ(again.out.find("adapter 0 (LMSIM BUS 0), SCSI ID 3 [default]"), std::string::npos)
        << again.out;
}

TEST_F(LmscanProgram, HelpWithADeviceShowsTheScannersRanges) {
    struct Case {
        const char* model;
        std::vector<const char*> shown, absent;
    };
    const Case cases[] = {
        {"m3600f",
         {"--mode lineart|halftone|gray|gray4|color [lineart]", "--resolution 60..600 [300]",
          "--source auto|adf|flatbed [auto]", "-x 0.7..216.1 [216.1]", "--brightness 0..255 [128]",
          "--contrast fixed at 0\n"},
         {"one of"}},
        {"m3600", {"--resolution 60..1200 [300]"}, {}},
        {"m3300", {"--source fixed at flatbed\n"}, {"adf"}},
        {"m2200d", {"--source auto|adf [auto]"}, {"flatbed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const Result r = Lmscan({"--sim-model", c.model, "--help", "-d", "lumedra:0:2"});
        ASSERT_EQ(r.status, 0) << r.err;
        // The usage first, as without -d, then the scanner's own options.
        const std::string out = Unix(r.out);
        EXPECT_EQ(out.rfind("Usage: lmscan [OPTION]...", 0), 0u) << out;
        const size_t device = out.find("Options specific to device `lumedra:0:2'");
        ASSERT_NE(device, std::string::npos) << out;
        EXPECT_LT(out.find("Exit status:"), device) << out;
        const std::string options = out.substr(device);
        for (const char* s : c.shown)
            EXPECT_NE(options.find(s), std::string::npos) << s << "\n" << options;
        for (const char* s : c.absent)
            EXPECT_EQ(options.find(s), std::string::npos) << s << "\n" << options;
    }
}

TEST_F(LmscanProgram, AllOptionsListsEveryTag) {
    const Result r = Lmscan({"-A"});
    ASSERT_EQ(r.status, 0) << r.err;
    // A sample of the list: a tag with a choice of values, one with a fraction, one with text and
    // one with a plain number.
    for (const char* s : {"tag 277 (SHORT) = 1  one of: 1, 3", "tag 282 (RATIONAL) = 300/1",
                          "tag 1294 (ASCII)", "tag 1300 (SHORT) = 0"})
        EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
}

TEST_F(LmscanProgram, VersionNamesTheDriver) {
    const Result r = Lmscan({"-V"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("LUMEDRA: Norvale ZUR Driver V1.14a"), std::string::npos) << r.out;
}

TEST_F(LmscanProgram, RemembersThePaperSize) {
    Result r = Lmscan({"--default-paper=a4"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Unix(r.out), "A4 - 210 x 297 mm\n");
    // Without a value the option prints the size stored by the run before.
    r = Lmscan({"--default-paper"});
    EXPECT_EQ(Unix(r.out), "A4 - 210 x 297 mm\n");
    // A new open applies it: the area is A4 wide (2480 / 300 inch, in steps of 8).
    r = Lmscan({"--help", "-d", "lumedra:0:2"});
    EXPECT_NE(r.out.find("--paper"), std::string::npos);
    EXPECT_NE(r.out.find("[A4 - 210 x 297 mm]"), std::string::npos) << r.out;
    EXPECT_EQ(Lmscan({"--default-paper=tabloid"}).status, 2);
}

// ---- bad input and faults ----------------------------------------------------------

struct ErrorCase {
    // Each case is one run that must fail before it produces a page.
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* line;  // in the one line on stderr
};

TEST_F(LmscanProgram, ErrorsAreOneLineWithTheirExitStatus) {
    // Serves two purposes: it is the file named where a folder is needed, and the one entry that
    // may be left in the work folder at the end.
    lmtest::write_file(Work("file.txt"), "x");
    // Status 2 stands for arguments and settings, 3 for an unknown device, 4 for an output file, 5
    // for an empty feeder. The two feeder cases differ in their advice: the flatbed is suggested
    // only where the scanner has one, so not for the m2200d.
    const ErrorCase cases[] = {
        {"unknown option", {"--bogus"}, 2, "unknown option '--bogus'"},
        {"unknown device", {"-d", "lumedra:3:5"}, 3, "unknown device 'lumedra:3:5'"},
        {"resolution 50",
         {"--resolution", "50"},
         2,
         "--resolution 50: not offered by this scanner now (60..600 step 5)"},
        {"resolution 9600", {"--resolution", "9600"}, 2, "(60..600 step 5)"},
        {"adf on a flatbed",
         {"--sim-model", "m3300", "--source", "adf"},
         2,
         "--source adf: not offered by this scanner (one of: flatbed)"},
        {"colour on a grey scanner",
         {"--sim-model", "m2300", "--mode", "color"},
         2,
         "--mode color: not offered by this scanner (one of: lineart, halftone, gray)"},
        {"area outside the paper", {"-l", "300"}, 2, "area outside the paper: -l 300 mm"},
        {"area too wide", {"-x", "250"}, 2, "area outside the paper: -x 250 mm"},
        {"unknown mode", {"--mode", "sepia"}, 2, "--mode sepia: unknown mode"},
        {"no such folder",
         {"-o", "missing/page.pnm"},
         4,
         "cannot write missing/page.pnm: no such folder"},
        {"not a folder",
         {"-o", "file.txt/page.pnm"},
         4,
         "cannot write file.txt/page.pnm: not a folder"},
        {"empty feeder",
         {"--source", "adf"},
         5,
         "feeder empty: load paper or use --source flatbed"},
        {"empty feeder-only scanner",
         {"--sim-model", "m2200d"},
         5,
         "feeder empty: load paper (ISIS error -4401)"},
        {"batch to one PNM", {"--batch", "-o", "all.pnm"}, 2, "needs a multi-page format"},
        // The library gives a refused window its ready wait (on this clock at
        // once); the driver then reports a scanner that does not answer.
        {"settings refused",
         {"--sim-virtual-clock", "--mode", "gray", "--resolution", "100", "-o", "r.pnm",
          "--sim-control", "dev 0 2 fault 0x24 check 05/26/00"},
         2,
         "the scanner refused these settings (a value it does not take): --mode gray "
         "--resolution 100, 848 x 1096 pixels"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = Lmscan(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
        // One line end means one message: neither a usage text nor a second report may follow the
        // error.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.rfind("lmscan: ", 0), 0u) << r.err;
    }
    // Shows that the refused runs with -o left neither a page nor a partial file.
    EXPECT_EQ(Files(), std::vector<std::string>{"file.txt"});
}

// A folder nobody may create files in (even root): Linux's /proc, which Wine
// shows as Z:\\proc.
TEST_F(LmscanProgram, UnwritableFolderIsRefusedBeforeTheScan) {
#if defined(_WIN32)
    const std::string page = "Z:\\proc\\page.pnm";
#else
    const std::string page = "/proc/page.pnm";
#endif
    // The log goes to the work folder, not to the unwritable one, so that its absence below says
    // something about the run and not about the folder.
    const Result r = Lmscan({"-o", page, "--sim-log", Work("log.txt")});
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find("cannot write " + page + ": cannot write in folder"), std::string::npos)
        << r.err;
    EXPECT_FALSE(Exists("log.txt"));  // nothing ran: the bus was never set up
}

#if !defined(_WIN32)
// -p on a terminal: the page's bytes and percent (page numbers in a batch);
// quiet when stderr is not a terminal.
TEST_F(LmscanProgram, ProgressOnATerminal) {
    const Result shown =
        LmscanWithTerminalStderr({"-p", "--sim-feeder-chart", "2", "--source", "adf", "--mode",
                                  "gray", "--resolution", "100", "--batch=" + Work("p%d.pnm")});
    EXPECT_EQ(shown.status, 0) << shown.err;
    // At 100 dpi the grey page has 848 x 1096 pixels of one byte each, which makes 929408 bytes.
    EXPECT_NE(shown.err.find("page 1: 929408 of 929408 bytes (100%)"), std::string::npos)
        << shown.err;
    EXPECT_NE(shown.err.find("page 2: "), std::string::npos) << shown.err;

    // Here stderr is not a terminal, and -p prints nothing at all. This differs from lmscan flash,
    // where -p then writes one line for each piece.
    const Result quiet = Lmscan({"-p", "--mode", "gray", "--resolution", "100", "-o", "q.pnm"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
}

// With a real SCSI bus the simulated scanner's options are refused.
TEST_F(LmscanProgram, SimulatorOptionsAreRefusedOnARealBus) {
    // The setting goes into the test's own Windows folder, so it holds for the runs of this test.
    lmtest::write_file(lmtest::join(lmtest::join(Windows(), "system32"), "wnaspi32.ini"),
                       "[bus]\ntransport=sg\n");
    // The option has to be refused with status 2 and not ignored; a user who asked for a simulated
    // scanner would otherwise work with a real one.
    const Result r = Lmscan({"--sim-model", "m3300", "-L"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("the bus is a real SCSI bus (transport=sg in"), std::string::npos)
        << r.err;
}
#endif

// A jam or an open cover after the first sheet: that page stays complete,
// nothing of the second is left.
TEST_F(LmscanProgram, JamAndOpenCoverMidBatch) {
    // The 1 before the colon is the page after which the fault sets in; the rest is the control
    // line for the simulator. Page 1 is therefore complete before the scanner reports anything.
    const std::pair<const char*, const char*> cases[] = {
        {"1:dev 0 2 feeder jam on", "paper jam in the feeder: clear the paper path and scan again"},
        {"1:dev 0 2 feeder cover open", "the feeder cover is open: close it and scan again"}};
    for (const auto& [fault, line] : cases) {
        SCOPED_TRACE(fault);
        const Result r = Lmscan(Join(ThreeSheets(*this), {"--batch", "--sim-after-page", fault}));
        EXPECT_EQ(r.status, 6) << r.err;
        EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
        EXPECT_EQ(Difference(ReadPage(Work("out1.pnm")), Colour, kFeederLeft, kW, kH, "color"), "");
        EXPECT_FALSE(Exists("out2.pnm"));
        EXPECT_FALSE(Exists("out2.pnm.part"));
        // Empties the page so that the second case cannot pass with the file of the first: an
        // empty file is not a readable PNM.
        lmtest::write_file(Work("out1.pnm"), "");
    }
}

TEST_F(LmscanProgram, DeviceVanishingMidPage) {
    // The first 40 READ(10) commands succeed and then the device is gone. A colour page 200 mm
    // wide needs more reads than that, so the loss falls within the page.
    const Result r = Lmscan({"--mode", "color", "-x", "200", "-o", "page.pnm", "--sim-control",
                             "dev 0 2 fault 0x28 gone after=40"});
    EXPECT_EQ(r.status, 7) << r.err;
    EXPECT_NE(r.err.find("the scanner stopped answering during the page"), std::string::npos)
        << r.err;
    // Neither page.pnm nor its partial file may remain, although part of the page had already
    // arrived.
    EXPECT_EQ(Files(), std::vector<std::string>{});
}

// A full disk while writing page 2: page 2 fails, page 1 stays complete.
// Natively a file-size limit that a white page stays far below and noise
// does not; under Wine (where the limit ends the program by its signal)
// page 2's name is a link to the device that is always full, which is
// written where it is.
TEST_F(LmscanProgram, FullDiskKeepsTheEarlierPages) {
    WriteDocument(Work("white.pnm"), kSheetW, kH, White);
    WriteDocument(Work("noise.pnm"), kSheetW, kH, Noise);
    const std::vector<std::string> args =
        Join({"--sim-feeder", Work("white.pnm"), "--sim-feeder", Work("noise.pnm"), "--source",
              "adf", "--mode", "color", "--batch=p%d.png"},
             Area());
#if defined(_WIN32)
    const FullDeviceLink full(Work("p2.png"));
    ASSERT_TRUE(full.made());
    const Result r = Lmscan(args);
#else
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit limit = old;
    limit.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const Result r = Lmscan(args);
    setrlimit(RLIMIT_FSIZE, &old);
#endif
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find("cannot write p2.png: "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("p2.png.part"), std::string::npos) << r.err;  // named once, as given
    std::vector<lmtest::Picture> pages;
    std::string error;
    ASSERT_TRUE(lmtest::ReadPictures(lmscan::Format::Png, Work("p1.png"), 300, 300, &pages, &error))
        << error;
    EXPECT_EQ(pages.at(0).width, kW);
#if !defined(_WIN32)  // under Wine p2.png is the device's link, which stays
    EXPECT_FALSE(Exists("p2.png"));
#endif
    EXPECT_FALSE(Exists("p2.png.part"));
}

// SIGINT (on Windows a console control event) mid-page: the page cycle ends
// (1331: the unit is released), no file and no .part remain.
TEST_F(LmscanProgram, InterruptEndsThePageCleanly) {
    Start({"--mode", "color", "-x", "200", "-o", "page.pnm", "--sim-latency", "20", "--sim-log",
           Work("log.txt")},
          /*interruptible=*/true);
    // Waits until 100000 bytes of the page are written, so that the interrupt arrives in mid-page;
    // the latency of 20 keeps the scan slow enough for that. It gives up after about 20 s.
    for (int i = 0; i < 2000 && lmtest::read_file(Work("page.pnm.part")).size() < 100000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Interrupt();
    const Result r = Wait();
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_NE(r.err.find("interrupted: page 1 was ended"), std::string::npos) << r.err;
    EXPECT_FALSE(Exists("page.pnm"));
    EXPECT_FALSE(Exists("page.pnm.part"));
    const std::string log = lmtest::read_file(Work("log.txt"));
    // 28 is READ(10) and 17 is RELEASE UNIT, each looked for at the beginning of a log line. The
    // last of each is taken, because earlier ones may belong to the steps before the page.
    const size_t last_read = log.rfind("\n28"), release = log.rfind("\n17");
    ASSERT_NE(last_read, std::string::npos) << log;
    // Needed before the comparison: npos is the largest size_t, so a missing release would pass as
    // one that comes after the last read.
    ASSERT_NE(release, std::string::npos);
    EXPECT_GT(release, last_read);
}

}  // namespace
}  // namespace lmscantest
