// Scanner ability: both ability exports for every simulated model (records
// and the library's scanner description), the hostile INQUIRY data, a
// scanner that no longer answers, aliases and an edited model table, and the
// capability rules that depend on class and level.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "core/library_exports.h"
#include "core/state.h"
#include "device/ability.h"
#include "device/model_classification.h"
#include "discovery_fixture.h"
#include "test_env.h"

extern "C" int lm_fuzz_inquiry(const uint8_t* data, size_t size);

namespace {

using namespace scantest;
namespace lm = lmaspi;

constexpr int kKeep = -1;  // LineDistanceCode keeps its earlier value
constexpr uint8_t kEarlierLineDistance = 77;

struct ModelCase {
    const char* model;
    // The description (the same after either export).
    uint32_t capability, driverFunctions, extendedSupport, featureFlags;
    uint8_t asic;
    int lineDistance;
    uint16_t deviceOptical;
    // Fields of both records.
    uint8_t imageType, scanMethod;
    uint16_t flatbedWidth, flatbedLength, feederWidth, feederLength;
    // tagScannerAbility.
    std::string_view shortName, firmware;
    uint16_t optical, maxX, maxY;
    uint8_t halftones, highShadow;
    // tagScannerAbilityEx.
    const char* exModel;
    uint16_t exOptical, greyX, greyY, colourX, colourY;
    uint8_t patterns, diffusion;
    std::array<uint8_t, 8> index;
    std::array<uint8_t, 6> bounds;  // line art, grey, colour, halftone, error diffusion, sixth
    uint8_t channels, bits;
};

using A8 = std::array<uint8_t, 8>;
using B6 = std::array<uint8_t, 6>;
const A8 kIndexA{3, 4, 5, 6, 0, 0, 0, 0};
const A8 kIndexB{1, 0, 3, 4, 1, 0, 3, 0};
const A8 kIndexC{0, 1, 2, 3, 4, 5, 6, 0};
const B6 kCoarse{32, 4, 4, 32, 32, 0};
const B6 kFine{8, 1, 4, 8, 8, 0};
using namespace std::string_view_literals;

// clang-format off
const ModelCase kModels[] = {
    // Without the extended block: class rules.
    {"c700", 0x04210000, 0x42403BF7, 0, 0x103, 1, kKeep, 300, 0xE0, 0x80, 2550, 4200, 2550, 4200,
     "QN C700 ", "1.20", 300, 600, 600, 6, 0,
     "Quillon C700", 300, 600, 600, 600, 600, 5, 1, kIndexA, kCoarse, 0xC0, 0x90},
    {"c710", 0x04210007, 0x43403BF7, 0, 0x109, 1, kKeep, 600, 0xE0, 0x80, 2550, 4200, 2550, 4200,
     "QN C710 ", "3.10", 600, 1200, 1200, 6, 0,
     "Quillon C710", 600, 1200, 1200, 1200, 1200, 5, 1, kIndexA, kCoarse, 0xC0, 0x90},
    {"c900d", 0x04310005, 0x43403BF7, 0, 0x109, 1, kKeep, 600, 0xE0, 0x40, 2550, 4200, 2550, 4200,
     "QN C900 ", "1.60", 300, 300, 600, 6, 0,
     "Quillon C900D", 300, 300, 600, 300, 600, 5, 1, kIndexA, kCoarse, 0xC0, 0x90},
    {"m1100f", 0x056D0000, 0x42403BF7, 0, 0x100, 1, kKeep, 600, 0xE0, 0xA0, 2550, 3510, 2550, 5100,
     "QN M110 ", "1.05", 300, 300, 300, 6, 1,
     "Quillon M1100F", 600, 1200, 1200, 600, 1200, 5, 1, kIndexA, kFine, 0xC0, 0x90},
    {"p180", 0x047D0005, 0x43403BF7, 0, 0x000, 1, kKeep, 300, 0xC0, 0x10, 2550, 4200, 2550, 5100,
     "QN P180 ", "1.00", 240, 240, 240, 7, 1,
     "Quillon P180", 240, 240, 240, 240, 240, 7, 0, kIndexB, kCoarse, 0x80, 0x90},
    {"m1200", 0x046D0000, 0x42403BF7, 0, 0x100, 1, kKeep, 300, 0xE0, 0xA0, 2550, 3510, 2550, 5100,
     "QN M120 ", "1.20", 300, 300, 300, 6, 1,
     "Quillon M1200", 300, 300, 300, 300, 300, 5, 1, kIndexA, kFine, 0xC0, 0x90},
    // With the extended block.
    {"m2400f", 0x046D2000, 0x42403BFF, 0, 0x180, 2, 0, 600, 0xE0, 0xA0, 2550, 3510, 2550, 4200,
     "QN M240 ", "2.10", 600, 600, 1200, 5, 1,
     "Quillon M2400F", 600, 1200, 1200, 600, 1200, 5, 1, {0, 1, 2, 3, 4, 0, 0, 0},
     {8, 1, 4, 8, 8, 4}, 0xC0, 0x90},
    {"m3600", 0x17B1541D, 0xFB703BFF, 0, 0x2000181, 2, 8, 1200, 0xE0, 0xA0, 2550, 4200, 2550, 0xFFFF,
     "QN M360 ", "3.05", 1200, 1200, 2400, 5, 0,
     "Quillon M3600", 1200, 2400, 2400, 1200, 2400, 5, 2, {0, 1, 2, 3, 4, 0, 0, 0},
     {8, 1, 4, 8, 8, 4}, 0xC0, 0x90},
    {"m3600f", 0x15B1501F, 0xFB703BFF, 1, 0x2000381, 3, 16, 600, 0xE0, 0xA0, 2550, 3510, 2550, 4200,
     "QN M360 ", "1.10", 600, 1200, 2400, 5, 0,
     "Quillon M3600F", 600, 2400, 2400, 1200, 2400, 5, 2, {1, 2, 3, 4, 5, 0, 0, 0},
     {8, 2, 4, 8, 8, 16}, 0xC0, 0x98},
    {"m3300", 0x226D03E0, 0x42403BF7, 0, 0x100, 1, 0, 1200, 0xE0, 0x80, 2550, 4200, 0, 0,
     "QN M330 ", "2.00", 1200, 2400, 2400, 4, 1,
     "Quillon M3300", 1200, 2400, 2400, 2400, 2400, 4, 1, {3, 4, 5, 6, 0, 0, 0, 0},
     {32, 2, 8, 32, 16, 8}, 0xC0, 0x90},
    {"m2200d", 0x03A14000, 0xFA403BFF, 0, 0x181, 2, 8, 600, 0xE0, 0x40, 0, 0, 2550, 5100,
     "QN M220 ", "1.30", 600, 600, 600, 3, 0,
     "Quillon M2200D", 600, 600, 600, 600, 600, 3, 1, {1, 2, 3, 0, 0, 0, 0, 0},
     {8, 1, 8, 8, 8, 8}, 0xC0, 0x90},
    // Hostile INQUIRY data. Only 36 bytes: the rest reads as 0.
    {"bad-short", 0x04210000, 0x42403BF7, 0, 0x103, 1, kKeep, 0, 0xE0, 0x80, 2550, 4200, 2550, 4200,
     "QN C700 ", "1.00", 0, 0, 0, 6, 0,
     "Quillon C700", 0, 0, 0, 0, 0, 5, 1, kIndexA, kCoarse, 0xC0, 0x90},
    // Blank and NUL identification: class 0, level 0.
    {"bad-blank", 0x046D0005, 0x43403BF7, 0, 0x100, 1, kKeep, 300, 0xE0, 0x80, 2550, 4200, 2550, 4200,
     "        ", "    ", 300, 600, 600, 7, 1,
     "  ", 300, 600, 600, 600, 600, 7, 0, kIndexC, kCoarse, 0xC0, 0x90},
    {"bad-nul", 0x046D0005, 0x43403BF7, 0, 0x100, 1, kKeep, 300, 0xE0, 0x80, 2550, 4200, 2550, 4200,
     "\0\0\0\0\0\0\0\0"sv, "\0\0\0\0"sv, 300, 600, 600, 7, 1,
     "", 300, 600, 600, 600, 600, 7, 0, kIndexC, kCoarse, 0xC0, 0x90},
    // Nonsense in the extended block: 255 halftones (8 in the Ex record),
    // optical resolution 0, feeder length 0xFFFF with width 0, bounds 0.
    {"bad-ext", 0x006D0405, 0x43403BFF, 0, 0x2000100, 255, 1, 0, 0xE0, 0x1F, 0, 0, 0, 0xFFFF,
     "QN M990 ", "9.99", 0, 1200, 1200, 255, 1,
     "Quillon M9900", 0, 1200, 1200, 1200, 1200, 8, 255, {255, 255, 255, 255, 255, 255, 255, 255},
     {0, 0, 0, 0, 0, 0}, 0, 0},
};
// clang-format on

class AbilityOfModel : public DiscoveryTest, public ::testing::WithParamInterface<ModelCase> {
protected:
    void SetUp() override {
        DiscoveryTest::SetUp();
        OneScanner(GetParam().model);
        ASSERT_EQ(lm::InitializeScanner(), 1);
        lm::LineDistanceCode = kEarlierLineDistance;
    }

