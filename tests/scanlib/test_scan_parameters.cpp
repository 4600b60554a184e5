// Scan parameters: resolutions, colour rounding and the line-drop map, the
// window descriptor, refused records, option blocks, the line ring and the
// ready wait, through the ASPI stand-in and the simulated scanner.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "core/buffers.h"
#include "core/command_set.h"
#include "core/library_exports.h"
#include "core/line_ring.h"
#include "core/state.h"
#include "lmplat/control.h"
#include "lmplat/platform.h"
#include "scan/parameters.h"
#include "scan/scan_state.h"
#include "scan_fixture.h"

namespace {

using namespace scantest;
namespace lm = lmaspi;

// A grey page of 8.5 x 11 inch at 300 dpi.
SCANPARAMETEREX GreyPage() {
    // Width and Length are in 1/300 inch: 8.5 x 300 = 2550 and 11 x 300 = 3300. Pixel and line
    // counts equal to them therefore mean 300 dpi both ways. The braces zero all other fields, so
    // a test changes only what it is about. Highlight, Shadow and the exposures have distinct
    // bytes so that a swapped or misplaced field shows in the descriptor tests.
    SCANPARAMETEREX r{};
    r.Width = 2550;
    r.Length = 3300;
    r.PixelNum = 2550;
    r.LineNum = 3300;
    r.ScanMode = 2;
    r.BitsPerPixel = 8;
    r.Highlight = 0xF0;
    r.Shadow = 0x10;
    r.RExposure = 0x0102;
    r.GExposure = 0x0304;
    r.BExposure = 0x0506;
    return r;
}

// ---- pure computation ---------------------------------------------------------

TEST(ScanParameterMath, ResolutionFromCountAndLength) {
    // The result is count x 300 / length, rounded to nearest: 1000 x 300 / 2550 = 117.6 gives 118,
    // while 300 / 65535 gives 0. The product must not be cut to 16 bits, since 2550 x 300 =
    // 765000.
    const struct {
        uint16_t count, length, dpi;
    } cases[] = {
        {2550, 2550, 300}, {1, 300, 1}, {1000, 2550, 118}, {2550, 8500, 90}, {1, 65535, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lm::ResolutionFor(c.count, c.length), c.dpi) << c.count << "/" << c.length;
    }
}

TEST(ScanParameterMath, ColourRoundingAndLineDistance) {
    // Line distance code 16 at 600 dpi optical: the step d is 75.
    const struct {
        // The SCOPED_TRACE in the loop prints this text with a failure, as the numbers alone do
        // not tell which rule a case covers.
        const char* name;
        uint16_t lines, length;
        uint32_t featureFlags;
        // Worked through for 100 dpi: 1100 x 300 / 3300 = 100, the next multiple of 75 is 150, and
        // 3300 x 150 / 300 gives 1650 scan lines. A map is expected exactly when scanLines differs
        // from the request. 1649 lines compute to 149.9, so 150 dpi, and one of 1650 lines must
        // go. With length 3301 the 1650.5 lines are cut to 1650, which is what was asked for.
        uint16_t yRes, scanLines, windowLines;
        bool drop;
        // Follows the final resolution as 150 x 16 / 600 = 4 and 300 x 16 / 600 = 8, and stays 0
        // without the alignment feature. The window must then hold more than the scan lines plus
        // this distance: 1650 + 4 = 1654 fits in 1664.
        uint8_t distance;
    } cases[] = {
        {"100 dpi rounds up to 150", 1100, 3300, 0, 150, 1650, 1650, true, 0},
        {"150 dpi stays", 1650, 3300, 0, 150, 1650, 1650, false, 0},
        {"alignment: distance 4, window of 1664 lines", 1650, 3300, lm::kFeatureLineAlignment, 150,
         1650, 1664, false, 4},
        {"one line short: map", 1649, 3300, 0, 150, 1650, 1650, true, 0},
        {"N equal to the request builds no map", 1650, 3301, 0, 150, 1650, 1650, false, 0},
        {"alignment at 300 dpi: distance 8", 3300, 3300, lm::kFeatureLineAlignment, 300, 3300, 3328,
         false, 8},
    };
    lm::ScanDevice device;
    device.lineDistanceCode = 16;
    device.opticalRes = 600;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SCANPARAMETEREX r = GreyPage();
        r.ScanMode = 4;
        r.BitsPerPixel = 24;
        r.LineNum = c.lines;
        r.Length = c.length;
        // The device is shared by all cases and only its flags change, so they must be assigned
        // each time or alignment would carry over from the case before.
        device.featureFlags = c.featureFlags;
        const auto plan = lm::PlanScan(r, device);
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->window.YResolution, c.yRes);
        EXPECT_EQ(plan->scanLines, c.scanLines);
        EXPECT_EQ(plan->requestedLines, c.lines);
        EXPECT_EQ(plan->window.LineNum, c.windowLines);
        EXPECT_EQ(plan->lineDrop, c.drop);
        EXPECT_EQ(plan->lineDistance, c.distance);
        if (c.distance) {
            // The window got longer than the page, so its length has to be recomputed to keep the
            // resolution: 1664 x 300 / 150 = 3328, and also 3328 x 300 / 300 = 3328.
            EXPECT_EQ(plan->windowLength, uint32_t{c.windowLines} * 300 / c.yRes);
        }
    }
}

