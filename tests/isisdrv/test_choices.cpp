// The tags and choices the host sees after an open, per scanner model, and
// how they follow the host's changes (samples, bits, halftone, resolution,
// paper size, area position). Expected values come from the scanners'
// INQUIRY data and model classes (rigs/simscanner/README.md) and the driver's
// rules, not from the driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver_fixture.h"

namespace {

using namespace drvtest;

const std::vector<std::string> kOfferedNoA3 = {
    "Letter - 8.5 x 11 in", "Legal - 8.5 x 14 in", "A4 - 210 x 297 mm",
    "A5 - 148 x 210 mm",    "B5 - 182 x 257 mm",   "Card - 4 x 2.5 in",
    "Photo - 4 x 6 in",     "Photo - 3 x 5 in",    "Scanner's Maximum"};

std::string Halftones(int patterns) {
    std::string s = "one of: \"None\"";
    for (int i = 1; i <= patterns; ++i) s += ", \"Pattern " + std::to_string(i) + "\"";
    return s;
}

struct ModelCase {
    const char* name;
    const char* model;    // bus configuration value after "scanner:"
    const char* library;  // "" the build's library, else a fixture library
    bool listFirst;
    const char* samples;     // 277
    const char* bits;        // 258
    std::string halftone;    // 1280
    const char* resolution;  // 282
    int32_t resolutionDefault;
    const char* source;     // 1300, "" not declared
    int32_t tag1283;        // -1 not declared
    const char* modelText;  // 1290
    // Area at the defaults (line art, 300 dpi or the optical resolution, Letter).
    const char* xPosition;  // 286
    const char* width;      // 256
    const char* yPosition;  // 287
    const char* length;     // 257
};

const ModelCase kModels[] = {
    // Colour flatbed with feeder: scan methods 0xA0, optical 600, 5 patterns,
    // line-art bound 8.
    {"m3600f", "m3600f", "", true, "one of: 1, 3", "one of: 1, 4, 8", Halftones(5),
     "60..600 step 5", 300, "one of: 0, 3, 2", 0x50003, "QN M360 ", "0..2544 step 8",
     "8..2552 step 8", "0..3288 step 8", "8..3296 step 8"},
    // Sheet feeder only: 0x40, 3 patterns; the maximum is the feeder's.
    {"m2200d", "m2200d", "", true, "one of: 1, 3", "one of: 1, 4, 8", Halftones(3),
     "60..600 step 5", 300, "one of: 0, 3", 0x50001, "QN M220 ", "0..2544 step 8", "8..2552 step 8",
     "0..3288 step 8", "8..3296 step 8"},
    // Flatbed only (0x80), 2550 x 4200, optical 1200, 4 patterns, line-art
    // bound 32: 2552 becomes 2528.
    {"m3300", "m3300", "", true, "one of: 1, 3", "one of: 1, 4, 8", Halftones(4), "60..1200 step 5",
     300, "one of: 2", 2, "QN M330 ", "0..2496 step 32", "32..2528 step 32", "0..3288 step 8",
     "8..3296 step 8"},
    // The same scanner reporting an A3 flatbed: widths stay 2552, no A3.
    {"m3300_a3", "m3300,flatbed=3508x4960", "", true, "one of: 1, 3", "one of: 1, 4, 8",
     Halftones(4), "60..1200 step 5", 300, "one of: 2", 2, "QN M330 ", "0..2496 step 32",
     "32..2528 step 32", "0..3288 step 8", "8..3296 step 8"},
    // Without the extended record: port type "None" (no device listing
    // needed), class 7: colour flatbed, 5 + 1 halftones, optical 300, the
    // pixel bounds unknown (0): steps of 8.
    {"c700_basic", "c700", "lmaspi_basic", false, "one of: 1, 3", "one of: 1, 4, 8", Halftones(6),
     "60..300 step 5", 300, "one of: 2", 2, "QN C700 ", "0..2544 step 8", "8..2552 step 8",
     "0..3288 step 8", "8..3296 step 8"},
    // Grey flatbed of class 18: scan method 0x10 (no paper source), all
    // resolutions 240, seven patterns; the area at 240 dpi.
    {"p180_basic", "p180", "lmaspi_basic", false, "one of: 1", "one of: 1, 8", Halftones(7),
     "60..240 step 5", 240, "", -1, "QN P180 ", "0..2032 step 8", "8..2040 step 8",
     "0..2632 step 8", "8..2640 step 8"},
};

class ModelChoices : public DriverTest, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(ModelChoices, AfterOpen) {
    const ModelCase& c = GetParam();
    if (*c.library) UseLibraryFixture(c.library);
    ASSERT_EQ(Open(c.model, c.listFirst), 0);

