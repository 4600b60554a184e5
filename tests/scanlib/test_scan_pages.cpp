// Whole pages through the library's exports and the simulated scanner, which
// images its built-in test chart: block reads, calibration, line alignment,
// line drop, four-channel data, the line-art repair, failures mid-page.
// Expected image data is computed from the chart itself.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/buffers.h"
#include "core/library_exports.h"
#include "core/state.h"
#include "library_fixture.h"
#include "lmplat/control.h"
#include "scan/pixel_processing.h"
#include "scan/scan_state.h"
#include "scanlib_env.h"
#include "simscanner/test_chart.h"

namespace {

using namespace scantest;
namespace lm = lmaspi;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kLineArt = 0, kGrey = 2, kColour = 4;

simscsi::ChartPixel Chart(uint32_t x, uint32_t y) { return simscsi::test_chart_pixel(x, y); }
uint8_t Luminance(simscsi::ChartPixel p) {
    return static_cast<uint8_t>((299 * p.r + 587 * p.g + 114 * p.b + 500) / 1000);
}

// A page from the origin at 300 dpi unless the length is given apart.
SCANPARAMETER Page(uint8_t mode, uint8_t bits, uint16_t pixels, uint16_t lines, uint8_t filter = 0,
                   uint16_t length = 0) {
    SCANPARAMETER p{};
    p.Width = pixels;
    p.Length = length ? length : lines;
    p.PixelNum = pixels;
    p.LineNum = lines;
    p.ScanMode = mode;
    p.BitsPerPixel = bits;
    p.ScanSpeed = 1;
    p.Highlight = 255;
    p.ColorFilter = filter;
    return p;
}

class PageTest : public LibraryTest {
protected:
    // The scanner model at adapter 0, target 2, found and described.
    void Use(const std::string& model) {
        LoadBus("[bus]\nadapters=1\n[adapter0]\ntarget2=scanner:" + model + "\n");
        ASSERT_EQ(lm::InitializeDriver(), 1);
        ASSERT_EQ(lm::InitializeScanner(), 1);
        ASSERT_EQ(lm::SelectedID, 2);
        SCANNERABILITYEX ability{};
        ASSERT_EQ(lm::GetScannerAbilityEx(&ability), 1);
    }
    static std::string Dev(const std::string& words) { return Sim("dev 0 2 " + words); }
    static void ClearLog() { ClearDeviceLog(0, 2); }
    static std::vector<LoggedCommand> Sent() { return DeviceCommands(0, 2); }
    static std::vector<LoggedCommand> SentWith(const std::string& cdbPrefix) {
        std::vector<LoggedCommand> out;
        for (const auto& c : Sent()) {
            if (c.cdb.compare(0, cdbPrefix.size(), cdbPrefix) == 0) out.push_back(c);
        }
        return out;
    }
    // READ(10) lengths of image data.
    static std::vector<uint32_t> ImageReads() {
        std::vector<uint32_t> lengths;
        for (const auto& c : SentWith("280000")) lengths.push_back(c.len);
        return lengths;
    }
    static void Start(SCANPARAMETER p) {
        ASSERT_EQ(lm::SetScanParameter(&p), 1);
        ClearLog();
        ASSERT_EQ(lm::StartScan(), 1);
    }
    // Read `bytes` in pieces of `piece`; every call must fill its request.
    static Bytes Read(uint32_t bytes, uint32_t piece) {
        Bytes out(bytes);
        for (uint32_t at = 0; at < bytes; at += piece) {
            uint8_t status = 0x55;
            const uint32_t n = std::min(piece, bytes - at);
            EXPECT_EQ(lm::ReadScan(&status, out.data() + at, n), 1);
            EXPECT_EQ(status, 0) << "at " << at;
        }
        return out;
    }
    // The page as the chart gives it: pixel(x, y) appended per line.
    static Bytes Expected(uint32_t lines, uint32_t lineBytes,
                          const std::function<void(uint32_t, Bytes&)>& line) {
        Bytes out;
        for (uint32_t y = 0; y < lines; ++y) {
            line(y, out);
            EXPECT_EQ(out.size(), size_t{y + 1} * lineBytes);
        }
        return out;
    }
    static Bytes ColourLines(uint32_t lines, uint32_t pixels,
                             const std::function<uint32_t(uint32_t)>& row = nullptr) {
        return Expected(lines, pixels * 3, [&](uint32_t y, Bytes& out) {
            for (uint32_t x = 0; x < pixels; ++x) {
                const auto p = Chart(x, row ? row(y) : y);
                out.insert(out.end(), {p.r, p.g, p.b});
            }
        });
    }
    static Bytes GreyLines(uint32_t y0, uint32_t lines, uint32_t pixels) {
        return Expected(lines, pixels, [&](uint32_t y, Bytes& out) {
            for (uint32_t x = 0; x < pixels; ++x) out.push_back(Chart(x, y0 + y).r);
        });
    }
    // Count of bytes that differ.
    static size_t Differences(const Bytes& a, const Bytes& b) {
        size_t n = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] != b[i];
        return n;
    }
};