TEST(ScanParameterMath, NoRoundingWithoutAUsableStep) {
    // Grey modes, code 0, code 1 (d = 0) and no optical resolution: no rounding.
    const struct {
        // Each row breaks one condition of the rounding and keeps the other two, so a missing
        // check shows up as 150 dpi in its own row.
        uint8_t mode, code;
        uint16_t optical;
    } cases[] = {{2, 16, 600}, {4, 0, 600}, {4, 1, 600}, {4, 16, 0}};
    for (const auto& c : cases) {
        SCANPARAMETEREX r = GreyPage();
        r.ScanMode = c.mode;
        r.LineNum = 1100;  // 100 dpi
        lm::ScanDevice device;
        device.lineDistanceCode = c.code;
        device.opticalRes = c.optical;
        // Set on purpose: even with the alignment feature the distance has to stay 0 when there is
        // no usable step.
        device.featureFlags = lm::kFeatureLineAlignment;
        const auto plan = lm::PlanScan(r, device);
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->window.YResolution, 100);
        EXPECT_EQ(plan->scanLines, 1100);
        EXPECT_FALSE(plan->lineDrop);
        EXPECT_EQ(plan->lineDistance, 0);
    }
}

TEST(ScanParameterMath, LineDropMapKeepsEvenlySpreadLines) {
    // The 0xEE fill is neither 0 nor 1, so a map byte left unwritten fails the check in the loop
    // below.
    std::vector<uint8_t> map(1650, 0xEE);
    lm::BuildLineDropMap(map, 1100);
    // Requested line j comes from scanned line floor(j * 1650 / 1100), which is 0, 1, 3, 4, 6, 7
    // and so on: two lines kept, one dropped.
    const std::vector<uint8_t> head{1, 1, 0, 1, 1, 0, 1, 1, 0};
    EXPECT_EQ(std::vector<uint8_t>(map.begin(), map.begin() + 9), head);
    size_t kept = 0;
    for (uint8_t v : map) {
        ASSERT_LE(v, 1);
        kept += v;
    }
    // The kept lines must add up to the requested count exactly, or the caller would get a page
    // with too many or too few lines.
    EXPECT_EQ(kept, 1100u);

    std::vector<uint8_t> odd(7, 0xEE);
    lm::BuildLineDropMap(odd, 3);  // floor(j * 7 / 3): 0, 2, 4
    EXPECT_EQ(odd, (std::vector<uint8_t>{1, 0, 1, 0, 1, 0, 0}));
}

// Refused records: zero area, empty or oversized lines, undefined modes,
// option index without a code, four-channel lines not in groups of 4, a line
// distance the ring cannot hold, four-channel colour that would be realigned.
struct RefusedCase {
    const char* name;
    // Changes a fresh grey page and a default device in place. The same table serves PlanScan
    // directly and SetScanParameter through the bus, so a case added here is checked on both
    // paths.
    std::function<void(SCANPARAMETEREX&, lm::ScanDevice&)> change;
};

// Each case spoils an otherwise valid grey page. 7 pixels of 1 bit are less than a byte and give a
// line of 0 bytes; 21846 pixels of 24 bits give 65538 bytes, just above 65536.
const RefusedCase kRefused[] = {
    {"width 0", [](auto& r, auto&) { r.Width = 0; }},
    {"length 0", [](auto& r, auto&) { r.Length = 0; }},
    {"line of no byte", [](auto& r, auto&) { r.PixelNum = 7, r.BitsPerPixel = 1; }},
    {"line above 64 KiB", [](auto& r, auto&) { r.PixelNum = 21846, r.BitsPerPixel = 24; }},
    {"scan mode 5", [](auto& r, auto&) { r.ScanMode = 5; }},
    {"scan method 3", [](auto& r, auto&) { r.ScanMethod = 3; }},
    {"colour filter 5", [](auto& r, auto&) { r.ColorFilter = 5; }},
    {"option index 8",
     [](auto& r, auto&) {
         // Both bits are needed for the index to count at all; with the option bit alone the
         // record is of the base form and the index is not looked at. Valid indexes end at 7.
         r.ExtScanParam = lm::kExtRecordExtended | lm::kExtOptionCode;
         r.OptionIndex = 8;
     }},
    {"four-channel colour, 3003 bytes",
     [](auto& r, auto&) {
         // 1001 pixels of 3 bytes are 3003 bytes, which leaves 3 over when divided into groups of
         // 4.
         r.ScanMode = 4, r.ColorFilter = 4, r.BitsPerPixel = 24, r.PixelNum = 1001;
         r.Width = 1001;
     }},
    {"line distance 32",
     [](auto& r, auto& d) {
         // 1200 dpi at d = 75: distance 32.
         r.ScanMode = 4, r.BitsPerPixel = 24, r.LineNum = 13200;
         // All three device fields are needed. Without the flag the distance would stay 0, and
         // without code and optical resolution there is no step, so the record would pass.
         d.lineDistanceCode = 16, d.opticalRes = 600, d.featureFlags = lm::kFeatureLineAlignment;
     }},
    {"four-channel colour from a lagging sensor",
     [](auto& r, auto& d) {
         // 1000 pixels give 3000 bytes, which divides by 4, and 300 dpi gives a distance of only
         // 8. The refusal can thus come only from combining four channels with alignment.
         r.ScanMode = 4, r.ColorFilter = 4, r.BitsPerPixel = 24, r.PixelNum = 1000;
         d.lineDistanceCode = 16, d.opticalRes = 600, d.featureFlags = lm::kFeatureLineAlignment;
     }},
};