    EXPECT_EQ(ChoicesOf(PIX_TAG_SAMPLES_PER_PIXEL).Describe(), c.samples);
    EXPECT_EQ(Number(PIX_TAG_SAMPLES_PER_PIXEL), 1);
    EXPECT_EQ(ChoicesOf(PIX_TAG_BITS_PER_SAMPLE).Describe(), c.bits);
    EXPECT_EQ(Number(PIX_TAG_BITS_PER_SAMPLE), 1);
    EXPECT_EQ(Drv().Dependents(PIX_TAG_BITS_PER_SAMPLE),
              (std::vector<uint16_t>{PIX_TAG_HALFTONE, PIX_TAG_CONTRAST}));
    EXPECT_EQ(Drv().Dependents(PIX_TAG_HALFTONE), std::vector<uint16_t>{PIX_TAG_CONTRAST});

    EXPECT_EQ(ChoicesOf(PIX_TAG_HALFTONE).Describe(), c.halftone);
    EXPECT_EQ(Text(PIX_TAG_HALFTONE), "None");
    // Line art without a pattern: contrast is fixed at 0 (taken as 128).
    EXPECT_EQ(ChoicesOf(PIX_TAG_CONTRAST).Describe(), "one of: 0");
    EXPECT_EQ(ChoicesOf(PIX_TAG_BRIGHTNESS).Describe(), "0..255");
    EXPECT_EQ(Number(PIX_TAG_BRIGHTNESS), 128);

    for (uint16_t tag : {PIX_TAG_XRESOLUTION, PIX_TAG_YRESOLUTION}) {
        EXPECT_EQ(Drv().TypeOf(tag), PIX_TIFF_RATIONAL);
        EXPECT_EQ(ChoicesOf(tag).Describe(), c.resolution) << tag;
        EXPECT_EQ(Number(tag), c.resolutionDefault) << tag;
    }

    if (*c.source) {
        EXPECT_EQ(ChoicesOf(PIX_TAG_PAPER_SOURCE).Describe(), c.source);
        EXPECT_EQ(Number(PIX_TAG_PAPER_SOURCE), ChoicesOf(PIX_TAG_PAPER_SOURCE).numbers.front());
        EXPECT_EQ(Drv().TypeOf(PIX_TAG_1283), PIX_TIFF_LONG);
        EXPECT_EQ(Number(PIX_TAG_1283), c.tag1283);
    } else {
        EXPECT_FALSE(Drv().Declared(PIX_TAG_PAPER_SOURCE));
        EXPECT_FALSE(Drv().Declared(PIX_TAG_1283));
    }

    // The plain defaults and the model text.
    const std::pair<uint16_t, int32_t> plain[] = {{PIX_TAG_1288, 0},        {PIX_TAG_1287, 0x7FFF},
                                                  {PIX_TAG_1285, 200},      {PIX_TAG_FILL_ORDER, 1},
                                                  {PIX_TAG_COMPRESSION, 1}, {PIX_TAG_1284, 100}};
    for (const auto& [tag, value] : plain) {
        EXPECT_EQ(Drv().TypeOf(tag), PIX_TIFF_SHORT) << tag;
        EXPECT_EQ(Number(tag), value) << tag;
    }
    EXPECT_EQ(Text(PIX_TAG_MODEL_TEXT), c.modelText);

    // Paper sizes: A3 is never offered, whatever the scanner reports.
    EXPECT_EQ(ChoicesOf(PIX_TAG_PAPER_SIZE).texts, kOfferedNoA3);
    EXPECT_EQ(Text(PIX_TAG_PAPER_SIZE), "Letter - 8.5 x 11 in");