// ---- block reads -------------------------------------------------------------

TEST_F(PageTest, ColourPageInBlocksOfWholeLines) {
    Use("m2400f");  // colour without line lag
    Start(Page(kColour, 24, 1000, 100));
    EXPECT_EQ(lm::LineBytes, 3000u);
    const Bytes expected = ColourLines(100, 1000);
    // Pieces of 6999 bytes: many span two blocks.
    EXPECT_EQ(Differences(Read(300000, 6999), expected), 0u);
    EXPECT_EQ(ImageReads(), (std::vector<uint32_t>{63000, 63000, 63000, 63000, 48000}));

    // Past the end: 1, nothing copied, the status byte as it was.
    uint8_t status = 0x55;
    Bytes more(10, 0xCC);
    EXPECT_EQ(lm::ReadScan(&status, more.data(), 10), 1);
    EXPECT_EQ(status, 0x55);
    EXPECT_EQ(more, Bytes(10, 0xCC));
    EXPECT_EQ(ImageReads().size(), 5u);
    EXPECT_EQ(lm::StopScan(), 1);
}

TEST_F(PageTest, RequestLargerThanTheRest) {
    Use("m2400f");
    Start(Page(kGrey, 8, 200, 10, 1));
    Bytes page(2000 + 500, 0xCC);
    uint8_t status = 0x55;
    EXPECT_EQ(lm::ReadScan(&status, page.data(), 1500), 1);
    EXPECT_EQ(status, 0);
    status = 0x55;
    EXPECT_EQ(lm::ReadScan(&status, page.data() + 1500, 1000), 1);  // 500 are left
    EXPECT_EQ(status, 0x55);
    EXPECT_EQ(Bytes(page.begin(), page.begin() + 2000), GreyLines(0, 10, 200));
    EXPECT_EQ(Bytes(page.begin() + 2000, page.end()), Bytes(500, 0xCC));
    EXPECT_EQ(lm::ReadScan(&status, page.data(), 1000), 1);
    EXPECT_EQ(ImageReads(), (std::vector<uint32_t>{2000}));
}

// ---- failures mid-page -----------------------------------------------------------