TEST(ScanParameterMath, RefusedRecords) {
    for (const RefusedCase& c : kRefused) {
        SCOPED_TRACE(c.name);
        SCANPARAMETEREX r = GreyPage();
        lm::ScanDevice device;
        c.change(r, device);
        EXPECT_FALSE(lm::PlanScan(r, device));
    }
    // The limits themselves pass: a 65536-byte line, distance 30, index 7.
    SCANPARAMETEREX r = GreyPage();
    r.PixelNum = 65535, r.BitsPerPixel = 8;
    EXPECT_TRUE(lm::PlanScan(r, {}));
    r = GreyPage();
    r.ExtScanParam = lm::kExtRecordExtended | lm::kExtOptionCode;
    r.OptionIndex = 7;
    EXPECT_TRUE(lm::PlanScan(r, {}));
    r = GreyPage();
    // 1125 is 15 steps of 75, so no rounding interferes. The next step, 1200 dpi, gives 32 and is
    // the refused case in the table, so the two cases enclose the limit.
    r.ScanMode = 4, r.BitsPerPixel = 24, r.LineNum = 12375;  // 1125 dpi: distance 30
    lm::ScanDevice device;
    device.lineDistanceCode = 16, device.opticalRes = 600;
    device.featureFlags = lm::kFeatureLineAlignment;
    const auto plan = lm::PlanScan(r, device);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->lineDistance, 30);
    // Bit 10 of a base-form record is ignored, and with it its index.
    r = GreyPage();
    r.ExtScanParam = lm::kExtOptionCode;
    r.OptionIndex = 200;
    EXPECT_TRUE(lm::PlanScan(r, {}));
}

// ---- window descriptor --------------------------------------------------------

struct DescriptorCase {
    const char* name;
    // Runs after the test has set up the grey page and an extended scanner, so a case may override
    // either of them.
    std::function<void(SCANPARAMETEREX&, lm::ScanDevice&)> change;
    // Only the bytes listed are compared; the others may hold anything. Values wider than a byte
    // are stored high byte first.
    std::vector<std::pair<int, int>> bytes;  // descriptor byte, value (0x1AA: untouched)
};

// Fill value put in the descriptor before the call. A byte that still holds it was not written,
// which matters because the real descriptor is a template that lives on between calls and keeps
// such bytes.
constexpr int kUntouched = 0xAA;