    EXPECT_EQ(ChoicesOf(PIX_TAG_XPOSITION).Describe(), c.xPosition);
    EXPECT_EQ(ChoicesOf(PIX_TAG_IMAGE_WIDTH).Describe(), c.width);
    EXPECT_EQ(ChoicesOf(PIX_TAG_YPOSITION).Describe(), c.yPosition);
    EXPECT_EQ(ChoicesOf(PIX_TAG_IMAGE_LENGTH).Describe(), c.length);
    EXPECT_EQ(Number(PIX_TAG_XPOSITION), 0);
    EXPECT_EQ(Number(PIX_TAG_IMAGE_WIDTH), ChoicesOf(PIX_TAG_IMAGE_WIDTH).max);
    EXPECT_EQ(Number(PIX_TAG_IMAGE_LENGTH), ChoicesOf(PIX_TAG_IMAGE_LENGTH).max);
}

INSTANTIATE_TEST_SUITE_P(Models, ModelChoices, ::testing::ValuesIn(kModels),
                         [](const auto& info) { return std::string(info.param.name); });

// The scanner's maximum as the last paper, per model: the feeder's for
// feeder models, the flatbed's for flatbed-only ones, 2552 wide always.
struct MaximumCase {
    const char* model;
    const char* width;   // 256 at 300 dpi, grey (step 8)
    const char* length;  // 257
};

class ScannersMaximum : public DriverTest, public ::testing::WithParamInterface<MaximumCase> {};

TEST_P(ScannersMaximum, AreaOfTheLastPaper) {
    const MaximumCase& c = GetParam();
    ASSERT_EQ(Open(c.model), 0);
    ASSERT_TRUE(Drv().SetNumber(PIX_TAG_BITS_PER_SAMPLE, 8).ok());
    ASSERT_TRUE(Drv().SetText(PIX_TAG_PAPER_SIZE, "Scanner's Maximum").ok());
    EXPECT_EQ(ChoicesOf(PIX_TAG_IMAGE_WIDTH).Describe(), c.width);
    EXPECT_EQ(ChoicesOf(PIX_TAG_IMAGE_LENGTH).Describe(), c.length);
}

INSTANTIATE_TEST_SUITE_P(
    Models, ScannersMaximum,
    ::testing::Values(MaximumCase{"m3600f", "8..2552 step 8", "8..4200 step 8"},
                      MaximumCase{"m2200d", "8..2552 step 8", "8..5096 step 8"},
                      MaximumCase{"m3300", "8..2552 step 8", "8..4200 step 8"},
                      MaximumCase{"m3300,flatbed=3508x4960", "8..2552 step 8", "8..4960 step 8"}));

// One host change after another on a flatbed whose pixel bounds differ per
// image type (m3300: colour 8, grey 2 (-> 8), line art and halftone 32),
// with the choices and values the host sees after each.
struct Step {
    const char* what;
    uint16_t tag;
    std::string value;  // as SetFromText takes it
    // Expected afterwards ("" not checked).
    const char* bits;
    std::string halftone;
    const char* contrast;
    const char* width;
    const char* length;
    int32_t bitsValue;  // -1 not checked
    const char* halftoneValue;
};

TEST_F(DriverTest, ChoiceChainFollowsTheHostsChanges) {
    ASSERT_EQ(Open("m3300"), 0);
    const Step steps[] = {
        {"colour", PIX_TAG_SAMPLES_PER_PIXEL, "3", "one of: 8", "one of: \"None\"", "0..255",
         "8..2552 step 8", "8..3296 step 8", 8, "None"},
        {"back to one sample", PIX_TAG_SAMPLES_PER_PIXEL, "1", "one of: 1, 4, 8",
         "one of: \"None\"", "0..255", "8..2552 step 8", "", 8, "None"},
        {"line art", PIX_TAG_BITS_PER_SAMPLE, "1", "", Halftones(4), "one of: 0",
         "32..2528 step 32", "", 1, "None"},
        {"a pattern", PIX_TAG_HALFTONE, "Pattern 1", "", "", "0..255", "32..2528 step 32", "", 1,
         "Pattern 1"},
        {"150 dpi", PIX_TAG_XRESOLUTION, "150", "", "", "", "32..1248 step 32", "8..1648 step 8",
         -1, ""},
        {"A4", PIX_TAG_PAPER_SIZE, "A4 - 210 x 297 mm", "", "", "", "32..1216 step 32",
         "8..1752 step 8", -1, ""},
        {"x position", PIX_TAG_XPOSITION, "320", "", "", "", "32..896 step 32", "", -1, ""},
        {"grey drops the pattern", PIX_TAG_BITS_PER_SAMPLE, "8", "", "one of: \"None\"", "0..255",
         "8..1240 step 8", "", 8, "None"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_TRUE(Drv().SetFromText(s.tag, s.value).ok()) << s.value;
        if (*s.bits) {
            EXPECT_EQ(ChoicesOf(PIX_TAG_BITS_PER_SAMPLE).Describe(), s.bits);
        }
        if (!s.halftone.empty()) {
            EXPECT_EQ(ChoicesOf(PIX_TAG_HALFTONE).Describe(), s.halftone);
        }
        if (*s.contrast) {
            EXPECT_EQ(ChoicesOf(PIX_TAG_CONTRAST).Describe(), s.contrast);
        }
        if (*s.width) {
            EXPECT_EQ(ChoicesOf(PIX_TAG_IMAGE_WIDTH).Describe(), s.width);
            EXPECT_EQ(Number(PIX_TAG_IMAGE_WIDTH), ChoicesOf(PIX_TAG_IMAGE_WIDTH).max);
        }
        if (*s.length) {
            EXPECT_EQ(ChoicesOf(PIX_TAG_IMAGE_LENGTH).Describe(), s.length);
        }
        if (s.bitsValue >= 0) {
            EXPECT_EQ(Number(PIX_TAG_BITS_PER_SAMPLE), s.bitsValue);
        }
        if (*s.halftoneValue) {
            EXPECT_EQ(Text(PIX_TAG_HALFTONE), s.halftoneValue);
        }
    }
    // The vertical resolution followed the horizontal one.
    EXPECT_EQ(Number(PIX_TAG_YRESOLUTION), 150);
}

TEST_F(DriverTest, LetterAt200DpiAndAnXPositionOf800) {
    ASSERT_EQ(Open("m3600f"), 0);
    ASSERT_TRUE(Drv().SetRational(PIX_TAG_XRESOLUTION, 200, 1).ok());
    // 2552 x 200 / 300 = 1701, cleared to 1696; 3300 x 200 / 300 = 2200.
    EXPECT_EQ(ChoicesOf(PIX_TAG_IMAGE_WIDTH).Describe(), "8..1696 step 8");
    EXPECT_EQ(ChoicesOf(PIX_TAG_IMAGE_LENGTH).Describe(), "8..2200 step 8");
    ASSERT_TRUE(Drv().SetRational(PIX_TAG_XRESOLUTION, 300, 1).ok());
    ASSERT_TRUE(Drv().SetNumber(PIX_TAG_XPOSITION, 800).ok());
    EXPECT_EQ(ChoicesOf(PIX_TAG_IMAGE_WIDTH).Describe(), "8..1752 step 8");
    EXPECT_EQ(Number(PIX_TAG_IMAGE_WIDTH), 1752);
}

// Values the driver corrects before the framework sees them.
TEST_F(DriverTest, ResolutionAndBrightnessCorrections) {
    ASSERT_EQ(Open("m3600f"), 0);
    const std::pair<int32_t, int32_t> resolutions[] = {{50, 60},   {60, 60},   {205, 205},
                                                       {600, 600}, {601, 600}, {100000, 600}};
    for (const auto& [set, stored] : resolutions) {
        EXPECT_TRUE(Drv().SetRational(PIX_TAG_XRESOLUTION, set, 1).ok()) << set;
        EXPECT_EQ(Number(PIX_TAG_XRESOLUTION), stored) << set;
    }
    // 282: the driver corrects the LONG in place, the host keeps the result.
    for (const auto& [set, stored] : resolutions) {
        int32_t value = set;
        EXPECT_EQ(Drv().Send(PIX_MSG_CHECK_RES, 0, reinterpret_cast<PixLParam>(&value)), 0);
        EXPECT_EQ(value, stored) << set;
    }
    const std::pair<int32_t, int32_t> brightness[] = {
        {0, 96}, {-1, 128}, {-2, 160}, {1, 1}, {255, 255}};
    for (const auto& [set, stored] : brightness) {
        EXPECT_TRUE(Drv().SetNumber(PIX_TAG_BRIGHTNESS, set).ok()) << set;
        EXPECT_EQ(Number(PIX_TAG_BRIGHTNESS), stored) << set;
    }
    EXPECT_EQ(Drv().SetNumber(PIX_TAG_BRIGHTNESS, -3).error(), PIX_ERR_NOT_ALLOWED);
    EXPECT_EQ(Number(PIX_TAG_BRIGHTNESS), 255);
}

// A rational resolution is checked by its value (Num / Denom): in range it
// is stored as the host wrote it, out of range as the nearest end over 1,
// and the area follows the value.
TEST_F(DriverTest, RationalResolutionsAreCheckedByTheirValue) {
    ASSERT_EQ(Open("m3600f"), 0);
    const struct {
        int32_t num, denom;  // as written
        int32_t storedNum, storedDenom;
        const char* width;  // tag 256's range on Letter at that resolution
    } cases[] = {
        {1200, 4, 1200, 4, "8..2552 step 8"},  // 300 dpi, not 600/4
        {600, 2, 600, 2, "8..2552 step 8"},    // 300 dpi
        {300, 2, 300, 2, "8..1272 step 8"},    // 150 dpi
        {2400, 2, 600, 1, "8..5104 step 8"},   // 1200 dpi: the optical 600
        {100, 4, 60, 1, "8..504 step 8"},      // 25 dpi: the least, 60
        {1201, 2, 600, 1, "8..5104 step 8"},   // 600.5 rounds to 601
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.num) + "/" + std::to_string(c.denom));
        EXPECT_TRUE(Drv().SetRational(PIX_TAG_XRESOLUTION, c.num, c.denom).ok());
        const auto value = Drv().Get(PIX_TAG_XRESOLUTION);
        ASSERT_TRUE(value);
        EXPECT_EQ(value->number, c.storedNum);
        EXPECT_EQ(value->denom, c.storedDenom);
        EXPECT_EQ(ChoicesOf(PIX_TAG_IMAGE_WIDTH).Describe(), c.width);
    }
}

