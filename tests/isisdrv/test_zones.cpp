// Paper sizes and the remembered default paper size (setup tag 1537,
// PIXENV.INI in the test's Windows directory): names that are not offered,
// the default across a new process, an unwritable settings file, 786 and
// 832, and texts and paths too long for the driver's buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "driver_fixture.h"
#include "lmplat/control.h"
#include "test_env.h"

namespace {

using namespace drvtest;

constexpr const char* kLetter = "Letter - 8.5 x 11 in";
constexpr const char* kA4 = "A4 - 210 x 297 mm";
constexpr const char* kA5 = "A5 - 148 x 210 mm";

class ZoneTest : public DriverTest {
protected:
    void Remember(const std::string& name) {
        lmtest::write_file(SettingsFile(), "[KSDV]\nDefault Paper Size:=" + name + "\n");
    }
};

TEST_F(ZoneTest, RememberedDefaultSurvivesANewProcess) {
    ASSERT_EQ(Open("m3600f"), 0);
    ASSERT_TRUE(Drv().SetText(PIX_TAG_DEFAULT_PAPER, kA4).ok());
    EXPECT_NE(ReadSettings().find(std::string("Default Paper Size:=") + kA4), std::string::npos)
        << ReadSettings();
    EXPECT_EQ(Drv().GetSetup(PIX_TAG_DEFAULT_PAPER), kA4);

    // A fresh host and module: only the settings file remains.
    UnloadDriver();
    ASSERT_EQ(Open("m3600f"), 0);
    EXPECT_EQ(Text(PIX_TAG_PAPER_SIZE), kA4);
    // The area follows A4 (2480 x 3508 at 300 dpi, steps of 8).
    EXPECT_EQ(ChoicesOf(PIX_TAG_IMAGE_WIDTH).Describe(), "8..2480 step 8");
    EXPECT_EQ(ChoicesOf(PIX_TAG_IMAGE_LENGTH).Describe(), "8..3504 step 8");
    EXPECT_EQ(Drv().GetSetup(PIX_TAG_DEFAULT_PAPER), kA4);
}

// What the remembered name makes of tag 1294 at open, and what 786 reports.
struct RememberedCase {
    const char* name;
    std::string stored;  // "" nothing stored
    const char* paper;   // 1294 after the open
    const char* setup;   // 786 for 1537
};

class RememberedNames : public ZoneTest, public ::testing::WithParamInterface<RememberedCase> {};

TEST_P(RememberedNames, AtOpenAndThrough786) {
    const RememberedCase& c = GetParam();
    if (!c.stored.empty()) Remember(c.stored);
    ASSERT_EQ(Open("m3600f"), 0);
    EXPECT_EQ(Text(PIX_TAG_PAPER_SIZE), c.paper);
    isis::Status status;
    EXPECT_EQ(Drv().GetSetup(PIX_TAG_DEFAULT_PAPER, &status), c.setup);
    EXPECT_TRUE(status.ok()) << isis::ErrorText(status.raw);
}

INSTANTIATE_TEST_SUITE_P(
    Names, RememberedNames,
    ::testing::Values(
        RememberedCase{"nothing", "", kLetter, kLetter}, RememberedCase{"a5", kA5, kA5, kA5},
        RememberedCase{"maximum", "Scanner's Maximum", "Scanner's Maximum", "Scanner's Maximum"},
        // Offered at open but not a setup choice.
        RememberedCase{"legal", "Legal - 8.5 x 14 in", "Legal - 8.5 x 14 in", kLetter},
        // Never offered (wider than 2552).
        RememberedCase{"a3", "A3 - 297 x 420 mm", kLetter, kLetter},
        RememberedCase{"garbage", "no such paper", kLetter, kLetter},
        // Longer than every buffer on the way (80 and 50 bytes).
        RememberedCase{"long", std::string(300, 'L'), kLetter, kLetter}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZoneTest, PaperNameNotOfferedSelectsTheFirst) {
    ASSERT_EQ(Open("m3600f"), 0);
    ASSERT_TRUE(Drv().SetText(PIX_TAG_PAPER_SIZE, kA5).ok());
    // The host's own buffer gets the first name as far as its text reaches.
    char shortName[] = "A3 - 297 x 420 mm";  // 17 characters, shorter than the name
    EXPECT_EQ(
        Drv().Send(PIX_MSG_SET_STRING, PIX_TAG_PAPER_SIZE, reinterpret_cast<PixLParam>(shortName)),
        0);
    EXPECT_EQ(Text(PIX_TAG_PAPER_SIZE), kLetter);
    EXPECT_STREQ(shortName, std::string(kLetter).substr(0, 17).c_str());
    char longName[64] = "a name longer than any paper name";
    EXPECT_EQ(
        Drv().Send(PIX_MSG_SET_STRING, PIX_TAG_PAPER_SIZE, reinterpret_cast<PixLParam>(longName)),
        0);
    EXPECT_STREQ(longName, kLetter);
    // The area is Letter's again.
    EXPECT_EQ(ChoicesOf(PIX_TAG_IMAGE_LENGTH).Describe(), "8..3296 step 8");
}

TEST_F(ZoneTest, ZonePaperMessageReappliesTheRememberedSize) {
    Remember(kA4);
    ASSERT_EQ(Open("m3600f"), 0);
    ASSERT_TRUE(Drv().SetText(PIX_TAG_PAPER_SIZE, kA5).ok());
    ASSERT_TRUE(Drv().SetNumber(PIX_TAG_XPOSITION, 80).ok());
    // 832 for an area tag: only the default handling.
    EXPECT_EQ(Drv().Send(PIX_MSG_ZONE_PAPER, PIX_TAG_XPOSITION, 0), 0);
    EXPECT_EQ(Text(PIX_TAG_PAPER_SIZE), kA5);
    // 832 with low word 0: the remembered paper, the ranges recomputed.
    EXPECT_EQ(Drv().Send(PIX_MSG_ZONE_PAPER, 0x70000, 0), 0);
    EXPECT_EQ(Text(PIX_TAG_PAPER_SIZE), kA4);
    EXPECT_EQ(Number(PIX_TAG_XPOSITION), 0);
    EXPECT_EQ(ChoicesOf(PIX_TAG_IMAGE_WIDTH).Describe(), "8..2480 step 8");
}

TEST_F(ZoneTest, UnwritableSettingsFileIsReported) {
    ASSERT_EQ(Open("m3600f"), 0);
    ASSERT_TRUE(Drv().SetText(PIX_TAG_DEFAULT_PAPER, kA5).ok());
    // A folder where the settings file should be: nothing can be written.
    std::filesystem::remove(SettingsFile());
    std::filesystem::create_directories(SettingsFile());
    const isis::Status status = Drv().SetText(PIX_TAG_DEFAULT_PAPER, kA4);
    EXPECT_EQ(status.error(), PIX_ERR_SETTINGS_WRITE);
    EXPECT_EQ(status.id(), Drv().Id());
    // The tag goes back to the value that is remembered.
    EXPECT_EQ(Text(PIX_TAG_DEFAULT_PAPER), kA5);
}

// A name the setup tag refuses is not remembered: 786 and the next process
// keep the earlier default.
TEST_F(ZoneTest, RefusedDefaultPaperIsNotRemembered) {
    ASSERT_EQ(Open("m3600f"), 0);
    ASSERT_TRUE(Drv().SetText(PIX_TAG_DEFAULT_PAPER, kA5).ok());
    EXPECT_EQ(Drv().SetText(PIX_TAG_DEFAULT_PAPER, "Legal - 8.5 x 14 in").error(),
              PIX_ERR_NOT_ALLOWED);
    EXPECT_EQ(ReadSettings().find("Legal"), std::string::npos) << ReadSettings();
    EXPECT_EQ(Drv().GetSetup(PIX_TAG_DEFAULT_PAPER), kA5);
    UnloadDriver();
    ASSERT_EQ(Open("m3600f"), 0);
    EXPECT_EQ(Text(PIX_TAG_PAPER_SIZE), kA5);
}

TEST_F(ZoneTest, SetupPaperChoices) {
    ASSERT_EQ(Open("m3600f"), 0);
    EXPECT_EQ(
        ChoicesOf(PIX_TAG_DEFAULT_PAPER).texts,
        (std::vector<std::string>{kLetter, kA4, kA5, "B5 - 182 x 257 mm", "Photo - 4 x 6 in",
                                  "Photo - 3 x 5 in", "Card - 4 x 2.5 in", "Scanner's Maximum"}));
    EXPECT_EQ(Drv().SetText(PIX_TAG_DEFAULT_PAPER, "Legal - 8.5 x 14 in").error(),
              PIX_ERR_NOT_ALLOWED);
}

// The library path is the Windows directory and "\ZIVADOR\SCANDRV\LMASPI32.DLL"
// (29 characters) in 144 bytes: a Windows directory of 114 characters still
// fits, one of 115 does not, and nothing is cut into another path.
class LongWindowsDirectory : public ZoneTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(LongWindowsDirectory, LibraryPathFitsOrFails) {
    const size_t length = GetParam();
    std::string dir = lmtest::make_temp_dir("long");
    ASSERT_LT(dir.size() + 2, length);
    dir = lmtest::join(dir, std::string(length - dir.size() - 1, 'w'));
    ASSERT_EQ(dir.size(), length);
    std::filesystem::create_directories(dir);
    // Only the library: once it is loaded, its InitializeDriver finds no ASPI.
    lmtest::copy_file(
        LibraryPath(),
        lmtest::join(lmtest::join(lmtest::join(dir, "ZIVADOR"), "SCANDRV"), "LMASPI32.DLL"));
    ASSERT_EQ(Drv().ListSetup(), 0);
    plat_ctl_set_windows_directory(dir.c_str());
    EXPECT_EQ(OpenOnly(), ErrorOf(length <= 114 ? -4900 : -4428));
    Drv().Close();
    plat_ctl_set_windows_directory(Windows().c_str());
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongWindowsDirectory, ::testing::Values(114u, 115u, 200u));

}  // namespace