// Lengths go out in 1/1200 inch, four times the record's unit: 2550 x 4 = 10200 = 0x27D8 in bytes
// 16 and 17, 3300 x 4 = 0x3390 in bytes 20 and 21. They take four bytes, as a Top of 0x4001
// becomes 0x10004 and must not lose its carry. Brightness and contrast are shifted by 128, so -128
// gives 0 and 127 gives 255. Bytes 27 and 28 are written only for halftone, where pattern 3
// becomes 2 and pattern 0 stays 0.
const DescriptorCase kDescriptors[] = {
    {"grey page constants",
     [](auto&, auto&) {},
     {{0, 0},           {1, 0},           {2, 0x01},        {3, 0x2C},  {4, 0x01},
      {5, 0x2C},        {14, 0},          {15, 0},          {16, 0x27}, {17, 0xD8},
      {18, 0},          {19, 0},          {20, 0x33},       {21, 0x90}, {25, 2},
      {26, 8},          {27, kUntouched}, {28, kUntouched}, {29, 3},    {30, 0},
      {39, 0},          {40, kUntouched}, {41, kUntouched}, {42, 0x40}, {43, 0xF0},
      {44, 0x10},       {45, 0x09},       {46, 0xF6},       {47, 0x0C}, {48, 0xE4},
      {49, 0},          {50, 0},          {51, 0},          {56, 0},    {57, 0},
      {58, kUntouched}, {61, kUntouched}, {62, 0}}},
    {"area in 1/1200 inch",
     [](auto& r, auto&) { r.Left = 100, r.Top = 0x4001; },
     {{6, 0}, {7, 0}, {8, 0x01}, {9, 0x90}, {10, 0}, {11, 0x01}, {12, 0x00}, {13, 0x04}}},
    {"colour 24 bits",
     [](auto& r, auto&) { r.ScanMode = 4, r.BitsPerPixel = 24, r.PixelNum = 1000; },
     {{25, 5}, {26, 8}, {42, 0x60}, {45, 0x0B}, {46, 0xB8}}},
    {"four-channel line art, 4 bits",
     [](auto& r, auto&) { r.ScanMode = 0, r.ColorFilter = 4, r.BitsPerPixel = 4; },
     {{25, 6}, {26, 1}, {42, 0x68}}},
    {"four-channel halftone",
     [](auto& r, auto&) { r.ScanMode = 1, r.ColorFilter = 4, r.BitsPerPixel = 4; },
     {{25, 7}, {26, 1}, {42, 0x68}}},
    {"four-channel colour",
     [](auto& r, auto&) {
         // Byte 42 holds a channel code in bits 3 to 5 on top of 0x40: filter 2 gives 0x50, filter
         // 3 gives 0x58, plain colour 0x60 and four channels 0x68. Speeds 1 to 5 go in the low
         // bits as speed minus 1, so 5 gives 0x44, while 6 is out of range and gives 0.
         r.ScanMode = 4, r.ColorFilter = 4, r.BitsPerPixel = 24, r.PixelNum = 1000;
     },
     {{25, 8}, {26, 2}, {42, 0x68}}},
    {"16 and 48 bits give 12", [](auto& r, auto&) { r.BitsPerPixel = 16; }, {{26, 12}}},
    {"48 bits colour",
     [](auto& r, auto&) { r.ScanMode = 4, r.BitsPerPixel = 48, r.PixelNum = 1000; },
     {{26, 12}, {45, 0x17}, {46, 0x70}}},
    {"halftone pattern 0",
     [](auto& r, auto&) { r.ScanMode = 1, r.BitsPerPixel = 1, r.HTPatternNo = 0; },
     {{25, 1}, {27, 0}, {28, 0}}},
    {"halftone pattern 3",
     [](auto& r, auto&) { r.ScanMode = 1, r.BitsPerPixel = 1, r.HTPatternNo = 3; },
     {{27, 0}, {28, 2}}},
    {"brightness -128, contrast 0",
     [](auto& r, auto&) { r.Brightness = -128, r.Contrast = 0; },
     {{22, 0}, {23, 0}, {24, 128}}},
    {"brightness 127, contrast -128",
     [](auto& r, auto&) { r.Brightness = 127, r.Contrast = -128; },
     {{22, 255}, {23, 255}, {24, 0}}},
    {"speed 5", [](auto& r, auto&) { r.ScanSpeed = 5; }, {{42, 0x44}}},
    {"speed 1", [](auto& r, auto&) { r.ScanSpeed = 1; }, {{42, 0x40}}},
    {"speed 6", [](auto& r, auto&) { r.ScanSpeed = 6; }, {{42, 0x40}}},
    {"grey, channel 2", [](auto& r, auto&) { r.ColorFilter = 2; }, {{42, 0x50}}},
    {"line art, channel 3",
     [](auto& r, auto&) { r.ScanMode = 0, r.BitsPerPixel = 1, r.ColorFilter = 3; },
     {{25, 0}, {42, 0x58}}},
    {"grey, no channel, capability bit 4",
     [](auto&, auto& d) { d.capability = lm::kCapabilityBit4; },
     {{42, 0x70}}},
    {"grey mode 3, no channel, capability bit 4",
     [](auto& r, auto& d) { r.ScanMode = 3, d.capability = lm::kCapabilityBit4; },
     {{25, 2}, {42, 0x40}}},
    {"feeder", [](auto& r, auto&) { r.ScanMethod = 1; }, {{42, 0xC0}, {49, 0}}},
    {"transparency unit", [](auto& r, auto&) { r.ScanMethod = 2; }, {{42, 0x40}, {49, 0x80}}},
    {"composition bit 7 after the channel code",
     [](auto& r, auto&) {
         // Colour has composition 5, and the extra bit makes it 0x85. The channel code has to be
         // chosen from the plain value 5; if it were looked up after the bit is set, byte 42 would
         // no longer be 0x60.
         r.ScanMode = 4, r.BitsPerPixel = 24, r.PixelNum = 1000;
         r.ExtScanParam = lm::kExtCompositionBit7;
     },
     {{25, 0x85}, {42, 0x60}}},
    {"given resolutions",
     [](auto& r, auto&) {
         // Both bits are needed before the record's own resolutions replace the computed 300 dpi:
         // 400 = 0x0190 and 200 = 0x00C8. The next case drops the extended bit and gets 0x012C
         // again.
         r.ExtScanParam = lm::kExtRecordExtended | lm::kExtGivenResolution;
         r.XResolution = 400, r.YResolution = 200;
     },
     {{2, 0x01}, {3, 0x90}, {4, 0x00}, {5, 0xC8}}},
    {"resolutions of a base record are computed",
     [](auto& r, auto&) {
         r.ExtScanParam = lm::kExtGivenResolution;
         r.XResolution = 400;
     },
     {{2, 0x01}, {3, 0x2C}}},
    {"exposures with capability bit 1",
     [](auto&, auto& d) { d.capability = lm::kCapabilityExposureFields; },
     {{51, 1}, {52, 2}, {53, 3}, {54, 4}, {55, 5}, {56, 6}}},
    {"byte 49 bits 4 and 3",
     [](auto& r, auto& d) {
         // Two capabilities, the speed mode and the calibration bit are set together, so this case
         // proves the sum 0x10 + 0x08 and not which input drives which bit.
         d.capability = lm::kCapabilityBit20 | lm::kCapabilityBit16;
         d.speedMode = 1;
         r.ExtScanParam = lm::kExtSkipSuggestedCalib;
     },
     {{49, 0x18}}},
    {"byte 49 bits 4 and 3 need the extended block",
     [](auto& r, auto& d) {
         d.capability = lm::kCapabilityBit20 | lm::kCapabilityBit16;
         d.speedMode = 1;
         // The only difference from the case before: it takes away DK_EXTENDED, which the test had
         // set. The 0 expected in byte 49 is therefore due to the device kind alone.
         d.deviceKind = lm::DK_SCANNER;
         r.ExtScanParam = lm::kExtSkipSuggestedCalib;
     },
     {{49, 0}}},
    {"window extra",
     [](auto& r, auto&) {
         // Byte 57 gets 0x40 to announce the four bytes copied to 58 to 61. Without the extended
         // bit, as in the next case, neither the mark nor the bytes are written.
         r.ExtScanParam = lm::kExtRecordExtended | lm::kExtWindowExtra;
         const uint8_t extra[4] = {0x11, 0x22, 0x33, 0x44};
         std::memcpy(r.WindowExtra, extra, 4);
     },
     {{57, 0x40}, {58, 0x11}, {59, 0x22}, {60, 0x33}, {61, 0x44}}},
    {"window extra of a base record is ignored",
     [](auto& r, auto&) {
         r.ExtScanParam = lm::kExtWindowExtra;
         r.WindowExtra[0] = 0x11;
     },
     {{57, 0}, {58, kUntouched}}},
};