TEST_F(PageTest, DeviceThatStopsAnsweringMidPage) {
    Use("m2400f");
    const SCANPARAMETER p = Page(kGrey, 8, 2000, 200, 1);  // blocks of 32 lines
    for (const char* fault : {"hang", "gone"}) {
        SCOPED_TRACE(fault);
        Start(p);
        Dev(std::string("fault 28 ") + fault + " after=2 count=1");
        Bytes page(400000);
        const uint32_t start = plat_tick_count();
        EXPECT_EQ(lm::ReadScan(nullptr, page.data(), 400000), 0);
        const uint32_t elapsed = plat_tick_count() - start;
        if (std::string(fault) == "hang") {
            EXPECT_GE(elapsed, 40000u);
            EXPECT_LT(elapsed, 40050u);
        } else {
            EXPECT_LT(elapsed, 50u);
        }
        EXPECT_EQ(ImageReads().size(), 3u);
        EXPECT_EQ(Differences(Bytes(page.begin(), page.begin() + 128000), GreyLines(0, 64, 2000)),
                  0u);
        // The scan stays open, the page is abandoned, StopScan releases.
        EXPECT_EQ(lm::ScanInProgress, 1);
        uint8_t status = 0x55;
        EXPECT_EQ(lm::ReadScan(&status, page.data(), 100), 1);
        EXPECT_EQ(status, 0x55);
        EXPECT_EQ(lm::StopScan(), 1);
        // The next page starts cleanly and is whole.
        ClearLog();
        ASSERT_EQ(lm::StartScan(), 1);
        EXPECT_EQ(Differences(Read(400000, 65535), GreyLines(0, 200, 2000)), 0u);
        EXPECT_EQ(lm::StopScan(), 1);
    }
}

TEST_F(PageTest, ShortTransferFailsTheRead) {
    Use("m2400f");
    Start(Page(kGrey, 8, 200, 10, 1));
    Dev("fault 28 short 1000 count=1");
    Bytes page(2000);
    EXPECT_EQ(lm::ReadScan(nullptr, page.data(), 2000), 0);
    EXPECT_EQ(lm::ScanInProgress, 1);
    EXPECT_EQ(lm::StopScan(), 1);
}

// ---- pages that must not be reported good ------------------------------------------------

int32_t Status() {
    int32_t code = -1;
    lm::GetScannerStatusEx(nullptr, nullptr, nullptr, &code);
    return code;
}

TEST_F(PageTest, NoScanAfterParametersThatFailed) {
    Use("m2400f");
    Dev("calibration status 0");
    const SCANPARAMETER grey = Page(kGrey, 8, 300, 40, 1);
    const SCANPARAMETER colour = Page(kColour, 24, 300, 40);
    SCANPARAMETER refused = colour;
    refused.ScanMode = 9;
    struct Case {
        const char* name;
        const char* fault;  // on the scanner, with a latency of 5 s a command
        const SCANPARAMETER& record;
    };
    for (const Case& c : {Case{"SET WINDOW refused", "fault 24 check 05/26/00", colour},
                          Case{"never ready", "fault 00 check 02/04/00", colour},
                          Case{"record refused", nullptr, refused}}) {
        SCOPED_TRACE(c.name);
        // A grey page: the scanner holds its window.
        Start(grey);
        EXPECT_EQ(Differences(Read(12000, 12000), GreyLines(0, 40, 300)), 0u);
        EXPECT_EQ(lm::StopScan(), 1);

        if (c.fault) {
            Sim("latency 5000");
            Dev(c.fault);
        }
        SCANPARAMETER asked = c.record;
        EXPECT_EQ(lm::SetScanParameter(&asked), 0);
        Sim("latency 1");
        Dev("fault clear");
        // No scan on the grey window in the colour page's geometry, however
        // often it is asked for.
        ClearLog();
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_EQ(lm::StartScan(), 0);
            EXPECT_EQ(lm::ScanInProgress, 0);
            EXPECT_EQ(Status(), ERR_PARAMETERS_REFUSED);
        }
        EXPECT_TRUE(Sent().empty());
        // Parameters the scanner takes end the refusal.
        Start(colour);
        EXPECT_EQ(Differences(Read(36000, 36000), ColourLines(40, 300)), 0u);
        EXPECT_EQ(lm::StopScan(), 1);
    }
}