// The halftone pattern of a page is the one last accepted: "Pattern 2"
// refused while the bits are 8 leaves pattern 1 in force. Shown by the
// window the page start sends (SET WINDOW, 0x24).
class HalftonePattern : public DriverTest {
protected:
    std::string WindowAfter(const std::vector<std::pair<uint16_t, std::string>>& sets) {
        LoadDriver();
        if (Open("m3600f") != 0) return "open failed";
        for (const auto& [tag, value] : sets) Drv().SetFromText(tag, value);
        // Within the simulated flatbed's 2550 (the driver offers 2552).
        Drv().SetNumber(PIX_TAG_IMAGE_WIDTH, 2400);
        ClearLog();
        const auto started = Drv().StartPage();
        if (!started.ok()) return "page start failed: " + isis::ErrorText(started.raw);
        Drv().EndPage();
        for (const auto& c : Commands()) {
            if (c.cdb.rfind("24", 0) == 0) return c.data;
        }
        return "no window";
    }
};

// A pattern chosen before a reconnect does not outlive the connection: tag
// 1280 reads "None" after the open, and the page is line art as it says.
TEST_F(HalftonePattern, ReconnectStartsWithoutAPattern) {
    const std::string fresh = WindowAfter({});
    ASSERT_NE(fresh, WindowAfter({{PIX_TAG_HALFTONE, "Pattern 3"}}));
    ASSERT_EQ(Drv().Close(), 0);
    ASSERT_EQ(OpenOnly(), 0);
    EXPECT_EQ(Text(PIX_TAG_HALFTONE), "None");
    Drv().SetNumber(PIX_TAG_IMAGE_WIDTH, 2400);
    ClearLog();
    ASSERT_TRUE(Drv().StartPage().ok());
    Drv().EndPage();
    std::string window = "no window";
    for (const auto& c : Commands()) {
        if (c.cdb.rfind("24", 0) == 0) window = c.data;
    }
    EXPECT_EQ(window, fresh) << "the window of line art without a pattern";
    // The area steps follow line art too.
    EXPECT_EQ(ChoicesOf(PIX_TAG_IMAGE_WIDTH).step, 8);
}

TEST_F(HalftonePattern, RefusedNameLeavesThePatternUnchanged) {
    const std::string one = WindowAfter({{PIX_TAG_HALFTONE, "Pattern 1"}});
    const std::string two = WindowAfter({{PIX_TAG_HALFTONE, "Pattern 2"}});
    ASSERT_NE(one, two);
    const std::string refused = WindowAfter({{PIX_TAG_HALFTONE, "Pattern 1"},
                                             {PIX_TAG_BITS_PER_SAMPLE, "8"},
                                             {PIX_TAG_HALFTONE, "Pattern 2"},
                                             {PIX_TAG_BITS_PER_SAMPLE, "1"}});
    const std::string control = WindowAfter({{PIX_TAG_HALFTONE, "Pattern 1"},
                                             {PIX_TAG_BITS_PER_SAMPLE, "8"},
                                             {PIX_TAG_BITS_PER_SAMPLE, "1"}});
    EXPECT_EQ(refused, control);
    EXPECT_NE(refused, two);
}

}  // namespace
