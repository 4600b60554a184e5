// The driver under a framework that checks it: changes the framework forces
// (a dependent outside its new choices) reach the driver, so the page it
// sets up is the one the tags describe; and what the driver declares at open
// raises no driver error on any scanner model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver_fixture.h"

namespace {

using namespace drvtest;

using Bytes = std::vector<uint8_t>;

// The last SET WINDOW's descriptor bytes (after the 8-byte header).
Bytes LastWindow(const std::vector<scantest::LoggedCommand>& commands) {
    Bytes window;
    for (const auto& c : commands) {
        if (c.cdb.substr(0, 2) != "24") continue;
        window.clear();
        for (size_t i = 16; i + 1 < c.data.size(); i += 2) {
            window.push_back(static_cast<uint8_t>(std::stoi(c.data.substr(i, 2), nullptr, 16)));
        }
    }
    return window;
}

// A halftone pattern, then 8 bits (the pattern is forced back to "None"),
// then 1 bit again: the page is line art, as tag 1280 says. The forced
// change went through the driver, which dropped its pattern number.
TEST_F(DriverTest, AForcedHalftoneChangeReachesTheScan) {
    ASSERT_EQ(Open("m3600f"), 0);
    ASSERT_TRUE(Drv().SetText(PIX_TAG_HALFTONE, "Pattern 1").ok());
    ASSERT_TRUE(Drv().SetNumber(PIX_TAG_BITS_PER_SAMPLE, 8).ok());
    EXPECT_EQ(Text(PIX_TAG_HALFTONE), "None");
    ASSERT_TRUE(Drv().SetNumber(PIX_TAG_BITS_PER_SAMPLE, 1).ok());
    EXPECT_EQ(Text(PIX_TAG_HALFTONE), "None");
    ASSERT_TRUE(Drv().SetNumber(PIX_TAG_IMAGE_WIDTH, 64).ok());
    ASSERT_TRUE(Drv().SetNumber(PIX_TAG_IMAGE_LENGTH, 40).ok());

    Dev("document flatbed chart");
    ClearLog();
    ASSERT_TRUE(Drv().StartPage().ok());
    const Bytes w = LastWindow(Commands());
    ASSERT_GE(w.size(), 51u);
    EXPECT_EQ(w[25] & 0x7F, 0) << "composition: line art, no halftone";
    EXPECT_EQ(w[26], 1) << "bits";
    EXPECT_EQ(w[27] << 8 | w[28], 0) << "no pattern";
    EXPECT_TRUE(Drv().EndPage().ok());
}

// Colour through SamplesPerPixel alone: the driver declares BitsPerSample as
// its dependent, so 8 bits follow (what lmscan's --mode color relies on).
TEST_F(DriverTest, ColourBringsEightBitsAlong) {
    ASSERT_EQ(Open("m3600f"), 0);
    ASSERT_TRUE(Drv().SetNumber(PIX_TAG_SAMPLES_PER_PIXEL, 3).ok());
    EXPECT_EQ(Number(PIX_TAG_BITS_PER_SAMPLE), 8);
    EXPECT_EQ(ChoicesOf(PIX_TAG_BITS_PER_SAMPLE).Describe(), "one of: 8");
    EXPECT_EQ(Drv().Dependents(PIX_TAG_SAMPLES_PER_PIXEL),
              std::vector<uint16_t>{PIX_TAG_BITS_PER_SAMPLE});
    ASSERT_TRUE(Drv().SetNumber(PIX_TAG_SAMPLES_PER_PIXEL, 1).ok());
    EXPECT_EQ(Number(PIX_TAG_BITS_PER_SAMPLE), 8);
    EXPECT_TRUE(Drv().DriverErrors().empty());
}

struct OpenCase {
    const char* name;
    const char* model;
    const char* library;  // "" the build's library
    bool listFirst;       // 259 before the open
};

const OpenCase kOpens[] = {
    {"m3600f", "m3600f", "", true},
    {"m2200d", "m2200d", "", true},
    {"m3300", "m3300", "", true},
    {"c700_basic_listed", "c700", "lmaspi_basic", true},
    {"c700_basic", "c700", "lmaspi_basic", false},
    {"p180_basic_listed", "p180", "lmaspi_basic", true},
    {"p180_basic", "p180", "lmaspi_basic", false},
};

class OpenChecks : public DriverTest, public ::testing::WithParamInterface<OpenCase> {};

// The whole open, colour and grey models, with and without the setup tags:
// every value inside its choices, the chain walked through every block. The
// setup list again after the open, and a second open, keep it so.
TEST_P(OpenChecks, RaiseNoDriverError) {
    const OpenCase& c = GetParam();
    if (*c.library) UseLibraryFixture(c.library);
    ASSERT_EQ(Open(c.model, c.listFirst), 0);
    EXPECT_EQ(Drv().DriverErrors(), std::vector<std::string>{});
    EXPECT_EQ(Drv().ListSetup(), 0);
    ASSERT_EQ(Drv().Close(), 0);
    ASSERT_EQ(OpenOnly(), 0);
    EXPECT_EQ(Drv().DriverErrors(), std::vector<std::string>{});
    // The chain reaches the area ranges at the end.
    EXPECT_NE(ChoicesOf(PIX_TAG_IMAGE_LENGTH).Describe(), "any value");
}

INSTANTIATE_TEST_SUITE_P(Models, OpenChecks, ::testing::ValuesIn(kOpens),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