TEST_F(PageTest, UnitAttentionOnScanSendsScanOnceMore) {
    Use("m2400f");
    Dev("calibration status 0");
    const SCANPARAMETER p = Page(kGrey, 8, 2000, 200, 1);  // blocks of 32 lines
    Start(p);
    Read(200000, 65535);  // 128 of the 200 lines taken from the scanner
    EXPECT_EQ(lm::StopScan(), 1);

    // The first SCAN after the cancelled page meets a unit attention: the
    // scanner did not start a page, the second SCAN does.
    Dev("fault 1b check 06/29/00 count=1");
    ClearLog();
    ASSERT_EQ(lm::StartScan(), 1);
    EXPECT_EQ(SentWith("1b").size(), 2u);
    EXPECT_EQ(lm::ErrorRecord.SenseKey, 0);
    EXPECT_EQ(Differences(Read(400000, 65535), GreyLines(0, 200, 2000)), 0u);
    EXPECT_EQ(lm::StopScan(), 1);

    // The second answer decides: a second unit attention or another refusal
    // fails the start.
    struct Case {
        const char* second;
        uint8_t key;
    };
    for (const Case& c : {Case{"check 06/29/00", 6}, Case{"check 02/3a/00", 2}, Case{"busy", 6}}) {
        SCOPED_TRACE(c.second);
        Dev("fault 1b check 06/29/00 count=1");
        Dev(std::string("fault 1b ") + c.second + " count=1 after=1");
        ClearLog();
        EXPECT_EQ(lm::StartScan(), 0);
        EXPECT_EQ(lm::ScanInProgress, 0);
        EXPECT_EQ(SentWith("1b").size(), 2u);
        EXPECT_EQ(lm::ErrorRecord.SenseKey, c.key);
        Dev("fault clear");
    }
}

TEST_F(PageTest, NewParametersWhileAPageIsReadAreRefused) {
    Use("m3600f");  // colour lines realigned in the line ring
    Dev("calibration status 0");
    SCANPARAMETER p = Page(kColour, 24, 200, 150);
    p.Top = 500;
    const Bytes expected = ColourLines(150, 200, [](uint32_t y) { return 500 + y; });
    Start(p);
    Bytes page = Read(600 * 140, 1000);
    // The same record again, in the middle of the page.
    ClearLog();
    EXPECT_EQ(lm::SetScanParameter(&p), 0);
    EXPECT_EQ(Status(), ERR_SCANNING);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(lm::ScanInProgress, 1);
    const Bytes rest = Read(600 * 10, 1000);
    page.insert(page.end(), rest.begin(), rest.end());
    EXPECT_EQ(Differences(page, expected), 0u);
    EXPECT_EQ(lm::StopScan(), 1);
    // Like every failed parameter set, it must be followed by one that
    // succeeds before the next page.
    EXPECT_EQ(lm::StartScan(), 0);
    EXPECT_EQ(Status(), ERR_PARAMETERS_REFUSED);
    Start(p);
    EXPECT_EQ(Differences(Read(600 * 150, 7000), expected), 0u);
    EXPECT_EQ(lm::StopScan(), 1);
}

// ---- calibration -------------------------------------------------------------------

TEST_F(PageTest, CalibrationWhenDue) {
    Use("m3600f");  // CalibrationStatus 2, two-byte samples, 12 lines
    struct Case {
        const char* name;
        const char* status;
        uint16_t ext;
        size_t rowReads;
    };
    for (const Case& c : {Case{"suggested", "2", 0, 12}, Case{"suggested, skipped", "2", 0x4000, 0},
                          Case{"required", "1", 0x4000, 12}, Case{"not due", "0", 0, 0}}) {
        SCOPED_TRACE(c.name);
        Dev(std::string("calibration status ") + c.status);
        SCANPARAMETER p = Page(kGrey, 8, 300, 20, 1);
        p.ExtScanParam = c.ext;
        Start(p);
        EXPECT_EQ(SentWith("280060").size(), 1u);
        const auto rows = SentWith("280061");
        EXPECT_EQ(rows.size(), c.rowReads);
        // 300 pixels at 300 dpi are 600 sensor pixels of 2 bytes.
        if (!rows.empty()) {
            EXPECT_EQ(rows[0].len, 1200u);
        }
        const auto gains = SentWith("2a0082");
        ASSERT_EQ(gains.size(), c.rowReads ? 1u : 0u);
        if (!gains.empty()) {
            EXPECT_EQ(gains[0].cdb, "2a00820000110004b000");
        }
        EXPECT_EQ(SentWith("1b").size(), 1u);
        EXPECT_EQ(lm::StopScan(), 1);
    }
}