TEST(WindowDescriptor, BytesByCase) {
    for (const DescriptorCase& c : kDescriptors) {
        SCOPED_TRACE(c.name);
        SCANPARAMETEREX r = GreyPage();
        lm::ScanDevice device;
        // Must come before the case's change, because one case replaces the kind with a plain
        // scanner.
        device.deviceKind = lm::DK_SCANNER | lm::DK_EXTENDED;
        c.change(r, device);
        const auto plan = lm::PlanScan(r, device);
        ASSERT_TRUE(plan);
        std::array<uint8_t, lm::kWindowDescriptorBytes> d;
        // The array starts out uninitialised, so without this fill the checks for untouched bytes
        // would read indeterminate values.
        d.fill(kUntouched);
        lm::FillWindowDescriptor(d, *plan, device);
        for (const auto& [at, value] : c.bytes) EXPECT_EQ(d[at], value) << "byte " << at;
    }
}

TEST(WindowDescriptor, ScanOptionsFromTheRecord) {
    const struct {
        uint16_t ext;
        uint32_t options;
    } cases[] = {
        {0, 0},
        {lm::kExtWideTones, lm::kScanOptionWideTones},
        {lm::kExtSkipSuggestedCalib, lm::kScanOptionSkipSuggestedCalib},
        {lm::kExtWindowExtra, 0},  // base form: bit 7 ignored
        {lm::kExtRecordExtended | lm::kExtWindowExtra, lm::kScanOptionLineArtNotInverted},
        {0xFFFF, lm::kScanOptionWideTones | lm::kScanOptionSkipSuggestedCalib |
                     lm::kScanOptionLineArtNotInverted},
    };
    for (const auto& c : cases) {
        SCANPARAMETEREX r = GreyPage();
        r.ExtScanParam = c.ext;
        // The 0xFFFF row also switches on the option index, which must then be from 0 to 7 or
        // PlanScan would refuse the record.
        r.OptionIndex = 0;
        const auto plan = lm::PlanScan(r, {});
        ASSERT_TRUE(plan) << c.ext;
        EXPECT_EQ(plan->scanOptions, c.options) << c.ext;
        // These two bits are set in the plan's own copy of the record for each row, even where the
        // caller passed 0. The options must therefore be derived from the caller's bits and not
        // from this copy.
        EXPECT_EQ(plan->window.ExtScanParam & 0x9000, 0x9000);
    }
}

// ---- through the bus ----------------------------------------------------------

// A window the scanner refuses costs 60 s of attempts; a long bus latency
// keeps their number small.
class ScanParameterTest : public ScanTest {
protected:
    void SetUp() override {
        ScanTest::SetUp();
        // At 2 s a command, 60 s of attempts come to about 30 commands. The empty description is
        // the plain starting point; a test that needs capabilities, rounding or alignment
        // describes the scanner again.
        Sim("latency 2000");
        Describe({});
    }
    static int32_t Set(SCANPARAMETEREX& r) {
        // The entry point takes the base record type. Whether the extended fields behind it may be
        // used is told by kExtRecordExtended in ExtScanParam, so a test that fills them must set
        // that bit too.
        return lm::SetScanParameter(reinterpret_cast<SCANPARAMETER*>(&r));
    }
    // The descriptor part of the first SET WINDOW that reached the scanner.
    static std::string FirstWindowSent() {
        const auto windows = SentWith("24");
        // An empty string makes the caller's comparison fail cleanly instead of indexing an empty
        // list.
        if (windows.empty()) return {};
        // The logged data is hex text with two characters a byte, hence the factor 2 to step over
        // the window header.
        return windows[0].data.substr(2 * lm::kWindowHeaderBytes);
    }
    static std::string Template() {
        // The stored descriptor in the same hex form as the log, so that what was sent can be
        // compared with what was kept.
        return Hex(lm::CommandTemplates.WindowDescriptor.data(), lm::kWindowExtended);
    }
};

