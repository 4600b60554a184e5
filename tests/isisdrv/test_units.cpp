// The driver's pure rules with its sources linked in: the tone curve, the
// status codes as ISIS error numbers (and the public header's numbers as a C
// host sees them), the offered paper list, the area steps and maxima, and
// CheckErrorMessage's choice of status entry point.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "isis_errors_c.h"
#include "lumedra.h"

namespace {

using Table = std::array<uint8_t, 256>;

Table Gamma(int32_t brightness, int32_t contrast, int32_t invert) {
    Table t{};
    BuildGammaTable(t.data(), brightness, contrast, invert);
    return t;
}

// One tone-curve case: entries that must hold.
struct GammaCase {
    const char* name;
    int32_t brightness, contrast, invert;
    std::vector<std::pair<int, int>> entries;  // input, output
};

class ToneCurve : public ::testing::TestWithParam<GammaCase> {};

TEST_P(ToneCurve, Entries) {
    const GammaCase& c = GetParam();
    const Table t = Gamma(c.brightness, c.contrast, c.invert);
    for (const auto& [in, out] : c.entries) EXPECT_EQ(t[in], out) << "input " << in;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToneCurve,
    ::testing::Values(
        GammaCase{"identity", 128, 128, 0, {{0, 0}, {1, 1}, {127, 127}, {200, 200}, {255, 255}}},
        GammaCase{"inverted", 128, 128, 1, {{0, 255}, {1, 254}, {128, 127}, {255, 0}}},
        GammaCase{"brighter", 160, 128, 0, {{0, 32}, {1, 33}, {222, 254}, {223, 255}, {255, 255}}},
        GammaCase{
            "brighter_inverted", 160, 128, 1, {{0, 223}, {100, 123}, {222, 1}, {223, 0}, {255, 0}}},
        GammaCase{"contrast_200",
                  128,
                  200,
                  0,
                  {{0, 0}, {71, 0}, {72, 0}, {126, 124}, {182, 252}, {183, 255}, {255, 255}}},
        GammaCase{"contrast_255", 128, 255, 0, {{0, 0}, {127, 0}, {128, 255}, {255, 255}}},
        GammaCase{"contrast_64", 128, 64, 0, {{0, 64}, {128, 127}, {255, 191}}},
        GammaCase{"contrast_64_brightness_96", 96, 64, 0, {{0, 32}, {255, 159}}},
        GammaCase{"contrast_1", 128, 1, 0, {{0, 127}, {128, 127}, {254, 127}, {255, 128}}},
        // Outside 0..255: taken as the nearest end, never out of the table.
        GammaCase{"contrast_above_range", 128, 100000, 0, {{0, 0}, {127, 0}, {128, 255}}},
        GammaCase{"brightness_below_range", -500, 128, 0, {{0, 0}, {128, 0}, {255, 127}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Contrast 0 never reaches the curve (the page start takes it as 128); from
// 1 up every curve keeps the order of the levels.
TEST(ToneCurveShape, EveryCurveIsMonotonic) {
    for (int32_t b : {0, 64, 128, 200, 255}) {
        for (int32_t k : {1, 2, 64, 127, 128, 192, 254, 255}) {
            const Table up = Gamma(b, k, 0);
            const Table down = Gamma(b, k, 1);
            for (int i = 1; i < 256; ++i) {
                ASSERT_GE(up[i], up[i - 1]) << b << " " << k << " " << i;
                ASSERT_LE(down[i], down[i - 1]) << b << " " << k << " " << i;
            }
        }
    }
}

TEST(StatusCodes, MapToIsisErrorNumbers) {
    const std::pair<int32_t, int32_t> table[] = {
        {1, -4432},   {3, -4432},   {103, -4426}, {104, -4429}, {108, -4430}, {124, -4560},
        {125, -4560}, {127, -4500}, {128, -4553}, {129, -4553}, {130, -4553}, {131, -4410},
        {132, -4400}, {164, -4901}, {0, -4405},   {2, -4405},   {105, -4405}, {162, -4405},
        {255, -4405}, {300, -4405}, {-1, -4405}};
    for (const auto& [code, error] : table) EXPECT_EQ(MapStatusCode(code), error) << code;
    // The status high words of the table.
    EXPECT_EQ(static_cast<uint32_t>(PixStatus(MapStatusCode(1), 7)), 0xEEB00007u);
    EXPECT_EQ(static_cast<uint32_t>(PixStatus(MapStatusCode(164), 7)), 0xECDB0007u);
    EXPECT_EQ(static_cast<uint32_t>(PixStatus(MapStatusCode(0), 7)), 0xEECB0007u);
}

// What a host compiles from lumedra/isis_errors.h in C: the numbers the driver
// reports, each under its name. A number that changed would break hosts.
TEST(StatusCodes, PublicHeaderGivesHostsTheNumbers) {
    const std::pair<std::string, int> expected[] = {
        {"LM_ERR_LIBRARY", -4428},           {"LM_ERR_DRIVER_INIT", -4900},
        {"LM_ERR_NO_SCANNER", -4405},        {"LM_ERR_ABILITY", -4431},
        {"LM_ERR_NO_PAPER", -4401},          {"LM_ERR_PARAMETERS", -4501},
        {"LM_ERR_NO_DATA", -4522},           {"LM_ERR_FEEDER_STATUS", -4426},
        {"LM_ERR_WAIT_RETRY", -4901},        {"LM_ERR_STATUS_1_3", -4432},
        {"LM_ERR_FEEDER_COVER", -4429},      {"LM_ERR_FEEDER_FAULT", -4430},
        {"LM_ERR_NO_ASPI", -4560},           {"LM_ERR_NO_MEMORY", -4500},
        {"LM_ERR_SCANNER_NOT_FOUND", -4553}, {"LM_ERR_STATUS_131", -4410},
        {"LM_ERR_STATUS_132", -4400}};
    ASSERT_EQ(lumedra_c_error_count, static_cast<int>(std::size(expected)));
    for (int i = 0; i < lumedra_c_error_count; ++i) {
        EXPECT_EQ(lumedra_c_errors[i].name, expected[i].first) << i;
        EXPECT_EQ(lumedra_c_errors[i].value, expected[i].second) << lumedra_c_errors[i].name;
    }
    // Every number the status mapping gives has a name there.
    for (int32_t code = -1; code <= 300; ++code) {
        const int32_t error = MapStatusCode(code);
        bool named = false;
        for (const auto& [name, value] : expected) named = named || value == error;
        EXPECT_TRUE(named) << "code " << code << " gives " << error;
    }
}

// CheckErrorMessage with stand-ins of the library's two status entry points.
int32_t g_codeEx = 0;
uint8_t g_codeByte = 0;
int g_exCalls = 0, g_byteCalls = 0;

int32_t WINAPI StatusEx(uint8_t*, uint8_t*, uint8_t*, int32_t* code) {
    ++g_exCalls;
    *code = g_codeEx;
    return 1;
}
int32_t WINAPI StatusByte(uint8_t*, uint8_t*, uint8_t*, uint8_t* code) {
    ++g_byteCalls;
    *code = g_codeByte;
    return 1;
}

class CheckError : public ::testing::Test {
protected:
    void TearDown() override {
        lpfnGetScannerStatusEx = nullptr;
        lpfnGetScannerStatus = nullptr;
        nFunction = 0;
    }
};

TEST_F(CheckError, PrefersTheExtendedStatusAndClearsTheFlags) {
    lpfnGetScannerStatusEx = StatusEx;
    lpfnGetScannerStatus = StatusByte;
    g_codeEx = 104;
    g_codeByte = 129;
    g_exCalls = g_byteCalls = 0;
    nFunction = FN_INVERT | FN_COLOUR | FN_BATCH_CONTINUES | FN_FEEDER_LOADED;
    EXPECT_EQ(CheckErrorMessage(), -4429);
    EXPECT_EQ(nFunction, 0u);
    EXPECT_EQ(g_exCalls, 1);
    EXPECT_EQ(g_byteCalls, 0);
    // A code above a byte from the extended status.
    g_codeEx = 164 + 256;
    EXPECT_EQ(CheckErrorMessage(), -4405);
}

TEST_F(CheckError, FallsBackToTheStatusByte) {
    lpfnGetScannerStatus = StatusByte;
    g_codeByte = 164;
    nFunction = FN_BATCH_CONTINUES;
    EXPECT_EQ(CheckErrorMessage(), -4901);
    EXPECT_EQ(nFunction, 0u);
    g_codeByte = 0;
    EXPECT_EQ(CheckErrorMessage(), -4405);
}

TEST_F(CheckError, WithoutAnyStatusEntryPoint) {
    nFunction = FN_FEEDER_LOADED;
    EXPECT_EQ(CheckErrorMessage(), -4405);
    EXPECT_EQ(nFunction, 0u);
}

// The offered list: rows that fit into row 9, in table order, row 9 last.
TEST(OfferedList, FromTheScannersMaximum) {
    struct Case {
        int32_t width, length;
        std::vector<int> rows;
    };
    const Case cases[] = {
        {2552, 4200, {0, 1, 3, 4, 5, 6, 7, 8, 9}},
        {2552, 3510, {0, 3, 4, 5, 6, 7, 8, 9}},
        {2552, 5100, {0, 1, 3, 4, 5, 6, 7, 8, 9}},
        {3508, 4960, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {1200, 1800, {6, 7, 8, 9}},
        {0, 0, {9}},
    };
    for (const Case& c : cases) {
        PaperSize table[kPaperRows];
        std::memcpy(table, PaperSizes, sizeof table);
        table[kMaximumRow].iMaxWidth = c.width;
        table[kMaximumRow].iMaxLength = c.length;
        int rows[kPaperRows] = {};
        const int n = BuildOfferedList(table, rows);
        EXPECT_EQ(std::vector<int>(rows, rows + n), c.rows) << c.width << " x " << c.length;
    }
    EXPECT_EQ(BuildOfferedList(nullptr, nullptr), 0);
}

// Steps and maxima for the zone handling, against the chosen paper.
class ZoneChoices : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = ScannerAbilityEx;
        savedPattern_ = ScanParam.HTPatternNo;
        ScannerAbilityEx = SCANNERABILITYEX{};
        ScannerAbilityEx.HalftoneNum = 5;
        // Letter offered first and chosen.
        OfferedRows[0] = 0;
        OfferedCount = 1;
        iPageSize = 0;
    }
    void TearDown() override {
        ScannerAbilityEx = saved_;
        ScanParam.HTPatternNo = savedPattern_;
        OfferedCount = 0;
        iPageSize = 0;
    }
    std::array<int32_t, 4> Get(int32_t samples, int32_t bits, int32_t xres, int32_t yres) {
        std::array<int32_t, 4> out{};
        EXPECT_EQ(PixZoneGetChoices(samples, bits, xres, yres, &out[0], &out[1], &out[2], &out[3]),
                  0);
        return out;
    }
    SCANNERABILITYEX saved_{};
    uint8_t savedPattern_ = 0;
};

TEST_F(ZoneChoices, BoundPerImageType) {
    ScannerAbilityEx.ColorPixelBound = 16;
    ScannerAbilityEx.GrayPixelBound = 2;
    ScannerAbilityEx.LineartPixelBound = 32;
    ScannerAbilityEx.HalftonePixelBound = 64;
    ScannerAbilityEx.ErrorDiffusionPixelBound = 128;
    ScanParam.HTPatternNo = 0;
    EXPECT_EQ(Get(3, 8, 300, 300)[0], 16);
    EXPECT_EQ(Get(1, 8, 300, 300)[0], 8);  // bounds of 8 or less give 8
    EXPECT_EQ(Get(1, 4, 300, 300)[0], 8);
    EXPECT_EQ(Get(1, 1, 300, 300)[0], 32);
    ScanParam.HTPatternNo = 5;  // not above HalftoneNum: a pattern
    EXPECT_EQ(Get(1, 1, 300, 300)[0], 64);
    ScanParam.HTPatternNo = 6;  // above: error diffusion
    EXPECT_EQ(Get(1, 1, 300, 300)[0], 128);
    // The Y step is always 8.
    EXPECT_EQ(Get(1, 1, 300, 300)[2], 8);
}

TEST_F(ZoneChoices, MaximaAreWholeSteps) {
    ScanParam.HTPatternNo = 0;
    // Letter at 200 dpi, line art with unknown bounds: 1701 -> 1696, 2200.
    EXPECT_EQ(Get(1, 1, 200, 200), (std::array<int32_t, 4>{8, 1696, 8, 2200}));
    EXPECT_EQ(Get(1, 1, 300, 300), (std::array<int32_t, 4>{8, 2552, 8, 3296}));
    // A bound that is not a power of two stays the step; the maximum is a
    // whole number of steps: 2552 = 212 x 12 + 8 -> 2544.
    ScannerAbilityEx.LineartPixelBound = 12;
    EXPECT_EQ(Get(1, 1, 300, 300)[0], 12);
    EXPECT_EQ(Get(1, 1, 300, 300)[1], 2544);
    // Resolutions of 0 or below give empty maxima, never negative ones.
    EXPECT_EQ(Get(1, 1, 0, -300)[1], 0);
    EXPECT_EQ(Get(1, 1, 0, -300)[3], 0);
    // Null outputs are skipped.
    EXPECT_EQ(PixZoneGetChoices(1, 1, 300, 300, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(ZoneChoices, OutsideTheOfferedListTheMaximumApplies) {
    ScanParam.HTPatternNo = 0;
    iPageSize = 5;  // beyond the one offered entry
    const PaperSize& maximum = PaperSizes[kMaximumRow];
    const auto out = Get(1, 8, 300, 300);
    EXPECT_EQ(out[1], maximum.iMaxWidth - maximum.iMaxWidth % 8);
    EXPECT_EQ(out[3], maximum.iMaxLength - maximum.iMaxLength % 8);
}

}  // namespace