TEST_F(PageTest, CalibrationMakesARippledSensorFlat) {
    Use("m3600f,ripple");
    // A white band of the chart (rows 500-549), grey and colour, once
    // uncalibrated (status 2, skipped) and once calibrated.
    for (const uint8_t mode : {kGrey, kColour}) {
        for (const bool calibrate : {false, true}) {
            SCOPED_TRACE(std::to_string(mode) + (calibrate ? " calibrated" : " uncalibrated"));
            SCANPARAMETER p = Page(mode, mode == kGrey ? 8 : 24, 600, 30, mode == kGrey ? 2 : 0);
            p.Top = 510;
            p.Left = 8;  // inside the black frame
            p.ExtScanParam = calibrate ? 0 : 0x4000;
            Start(p);
            const Bytes page = Read(lm::LineBytes * 30, 60000);
            size_t notWhite = 0;
            for (uint8_t b : page) notWhite += b != 255;
            if (calibrate) {
                EXPECT_EQ(notWhite, 0u);
            } else {
                EXPECT_GT(notWhite, page.size() / 4);  // the ripple shows
            }
            EXPECT_EQ(lm::StopScan(), 1);
        }
    }
}

TEST_F(PageTest, HostileCalibrationBlocks) {
    Use("m3600f");
    struct Case {
        const char* control;
        int32_t started;
        size_t rowReads;
    };
    for (const Case& c :
         {Case{"calibration pixels 65535", 0, 0}, Case{"calibration lines 0", 0, 0},
          Case{"calibration lines 1", 1, 1}, Case{"calibration lines 255", 1, 255}}) {
        SCOPED_TRACE(c.control);
        Dev("calibration default");
        Dev(c.control);
        SCANPARAMETER p = Page(kGrey, 8, 100, 10, 1);
        ASSERT_EQ(lm::SetScanParameter(&p), 1);
        ClearLog();
        EXPECT_EQ(lm::StartScan(), c.started);
        EXPECT_EQ(lm::ScanInProgress, static_cast<uint8_t>(c.started));
        EXPECT_EQ(SentWith("280061").size(), c.rowReads);
        EXPECT_EQ(SentWith("1b").size(), c.rowReads ? 1u : 0u);
        EXPECT_EQ(SentWith("2a0082").size(), c.rowReads ? 1u : 0u);
        if (c.started) {
            EXPECT_EQ(Differences(Read(1000, 1000), GreyLines(0, 10, 100)), 0u);
        }
        lm::StopScan();
    }
}

TEST_F(PageTest, CalibrationRefusedBySendFailsTheStart) {
    Use("m3600f");
    Dev("calibration status 1");
    SCANPARAMETER p = Page(kGrey, 8, 100, 10, 1);
    ASSERT_EQ(lm::SetScanParameter(&p), 1);
    Dev("fault 2a check 05/1a/00 count=1");
    ClearLog();
    EXPECT_EQ(lm::StartScan(), 0);
    EXPECT_EQ(lm::ScanInProgress, 0);
    EXPECT_TRUE(SentWith("1b").empty());
    EXPECT_EQ(lm::ErrorRecord.SenseKey, 5);
    // Memory short for the calibration buffers: no SCAN, ERR_NO_MEMORY.
    plat_ctl_fail_allocations(0, 1);
    ClearLog();
    EXPECT_EQ(lm::StartScan(), 0);
    plat_ctl_fail_allocations(0, 0);
    EXPECT_EQ(lm::ErrorRecord.ErrorCode, ERR_NO_MEMORY);
    EXPECT_TRUE(SentWith("1b").empty());
    EXPECT_EQ(lm::StartScan(), 1);
}