TEST_F(ScanParameterTest, ReadyScannerGetsTheWindowAndTheState) {
    SCANPARAMETEREX r = GreyPage();
    r.ColorFilter = 2;
    // The result is not checked here or in most tests below, as the window may be refused after
    // its attempts. What counts is the commands sent and the state left behind.
    Set(r);
    // TEST UNIT READY, INQUIRY, RESERVE UNIT, SET WINDOW as the first commands.
    EXPECT_EQ(Opcodes().substr(0, 8), "00121624");
    EXPECT_EQ(FirstWindowSent(), Template());
    EXPECT_EQ(lm::CurrentScanMode, 2);
    EXPECT_EQ(lm::CurrentColorFilter, 2);
    // 2550 pixels x 8 bits / 8.
    EXPECT_EQ(lm::LineBytes, 2550u);
    EXPECT_EQ(lm::RequestedLines, 3300);
    EXPECT_EQ(lm::ScanLines, 3300);
    EXPECT_EQ(lm::LineDropActive, 0u);
    EXPECT_EQ(lm::LineDistance, 0);
    EXPECT_EQ(lm::ErrorRecord.ErrorCode, 0);
}

TEST_F(ScanParameterTest, WaitsUntilTheScannerIsReady) {
    Fault("00 notready 3");
    SCANPARAMETEREX r = GreyPage();
    Set(r);
    // Three TEST UNIT READY fail and the fourth passes, so four 00 come before 12, 16 and 24.
    EXPECT_EQ(Opcodes().substr(0, 14), "00000000121624");
}

TEST_F(ScanParameterTest, NeverReadyGivesUpAfterSixtySeconds) {
    // Every refused TEST UNIT READY takes 20 ms of bus time plus the tick the
    // loop waits: about 2900 attempts in the 60 s.
    Sim("latency 20");
    // Given without a count, unlike the fault in the test above, so that the scanner stays not
    // ready for the whole wait.
    Fault("00 check 02/04/00");
    SCANPARAMETEREX r = GreyPage();
    const uint32_t start = plat_tick_count();
    EXPECT_EQ(Set(r), 0);
    const uint32_t elapsed = plat_tick_count() - start;
    EXPECT_GE(elapsed, lm::kReadyWaitMs);
    // The time can run out during an attempt, so the wait may overshoot by about one attempt of
    // some 21 ms; 100 ms leaves room for that.
    EXPECT_LT(elapsed, lm::kReadyWaitMs + 100);
    EXPECT_TRUE(SentWith("24").empty());
    // The sense data of the refused command stays readable after giving up, while ErrorCode
    // remains 0. A caller has to look at the sense fields to learn why it got 0.
    EXPECT_EQ(lm::ErrorRecord.SenseKey, 2);
    EXPECT_EQ(lm::ErrorRecord.SenseASC, 4);
    EXPECT_EQ(lm::ErrorRecord.ErrorCode, 0);
}

TEST_F(ScanParameterTest, ColourRoundingBuildsTheMapInWorkBufferB) {
    Describe({.lineDistanceCode = 16, .opticalRes = 600});
    SCANPARAMETEREX r = GreyPage();
    r.ScanMode = 4, r.BitsPerPixel = 24, r.LineNum = 1100;  // 100 dpi
    Set(r);
    EXPECT_EQ(lm::ScanLines, 1650);
    EXPECT_EQ(lm::RequestedLines, 1100);
    EXPECT_EQ(lm::LineDropActive, 1u);
    const auto map = lm::LineDropMap();
    ASSERT_EQ(map.size(), 1650u);
    EXPECT_EQ(Hex(map.data(), 7), "01010001010001");
    EXPECT_EQ(lm::CommandTemplates.WindowDescriptor[4], 0);  // 150 dpi
    EXPECT_EQ(lm::CommandTemplates.WindowDescriptor[5], 150);

    // The next call without rounding switches the map off.
    r.LineNum = 1650;
    // 1650 lines are 150 dpi, already a multiple of 75. ScanLines is 1650 in both calls, so only
    // LineDropActive tells them apart; left at 1 it would drop lines from a page that needs all of
    // them.
    Set(r);
    EXPECT_EQ(lm::LineDropActive, 0u);
    EXPECT_EQ(lm::ScanLines, 1650);
}