    void ExpectDescription(const ModelCase& m) const {
        EXPECT_EQ(lm::ScannerCapability, m.capability);
        EXPECT_EQ(lm::DriverFunctionSupport, m.driverFunctions);
        EXPECT_EQ(lm::ExtendedSupport, m.extendedSupport);
        EXPECT_EQ(lm::FeatureFlags, m.featureFlags);
        EXPECT_EQ(lm::AsicType, m.asic);
        EXPECT_EQ(lm::LineDistanceCode,
                  m.lineDistance == kKeep ? kEarlierLineDistance : m.lineDistance);
        EXPECT_EQ(lm::DeviceOpticalRes, m.deviceOptical);
    }
};

TEST_P(AbilityOfModel, GetScannerAbility) {
    const ModelCase& m = GetParam();
    SCANNERABILITY a;
    std::memset(&a, 0xA5, sizeof a);
    lm::FeatureFlags = 0xFFFFFFFF;
    ASSERT_EQ(lm::GetScannerAbility(&a), 1);
    EXPECT_EQ(std::string_view(a.Model, 8), m.shortName);
    EXPECT_EQ(std::string_view(a.FirmwareVersion, 4), m.firmware);
    EXPECT_EQ(a.OpticalRes, m.optical);
    EXPECT_EQ(a.MaxXRes, m.maxX);
    EXPECT_EQ(a.MaxYRes, m.maxY);
    EXPECT_EQ(a.DataWidth, (m.imageType & 0x20) ? 0x89 : 0x88);
    EXPECT_EQ(a.HasExtendAbility, 1);
    EXPECT_EQ(a.ImageType, m.imageType);
    EXPECT_EQ(a.ScanMethod, m.scanMethod);
    EXPECT_EQ(a.FlatbedMaxWidth, m.flatbedWidth);
    EXPECT_EQ(a.FlatbedMaxLength, m.flatbedLength);
    EXPECT_EQ(a.ADFMaxWidth, m.feederWidth);
    EXPECT_EQ(a.ADFMaxLength, m.feederLength);
    EXPECT_EQ(a.HalftoneNum, m.halftones);
    EXPECT_EQ(a.HighShadow, m.highShadow);
    EXPECT_EQ(a.Invert, m.highShadow);
    // Not written.
    EXPECT_EQ(a.Reserved2, 0xA5);
    for (uint8_t byte : a.Reserved3) EXPECT_EQ(byte, 0xA5);
    ExpectDescription(m);
    EXPECT_EQ(lm::HalftoneCount, m.halftones);
}

TEST_P(AbilityOfModel, GetScannerAbilityEx) {
    const ModelCase& m = GetParam();
    SCANNERABILITYEX a;
    std::memset(&a, 0xA5, sizeof a);
    lm::ErrorRecord.ErrorCode = ERR_NO_SCANNER;
    ASSERT_EQ(lm::GetScannerAbilityEx(&a), 1);
    EXPECT_EQ(lm::ErrorRecord.ErrorCode, 0);
    EXPECT_EQ(std::string(a.Model), m.exModel);
    EXPECT_EQ(std::string_view(a.FirmwareVersion, 4), m.firmware);
    EXPECT_EQ(a.FirmwareVersion[4], '\0');
    EXPECT_STREQ(a.PortType, "SCSI");
    EXPECT_STREQ(a.PortAddress, "2");
    EXPECT_EQ(std::vector<uint8_t>(a.HalftoneIndex, a.HalftoneIndex + 8),
              std::vector<uint8_t>(m.index.begin(), m.index.end()));
    EXPECT_EQ(a.ScannerCapability, m.capability);
    EXPECT_EQ(a.DriverFunctionSupport, m.driverFunctions);
    EXPECT_EQ(a.FlatbedMaxWidth, m.flatbedWidth);
    EXPECT_EQ(a.FlatbedMaxLength, m.flatbedLength);
    EXPECT_EQ(a.ADFMaxWidth, m.feederWidth);
    EXPECT_EQ(a.ADFMaxLength, m.feederLength);
    EXPECT_EQ(a.OpticalRes, m.exOptical);
    EXPECT_EQ(a.MaxGrayXRes, m.greyX);
    EXPECT_EQ(a.MaxGrayYRes, m.greyY);
    EXPECT_EQ(a.MaxColorXRes, m.colourX);
    EXPECT_EQ(a.MaxColorYRes, m.colourY);
    EXPECT_EQ(a.ImageType, m.imageType);
    EXPECT_EQ(a.ScanMethod, m.scanMethod);
    EXPECT_EQ(a.ChannelsPerPixel, m.channels);
    EXPECT_EQ(a.BitsPerChannel, m.bits);
    EXPECT_EQ(a.HalftoneNum, m.patterns);
    EXPECT_EQ(a.ErrorDiffusionNum, m.diffusion);
    EXPECT_EQ((B6{a.LineartPixelBound, a.GrayPixelBound, a.ColorPixelBound, a.HalftonePixelBound,
                  a.ErrorDiffusionPixelBound, a.Reserve[0]}),
              m.bounds);
    // Reserved fields are 0, except Reserve byte 0 and ExtendedSupport in bytes 5-8.
    EXPECT_EQ(a.ReserveA, 0u);
    EXPECT_EQ(a.ReserveB, 0);
    const uint8_t es[4] = {static_cast<uint8_t>(m.extendedSupport), 0, 0, 0};
    for (size_t i = 1; i < sizeof a.Reserve; ++i) {
        EXPECT_EQ(a.Reserve[i], i >= 5 && i <= 8 ? es[i - 5] : 0) << "Reserve " << i;
    }
    ExpectDescription(m);
    EXPECT_EQ(lm::HalftoneCount, m.patterns);
}

INSTANTIATE_TEST_SUITE_P(Models, AbilityOfModel, ::testing::ValuesIn(kModels),
                         [](const auto& info) {
                             std::string name = info.param.model;
                             for (char& c : name) {
                                 if (c == '-') c = '_';
                             }
                             return name;
                         });

// Vendor name, trailing characters of the Ex record and every byte that no
// field covers.
TEST_F(DiscoveryTest, ExRecordTextFields) {
    OneScanner("m3300");
    ASSERT_EQ(lm::InitializeScanner(), 1);
    SCANNERABILITYEX a;
    std::memset(&a, 0xA5, sizeof a);
    ASSERT_EQ(lm::GetScannerAbilityEx(&a), 1);
    EXPECT_EQ(std::string(a.VendorName, sizeof a.VendorName), std::string("LUMEDRA \0\0\0\0", 12));
    EXPECT_EQ(std::string(a.Model, sizeof a.Model), std::string("Quillon M3300").append(7, '\0'));
    EXPECT_EQ(std::string(a.PortType, sizeof a.PortType), std::string("SCSI").append(8, '\0'));
    EXPECT_EQ(std::string(a.PortAddress, sizeof a.PortAddress), std::string("2").append(7, '\0'));
}

TEST_F(DiscoveryTest, AbilityAfterTheScannerStoppedAnswering) {
    OneScanner("m3600f");
    ASSERT_EQ(lm::InitializeScanner(), 1);
    Sim("dev 0 2 fault any gone");
    SCANNERABILITY a{};
    EXPECT_EQ(lm::GetScannerAbility(&a), 1);
    // INQUIRY data all zero, read on the extended path (DeviceKind decides).
    EXPECT_EQ(std::string_view(a.Model, 8), std::string_view("\0\0\0\0\0\0\0\0", 8));
    EXPECT_EQ(a.ImageType, 0x80);
    EXPECT_EQ(a.OpticalRes, 0);
    EXPECT_EQ(a.ScanMethod, 0);
    EXPECT_EQ(a.HalftoneNum, 0);
    EXPECT_EQ(a.HighShadow, 1);
    EXPECT_EQ(lm::AsicType, 0);
    EXPECT_EQ(lm::FeatureFlags, lm::kFeatureFeederStatus);

    SCANNERABILITYEX x{};
    EXPECT_EQ(lm::GetScannerAbilityEx(&x), 1);
    EXPECT_STREQ(x.Model, "");
    EXPECT_STREQ(x.PortType, "SCSI");
    EXPECT_EQ(x.HalftoneNum, 0);

    // Without a selected scanner nothing is sent and the class 0 defaults apply.
    lm::SelectedID = -1;
    lm::DeviceKind[0][2] = 0;
    ClearDeviceLog(0, 2);
    EXPECT_EQ(lm::GetScannerAbility(&a), 1);
    EXPECT_EQ(a.HalftoneNum, 7);
    EXPECT_EQ(a.FlatbedMaxLength, 4200);
    EXPECT_EQ(lm::GetScannerAbilityEx(&x), 1);
    EXPECT_STREQ(x.PortAddress, "-1");
    EXPECT_TRUE(DeviceLog(0, 2).empty());
}

TEST_F(DiscoveryTest, NullRecordStillDescribesTheScanner) {
    OneScanner("m3600");
    ASSERT_EQ(lm::InitializeScanner(), 1);
    EXPECT_EQ(lm::GetScannerAbility(nullptr), 0);
    EXPECT_EQ(lm::ScannerCapability, 0x17B1541Du);
    EXPECT_EQ(lm::HalftoneCount, 5);
    EXPECT_EQ(lm::GetScannerAbilityEx(nullptr), 0);
    EXPECT_EQ(lm::LineDistanceCode, 8);
}

// An alias gives an extended scanner a class with its own resolution rule:
// GetScannerAbilityEx applies it (byte 39 bit 5 is clear), GetScannerAbility
// does not; class 18 also clears FeatureFlags bit 8.
TEST_F(DiscoveryTest, AliasedExtendedScannerWithAClassRule) {
    OneScanner("m3300");
    WriteWindowsFile("lmdrv.ini", "[SCSI]\nQuillon M3300=Quillon P180\n");
    ASSERT_EQ(lm::InitializeScanner(), 1);
    SCANNERABILITY a{};
    ASSERT_EQ(lm::GetScannerAbility(&a), 1);
    EXPECT_EQ(a.MaxXRes, 2400);
    EXPECT_EQ(a.OpticalRes, 1200);
    EXPECT_EQ(a.ScanMethod, 0x80);  // from the extended block, not the class
    EXPECT_EQ(lm::FeatureFlags & lm::kFeatureFeederStatus, 0u);
    SCANNERABILITYEX x{};
    ASSERT_EQ(lm::GetScannerAbilityEx(&x), 1);
    EXPECT_EQ(x.MaxGrayXRes, 240);
    EXPECT_EQ(x.MaxColorYRes, 240);
    EXPECT_EQ(x.OpticalRes, 1200);  // the extended block has the last word
    EXPECT_EQ(lm::DeviceOpticalRes, 1200);
}

// An edited model table gives the class and the family names.
TEST_F(DiscoveryTest, EditedModelTable) {
    OneScanner("m3600f");
    lmtest::write_file(
        lmtest::join(lmtest::join(WindowsFile("ZIVADOR"), "SCANDRV"), "LMMODELS.INI"),
        "[Family]\nPrefix=Quillon M\nCode=XY\n[Models]\nRows=1\nRow1=18:Quillon M3600F\n");
    ASSERT_EQ(lm::InitializeScanner(), 1);
    SCANNERABILITY a{};
    ASSERT_EQ(lm::GetScannerAbility(&a), 1);
    EXPECT_EQ(std::string_view(a.Model, 8), "XY3600F ");
    EXPECT_EQ(lm::FeatureFlags & lm::kFeatureFeederStatus, 0u);  // class 18
}

// FeatureFlags bit 9 (byte 51 bit 1) makes GetScannerAbilityEx load the
// colour matrix of its Model and FirmwareVersion; without it nothing is read.
TEST_F(DiscoveryTest, ColourMatrixIsLoadedForScannersThatAskForIt) {
    WriteWindowsFile("cm3.ini",
                     "[Quillon M3600F]\n1.10=Matrix A\n[Quillon M3600]\n3.05=Matrix A\n"
                     "[Matrix A]\nFlag=1\nm11=9000\n");
    for (const auto& [model, loaded] : {std::pair{"m3600", false}, {"m3600f", true}}) {
        SCOPED_TRACE(model);
        lm::ActiveColorMatrix = {};
        OneScanner(model);
        ASSERT_EQ(lm::InitializeScanner(), 1);
        SCANNERABILITY a{};
        ASSERT_EQ(lm::GetScannerAbility(&a), 1);
        EXPECT_EQ(uint16_t{lm::ActiveColorMatrix.Flag}, 0);  // only the Ex query loads it
        SCANNERABILITYEX x{};
        ASSERT_EQ(lm::GetScannerAbilityEx(&x), 1);
        const uint16_t flag = lm::ActiveColorMatrix.Flag;  // packed fields: read by value
        const int32_t m11 = lm::ActiveColorMatrix.m11;
        EXPECT_EQ(flag, loaded ? 1 : 0);
        EXPECT_EQ(m11, loaded ? 9000 : 0);
    }
}

// ---- the derivation alone ----------------------------------------------------

struct RuleCase {
    int16_t modelClass, level;
    uint8_t byte39;
    bool extended;
    uint8_t byte50;
    uint8_t lineDistance;
    uint32_t capabilityBits;  // of kRuleBits
    uint32_t flagBits;        // of kRuleFlags
};

constexpr uint32_t kRuleBits = 0x1 | 0x2 | 0x4 | (1u << 24);
constexpr uint32_t kRuleFlags = lm::kFeatureLightCycle | lm::kFeatureCalibrationStatus |
                                lm::kFeatureLineAlignment | lm::kFeatureFeederStatus;

TEST(DescribeScanner, ClassAndLevelRules) {
    const uint32_t light = lm::kFeatureLightCycle, calibration = lm::kFeatureCalibrationStatus,
                   feeder = lm::kFeatureFeederStatus, align = lm::kFeatureLineAlignment;
    const RuleCase cases[] = {
        // Rule C0 and capability bit 1 for class 7.
        {7, 149, 0x00, false, 0, 0, 0x0, light | feeder},
        {7, 150, 0x00, false, 0, 0, 0x5, light | feeder},
        {7, 299, 0x80, false, 0, 0, 0x0, light | feeder},
        {7, 300, 0x80, false, 0, 0, 0x7, feeder},
        {9, 100, 0x80, false, 0, 0, 0x0, feeder},
        {9, 100, 0x00, false, 0, 0, 0x5, feeder},
        {7, 100, 0x00, true, 0, 0, 0x0, feeder},  // C0 holds with the block too
        {7, 300, 0x80, true, 0, 0, 0x5, feeder},  // bit 1 only from byte 51 then
        // Class 10 and the light cycle of class 14.
        {10, 0, 0x80, false, 0, 0, 1u << 24, feeder},
        {14, 100, 0x80, false, 0, 0, 0x0, light | feeder},
        {14, 101, 0x90, false, 0, 0, 0x0, calibration | feeder},
        {14, 101, 0x90, true, 0, 0, 0x0, feeder},  // byte 39 bit 4 only without the block
        // Line alignment needs a line distance; class 18 has no feeder status.
        {0, 0, 0x80, true, 0x20, 0, 0x0, feeder},
        {0, 0, 0x80, true, 0x20, 2, 0x0, align | feeder},
        {0, 0, 0x80, false, 0x20, 2, 0x0, feeder},
        {18, 0, 0x80, false, 0, 0, 0x0, 0},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE("class " + std::to_string(c.modelClass) + " level " + std::to_string(c.level) +
                     (c.extended ? " extended" : ""));
        std::array<uint8_t, lm::kInquiryBytes> inquiry{};
        inquiry[39] = c.byte39;
        inquiry[50] = c.byte50;
        inquiry[53] = c.lineDistance;
        const lm::ScannerDescription d =
            lm::DescribeScanner({inquiry, c.extended, c.modelClass, c.level});
        EXPECT_EQ(d.capability & kRuleBits, c.capabilityBits);
        EXPECT_EQ(d.featureFlags & kRuleFlags, c.flagBits);
        EXPECT_EQ((d.driverFunctionSupport >> 24) & 1, d.capability & 1);
        EXPECT_EQ(d.capability & 0x210000, 0x210000u);  // bits 16 and 21 always
    }
}

// The INQUIRY readers' fuzz target over hostile data: 96 bytes, then flags
// (bit 0 extended, bit 1 class and level from the data, bit 2 the built-in
// table), class, level, selected target and a family prefix.
TEST(AbilityFuzz, HostileInquiryData) {
    auto input = [](uint8_t fill, std::initializer_list<std::pair<size_t, uint8_t>> bytes,
                    std::string tail) {
        std::string in(lm::kInquiryBytes, static_cast<char>(fill));
        for (const auto& [at, value] : bytes) in[at] = static_cast<char>(value);
        return in + tail;
    };
    std::vector<std::string> inputs = {
        "",
        std::string(40, '\xff'),
        input(0xFF, {}, std::string(30, '\xff')),
        input(0x00, {}, std::string(30, '\0')),
        // An extended block of nonsense, 255 halftone patterns.
        input(0x00, {{39, 0x05}, {50, 0xFF}, {51, 0xFF}, {52, 0xFF}, {63, 255}, {64, 255}},
              std::string("\x01\x80\xff\xff\x7f\xff\xff\xff\xff\x10", 10) + std::string(1, '\x10') +
                  std::string(16, 'Q')),
        // The product starts with the built-in family prefix; classes and
        // levels at their extremes; the selected target at its extremes.
        input(' ',
              {{16, 'Q'},
               {17, 'u'},
               {18, 'i'},
               {19, 'l'},
               {20, 'l'},
               {21, 'o'},
               {22, 'n'},
               {33, '.'}},
              std::string("\x04\x00\x80\xff\x7f\x00\x00\x00\x80", 9)),
        input('\0', {{39, 0x25}}, std::string("\x02\x16\x00\x2c\x01\xff\xff\xff\x7f", 9)),
        input('\0', {},
              std::string("\x00\xff\xff\x00\x00\x00\x00\x00\x80\x10", 10) + std::string(16, ' ')),
    };
    uint32_t seed = 4242;
    for (int n = 0; n < 100; ++n) {
        std::string noise(96 + static_cast<size_t>(n % 40), '\0');
        for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
        inputs.push_back(noise);
    }
    for (const std::string& in : inputs) {
        EXPECT_EQ(lm_fuzz_inquiry(reinterpret_cast<const uint8_t*>(in.data()), in.size()), 0);
    }
}

}  // namespace