// ---- colour line alignment and line drop ---------------------------------------------

TEST_F(PageTest, AlignedColourPage) {
    Use("m3600f");  // line distance code 16 at optical 600: d = 75
    struct Case {
        const char* name;
        uint16_t lines, length;  // LineNum over Length (1/300 inch)
        uint8_t distance;
        uint16_t scanLines;
        std::function<uint32_t(uint32_t)> row;  // document row of output line y
    };
    const Case cases[] = {
        {"300 dpi", 150, 150, 8, 150, [](uint32_t y) { return y; }},
        // 200 dpi is rounded to 225: 112 lines scanned, 100 delivered.
        {"225 dpi with line drop", 100, 150, 6, 112,
         [](uint32_t y) { return (y * 112 / 100) * 300 / 225; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dev("calibration status 0");
        SCANPARAMETER p = Page(kColour, 24, 200, c.lines, 0, c.length);
        p.Top = 500;  // above the colour patches: the lag shows at once
        Start(p);
        EXPECT_EQ(lm::LineDistance, c.distance);
        EXPECT_EQ(lm::ScanLines, c.scanLines);
        const Bytes expected =
            ColourLines(c.lines, 200, [&](uint32_t y) { return 500 * 1u + c.row(y); });
        // Top 500/300 inch: at 225 dpi the window starts at row 500 of the
        // 300 dpi chart as well (sampling from the window's edge).
        EXPECT_EQ(Differences(Read(600u * c.lines, 1000), expected), 0u);
        uint64_t raw = 0;
        for (uint32_t n : ImageReads()) raw += n;
        EXPECT_EQ(raw, (uint64_t{c.scanLines} + c.distance + 1) * 600);
        EXPECT_EQ(lm::StopScan(), 1);
    }
}

// ---- bilevel and four-channel data ---------------------------------------------------

TEST_F(PageTest, LineArtFirstPixelRepairOnAsic3) {
    Use("m3600f");  // ASIC type 3
    Dev("calibration status 0");
    Start(Page(kLineArt, 1, 800, 40, 1));
    EXPECT_EQ(lm::AsicType, 3);
    const Bytes expected = Expected(40, 100, [](uint32_t y, Bytes& out) {
        for (uint32_t x = 0; x < 800; x += 8) {
            uint8_t b = 0;
            for (uint32_t k = 0; k < 8; ++k) {
                if (Chart(x + k, y).r < 128) b |= 0x80 >> k;
            }
            out.push_back(b);
        }
    });
    EXPECT_EQ(Differences(Read(4000, 4000), expected), 0u);
}

TEST_F(PageTest, FourChannelColourAndLineArt) {
    Use("m2400f");
    Dev("calibration status 0");
    // Rows 600 on: the colour patches.
    for (const bool lineArt : {false, true}) {
        SCOPED_TRACE(lineArt ? "line art" : "colour");
        SCANPARAMETER p = lineArt ? Page(kLineArt, 4, 400, 20, 4) : Page(kColour, 32, 300, 20, 4);
        p.Top = 600;
        Start(p);
        Bytes expected;
        if (lineArt) {
            expected = Expected(20, 200, [](uint32_t y, Bytes& out) {
                for (uint32_t x = 0; x < 400; x += 2) {
                    uint8_t b = 0;
                    for (uint32_t k = 0; k < 2; ++k) {
                        const auto px = Chart(x + k, 600 + y);
                        const uint8_t v =
                            static_cast<uint8_t>((px.r < 128) << 3 | (px.g < 128) << 2 |
                                                 (px.b < 128) << 1 | (Luminance(px) < 128));
                        b = static_cast<uint8_t>(b | v << (k == 0 ? 4 : 0));
                    }
                    out.push_back(b);
                }
            });
        } else {
            expected = Expected(20, 1200, [](uint32_t y, Bytes& out) {
                for (uint32_t x = 0; x < 300; ++x) {
                    const auto px = Chart(x, 600 + y);
                    out.insert(out.end(), {px.r, px.g, px.b, Luminance(px)});
                }
            });
        }
        EXPECT_EQ(Differences(Read(static_cast<uint32_t>(expected.size()), 5000), expected), 0u);
        EXPECT_EQ(lm::StopScan(), 1);
    }
}

// ---- host tone tables and the colour matrix --------------------------------------------

TEST_F(PageTest, HostToneTablesAndColourMatrix) {
    Use("m2400f");  // takes no tone tables: the host applies them
    Dev("calibration status 0");
    std::array<uint8_t, 256> invert{};
    for (int i = 0; i < 256; ++i) invert[i] = static_cast<uint8_t>(255 - i);
    ASSERT_EQ(lm::SetGammaTable(invert.data(), 1, 256), 1);
    SCANPARAMETER p = Page(kColour, 24, 100, 10);
    p.Top = 600;
    Start(p);
    const auto host = [](uint32_t t, uint8_t v) { return lm::HostGammaTables[t * 256 + v]; };
    Bytes expected = Expected(10, 300, [&](uint32_t y, Bytes& out) {
        for (uint32_t x = 0; x < 100; ++x) {
            const auto px = Chart(x, 600 + y);
            out.insert(out.end(), {host(1, px.r), host(2, px.g), host(3, px.b)});
        }
    });
    EXPECT_EQ(host(1, 0), 255);
    EXPECT_EQ(Differences(Read(3000, 3000), expected), 0u);
    EXPECT_EQ(lm::StopScan(), 1);

    // A matrix that swaps channels 1 and 2, through the 4096-entry tables.
    COLORMATRIX m{};
    m.Flag = 2;
    m.m12 = 10000;
    m.m21 = 10000;
    m.m33 = 10000;
    lm::SetColorMatrix(&m);
    ASSERT_NE(lm::ActiveColorMatrix.Flag, 0);
    Start(p);
    const auto dev = [](uint32_t t, uint32_t level) {
        return lm::DeviceGammaTables[t * 4096 + level];
    };
    const auto& a = lm::ActiveColorMatrix;
    expected = Expected(10, 300, [&](uint32_t y, Bytes& out) {
        for (uint32_t x = 0; x < 100; ++x) {
            const auto px = Chart(x, 600 + y);
            const auto level = [&](int32_t k1, int32_t k2, int32_t k3) {
                return lm::MatrixLevel(int64_t{k1} * px.r + int64_t{k2} * px.g +
                                       int64_t{k3} * px.b);
            };
            out.insert(out.end(),
                       {dev(1, level(a.m11, a.m12, a.m13)), dev(2, level(a.m21, a.m22, a.m23)),
                        dev(3, level(a.m31, a.m32, a.m33))});
        }
    });
    EXPECT_EQ(Differences(Read(3000, 3000), expected), 0u);
    EXPECT_EQ(lm::StopScan(), 1);
}

// ---- the transparency light -------------------------------------------------------------

TEST_F(PageTest, TransLightSwitchSetsASmallWindow) {
    Use("m3600f");
    ASSERT_NE(lm::ScannerCapability & lm::kCapabilityTransparencyLight, 0u);
    ClearLog();
    EXPECT_EQ(lm::FlatbedTransLightSwitch(1), 1);
    const auto windows = SentWith("24");
    ASSERT_EQ(windows.size(), 1u);
    // Descriptor byte 42 (data byte 50): method 01; byte 49 (data 57) bit 7.
    const std::string& data = windows[0].data;
    EXPECT_EQ(std::stoul(data.substr(2 * 50, 2), nullptr, 16) >> 6, 1u);
    EXPECT_NE(std::stoul(data.substr(2 * 57, 2), nullptr, 16) & 0x80, 0u);
    EXPECT_EQ(lm::LineBytes, 4u);  // 32 pixels of line art
    EXPECT_EQ(lm::ScanInProgress, 0);
}

}  // namespace