TEST_F(ScanParameterTest, AlignmentAllocatesTheLineRing) {
    Describe(
        {.featureFlags = lm::kFeatureLineAlignment, .lineDistanceCode = 16, .opticalRes = 600});
    SCANPARAMETEREX r = GreyPage();
    r.ScanMode = 4, r.BitsPerPixel = 24, r.PixelNum = 1000, r.LineNum = 1650;
    Set(r);
    EXPECT_EQ(lm::LineDistance, 4);
    EXPECT_TRUE(lm::LineAlignmentActive());
    // Scan lines plus the distance plus one more, times the line of 3000 bytes: 1655 x 3000 =
    // 4965000.
    EXPECT_EQ(lm::RawBytesTotal, (1650u + 4 + 1) * 3000);
    for (uint32_t i = 0; i < lm::kLineRingEntries; ++i) {
        // The ring gets distance + 3 buffers, here 7, and the entries behind them must stay null.
        EXPECT_EQ(lm::LineRing.Entries[i].Buffer != nullptr, i < 4 + 3) << i;
    }
    const auto& d = lm::CommandTemplates.WindowDescriptor;
    EXPECT_EQ(d[47] << 8 | d[48], 1664);
    EXPECT_EQ(d[20] << 8 | d[21], 3328 * 4);  // Length recomputed: 1664 x 300 / 150

    // Out of memory for the ring: 0 before any window, no scan state left.
    ClearLog();
    // The first call succeeded and left its values in the globals, so the zeros expected below
    // show that the failing call clears them. A refused record, in contrast, keeps the earlier
    // state.
    plat_ctl_fail_allocations(0, 1);
    EXPECT_EQ(Set(r), 0);
    // Has to be undone before anything else allocates, or the failure would spread to later steps.
    plat_ctl_fail_allocations(0, 0);
    EXPECT_EQ(Opcodes(), "");
    EXPECT_EQ(lm::LineBytes, 0u);
    EXPECT_EQ(lm::ScanLines, 0);
    EXPECT_EQ(lm::LineDistance, 0);
    EXPECT_EQ(lm::RawBytesTotal, 0u);
}

TEST_F(ScanParameterTest, WindowExtraStaysWhenBit7GoesOff) {
    SCANPARAMETEREX r = GreyPage();
    r.ExtScanParam = lm::kExtRecordExtended | lm::kExtWindowExtra;
    const uint8_t extra[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    std::memcpy(r.WindowExtra, extra, 4);
    Set(r);
    // Ten characters from byte 57 on: the mark 0x40 and the four extra bytes.
    EXPECT_EQ(FirstWindowSent().substr(2 * 57, 10), "40deadbeef");
    EXPECT_EQ(lm::ScanOptions, lm::kScanOptionLineArtNotInverted);
    ClearLog();
    r.ExtScanParam = lm::kExtRecordExtended;
    Set(r);
    // The mark is cleared, but bytes 58 to 61 are not written without the bit, so the template
    // still sends the values of the earlier call.
    EXPECT_EQ(FirstWindowSent().substr(2 * 57, 10), "00deadbeef");
    EXPECT_EQ(lm::ScanOptions, 0u);
}

TEST_F(ScanParameterTest, RefusedRecordSendsNothingAndKeepsTheState) {
    SCANPARAMETEREX good = GreyPage();
    Set(good);
    // A copy and not a reference, so that the comparison in the loop can detect a change to the
    // template.
    const auto descriptor = lm::CommandTemplates.WindowDescriptor;
    for (const RefusedCase& c : kRefused) {
        SCOPED_TRACE(c.name);
        ClearLog();
        SCANPARAMETEREX r = GreyPage();
        lm::ScanDevice device;
        c.change(r, device);
        // SetScanParameter takes no device, so the case's values have to be handed over through
        // the description. These three fields suffice because the refused cases change no others;
        // a new case that changes another one must be added here.
        Describe({.featureFlags = device.featureFlags,
                  .lineDistanceCode = device.lineDistanceCode,
                  .opticalRes = device.opticalRes});
        // An arbitrary mark: a refused record must return before the error record is reset, so 77
        // has to survive the call.
        lm::ErrorRecord.ErrorCode = 77;
        EXPECT_EQ(Set(r), 0);
        EXPECT_EQ(Opcodes(), "");
        EXPECT_EQ(lm::LineBytes, 2550u);
        EXPECT_EQ(lm::ScanLines, 3300);
        EXPECT_EQ(lm::CurrentScanMode, 2);
        EXPECT_EQ(lm::CommandTemplates.WindowDescriptor, descriptor);
        EXPECT_EQ(lm::ErrorRecord.ErrorCode, 77);
    }
    EXPECT_EQ(lm::SetScanParameter(nullptr), 0);
}

TEST_F(ScanParameterTest, OptionBlocksByCapability) {
    const struct {
        const char* name;
        uint32_t capability;
        // A block is sent only if the scanner has the capability, the record has the matching bit
        // and the record is extended. Each row after the first takes away one of these; 83 is the
        // colour matrix and 84 the option byte, in that order.
        uint16_t ext;
        std::vector<std::string> sends;  // SEND data types in order
    } cases[] = {
        {"both",
         lm::kCapabilityMatrixDownload | lm::kCapabilityOptionByte,
         lm::kExtRecordExtended | lm::kExtColorMatrix | lm::kExtOptionCode,
         {"83", "84"}},
        {"matrix only by capability",
         lm::kCapabilityMatrixDownload,
         lm::kExtRecordExtended | lm::kExtColorMatrix | lm::kExtOptionCode,
         {"83"}},
        {"option only by capability",
         lm::kCapabilityOptionByte,
         lm::kExtRecordExtended | lm::kExtColorMatrix | lm::kExtOptionCode,
         {"84"}},
        {"not asked",
         lm::kCapabilityMatrixDownload | lm::kCapabilityOptionByte,
         lm::kExtRecordExtended,
         {}},
        {"base form",
         lm::kCapabilityMatrixDownload | lm::kCapabilityOptionByte,
         lm::kExtColorMatrix | lm::kExtOptionCode,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearLog();
        Describe({.capability = c.capability});
        SCANPARAMETEREX r = GreyPage();
        r.ExtScanParam = c.ext;
        r.OptionIndex = 3;
        // A leading 10000 followed by a 3 x 3 matrix with 10000 on its diagonal.
        const int16_t identity[10] = {10000, 10000, 0, 0, 0, 10000, 0, 0, 0, 10000};
        std::memcpy(r.ColorMatrix, identity, sizeof identity);
        Set(r);
        std::vector<std::string> sends;
        std::string option;
        for (const auto& s : SentWith("2a")) {
            // Characters 4 and 5 of the hex text are byte 2 of the command, the data type code of
            // SEND.
            sends.push_back(s.cdb.substr(4, 2));
            if (s.cdb.substr(4, 2) == "84") option = s.cdb + " " + s.data;
        }
        EXPECT_EQ(sends, c.sends);
        if (!option.empty()) {
            // The length field in command bytes 6 to 8 is 1, matching the single data byte.
            EXPECT_EQ(option, "2a008400000000000100 ab");
        }
        if (!c.sends.empty()) {  // the blocks go before the ready wait
            EXPECT_EQ(Opcodes().substr(0, 2), "2a");
        }
    }
}

// ---- scanners described by the ability queries --------------------------------

TEST_F(ScanParameterTest, DescribedScannerRoundsAndAligns) {
    // Line distance code 16 at 600 dpi optical: d = 75, with line alignment.
    UseScanner("m3600f");
    Sim("latency 2000");
    // The expected numbers below hold only for these values, so the test stops here if the model
    // is described differently.
    ASSERT_EQ(lm::LineDistanceCode, 16);
    ASSERT_EQ(lm::DeviceOpticalRes, 600);
    ASSERT_TRUE(lm::FeatureFlags & lm::kFeatureLineAlignment);
    SCANPARAMETEREX r = GreyPage();
    // Only the line direction is rounded: 1275 x 300 / 2550 = 150 dpi across stays, while 100 dpi
    // down becomes 150. A line has 1275 x 3 = 3825 bytes.
    r.ScanMode = 4, r.BitsPerPixel = 24, r.PixelNum = 1275, r.LineNum = 1100;  // 150 x 100 dpi
    Set(r);
    EXPECT_EQ(lm::ScanLines, 1650);
    EXPECT_EQ(lm::LineDropActive, 1u);
    EXPECT_EQ(Hex(lm::LineDropMap().data(), 6), "010100010100");
    EXPECT_EQ(lm::LineDistance, 4);
    EXPECT_EQ(lm::RawBytesTotal, (1650u + 4 + 1) * 3825);
    const std::string window = FirstWindowSent();
    // Checked with ASSERT because substr throws if its start lies beyond the end, as it would when
    // no window was sent.
    ASSERT_EQ(window.size(), 2u * lm::kWindowExtended);
    EXPECT_EQ(window.substr(2 * 2, 8), "00960096");  // 150 x 150 dpi
    EXPECT_EQ(window.substr(2 * 47, 4), "0680");     // 1664 lines
}

TEST_F(ScanParameterTest, DescribedScannersTakeTheirOptionBlocks) {
    const struct {
        const char* model;
        std::vector<std::string> sends;
    } cases[] = {{"m2400f", {"84"}}, {"m3600", {"83"}}, {"m1200", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        UseScanner(c.model);
        Sim("latency 2000");
        SCANPARAMETEREX r = GreyPage();
        // Both blocks are asked for with each model, so the differences in what is sent come from
        // the capabilities each one reports.
        r.ExtScanParam = lm::kExtRecordExtended | lm::kExtColorMatrix | lm::kExtOptionCode;
        r.OptionIndex = 1;
        const int16_t identity[10] = {10000, 10000, 0, 0, 0, 10000, 0, 0, 0, 10000};
        std::memcpy(r.ColorMatrix, identity, sizeof identity);
        Set(r);
        std::vector<std::string> sends;
        for (const auto& s : SentWith("2a")) sends.push_back(s.cdb.substr(4, 2));
        EXPECT_EQ(sends, c.sends);
    }
}

}  // namespace
