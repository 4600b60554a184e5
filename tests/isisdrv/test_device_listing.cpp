// The SCSI device listing of the setup page (259) and the default device
// (786 and 800 for tag 1538), through the host framework, on the ASPI
// stand-in's simulated buses.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "isis/pix.h"
#include "lmplat/control.h"
#include "lmplat/platform.h"
#include "lmplat/resources.h"
#include "test_env.h"

namespace {

using drvtest::DriverTest;

constexpr uint16_t kLabels = PIX_TAG_SETUP_LABELS;
constexpr uint16_t kPaper = PIX_TAG_DEFAULT_PAPER;
constexpr uint16_t kDevice = PIX_TAG_DEFAULT_DEVICE;

// The display string of a simulated scanner: where it is, then vendor,
// product, revision. Adapter 0 is not named (the texts remembered before
// adapters were named stay valid).
std::string Shown(int target, const std::string& product, const std::string& revision,
                  int adapter = 0) {
    std::string p = product;
    p.resize(16, ' ');
    const std::string where = adapter == 0 ? "SCSI " : "SCSI " + std::to_string(adapter) + " ";
    return where + "ID#" + std::to_string(target) + " - LUMEDRA " + p + revision;
}

const std::string kM3600f3 = Shown(3, "Quillon M3600F", "1.10");

class DeviceListing : public DriverTest {
protected:
    std::vector<std::string> Devices() { return ChoicesOf(kDevice).texts; }
    std::string IniFile() const { return WindowsPath("lmdrv32.ini"); }
    std::string Remembered() {
        return plat_profile_get_string_value("KSDV", "Default SCSI device:", SettingsFile());
    }
    static std::string plat_profile_get_string_value(const char* section, const char* key,
                                                     const std::string& file) {
        char buf[64] = {};
        plat_profile_get_string(section, key, "<none>", buf, sizeof buf, file.c_str());
        return buf;
    }
    int32_t Ini(const char* key) {
        return static_cast<int32_t>(plat_profile_get_int("SCSI", key, -1, IniFile().c_str()));
    }
};

TEST_F(DeviceListing, SupportedScannerAtTarget3AndTheSetupTags) {
    Bus("[bus]\nadapters=1\n[adapter0]\ntarget3=scanner:m3600f\n");
    EXPECT_EQ(Drv().ListSetup(), 0);

    ASSERT_EQ(kM3600f3.size(), 40u);
    EXPECT_EQ(Devices(), std::vector<std::string>{kM3600f3});
    EXPECT_EQ(ChoicesOf(kLabels).texts,
              (std::vector<std::string>{"Default Paper Size:", "Default SCSI device:"}));
    EXPECT_EQ(
        ChoicesOf(kPaper).texts,
        (std::vector<std::string>{"Letter - 8.5 x 11 in", "A4 - 210 x 297 mm", "A5 - 148 x 210 mm",
                                  "B5 - 182 x 257 mm", "Photo - 4 x 6 in", "Photo - 3 x 5 in",
                                  "Card - 4 x 2.5 in", "Scanner's Maximum"}));
    for (uint16_t tag : {kLabels, kPaper, kDevice}) EXPECT_EQ(Drv().TypeOf(tag), PIX_TIFF_ASCII);

    // One INQUIRY with 50 bytes: the entry is the text the search found.
    const auto commands = Commands(3);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].cdb, "120000003200");
    EXPECT_EQ(commands[0].len, 50u);
}

// The listing sleeps until the INQUIRYs end, not a moment longer, and the
// seven of one adapter run side by side: on the virtual clock a listing of
// n adapters takes n times the bus latency; 786 and 800 ask the listed
// devices again together, in one latency.
TEST_F(DeviceListing, InquiriesOfOneAdapterEndTogether) {
    const struct {
        const char* bus;
        uint32_t latency_ms, adapters;
    } cases[] = {
        {"[bus]\nlatency=25\nadapters=1\n[adapter0]\ntarget3=scanner:m3600f\n", 25, 1},
        {"[bus]\nlatency=25\nadapters=1\n[adapter0]\ntarget0=scanner:m3600f\n"
         "target1=scanner:m3600f\ntarget2=scanner:m3300\ntarget6=scanner:m2400f\n",
         25, 1},
        {"[bus]\nlatency=40\nadapters=3\n[adapter0]\ntarget1=scanner:m3600f\n"
         "[adapter1]\n[adapter2]\ntarget5=scanner:m3600f\ntarget6=scanner:m3300\n",
         40, 3},
        {"[bus]\nlatency=0\nadapters=2\n[adapter0]\n[adapter1]\ntarget2=scanner:m3600f\n", 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bus);
        Bus(c.bus);
        uint32_t before = plat_tick_count();
        ASSERT_EQ(Drv().ListSetup(), 0);
        EXPECT_EQ(plat_tick_count() - before, c.adapters * c.latency_ms) << "259";
        const std::vector<std::string> listed = Devices();
        ASSERT_FALSE(listed.empty());
        before = plat_tick_count();
        ASSERT_TRUE(Drv().SetText(kDevice, listed.back()).ok());
        EXPECT_EQ(plat_tick_count() - before, c.latency_ms) << "800";
        before = plat_tick_count();
        EXPECT_EQ(Drv().GetSetup(kDevice), listed.back());
        EXPECT_EQ(plat_tick_count() - before, c.latency_ms) << "786";
    }
}

TEST_F(DeviceListing, OnlyScannersOfTheSupportedModels) {
    Bus("[bus]\nadapters=1\n[adapter0]\n"
        "target0=scanner:c700\n"    // "Quillon C700"
        "target1=disk\n"            // type 0
        "target2=device:6\n"        // type 6, another product
        "target3=scanner:m3600f\n"  // "Quillon M3600F"
        "target4=scanner:p180\n"    // "Quillon P180"
        "target5=scanner:m1100f\n"  // "Quillon M1100F"
        "target6=scanner:m2200d\n");
    EXPECT_EQ(Drv().ListSetup(), 0);
    EXPECT_EQ(Devices(), (std::vector<std::string>{kM3600f3, Shown(5, "Quillon M1100F", "1.05"),
                                                   Shown(6, "Quillon M2200D", "1.30")}));
}

TEST_F(DeviceListing, ScannersOnTwoAdaptersAndTheChoiceWrittenForTheLibrary) {
    Bus("[bus]\nadapters=2\n[adapter0]\ntarget2=scanner:m3600f\n"
        "[adapter1]\ntarget1=scanner:m3300\ntarget5=scanner:m2400f\n");
    EXPECT_EQ(Drv().ListSetup(), 0);
    const std::string m2400f = Shown(5, "Quillon M2400F", "2.10", 1);
    EXPECT_EQ(Devices(), (std::vector<std::string>{Shown(2, "Quillon M3600F", "1.10"),
                                                   Shown(1, "Quillon M3300", "2.00", 1), m2400f}));

    EXPECT_TRUE(Drv().SetText(kDevice, m2400f).ok());
    EXPECT_EQ(Remembered(), m2400f);
    EXPECT_EQ(Ini("SelectID"), 5);
    EXPECT_EQ(Ini("SelectAdapter"), 1);
    // SelectID first.
    const std::string text = lmtest::read_file(IniFile());
    ASSERT_NE(text.find("SelectAdapter"), std::string::npos);
    EXPECT_LT(text.find("SelectID"), text.find("SelectAdapter"));
    EXPECT_EQ(Drv().GetSetup(kDevice), m2400f);
}

// Two scanners of one model at one target on adapters 0 and 1: two texts,
// and choosing the second selects the second for the library, reports it
// back and opens it.
TEST_F(DeviceListing, TwinScannersOnTwoAdaptersAreToldApart) {
    Bus("[bus]\nadapters=2\n[adapter0]\ntarget3=scanner:m3600f\n"
        "[adapter1]\ntarget3=scanner:m3600f\n");
    EXPECT_EQ(Drv().ListSetup(), 0);
    const std::string second = Shown(3, "Quillon M3600F", "1.10", 1);
    ASSERT_EQ(Devices(), (std::vector<std::string>{kM3600f3, second}));
    ASSERT_LE(second.size(), 49u);

    ASSERT_TRUE(Drv().SetText(kDevice, second).ok());
    EXPECT_EQ(Remembered(), second);
    EXPECT_EQ(Ini("SelectID"), 3);
    EXPECT_EQ(Ini("SelectAdapter"), 1);
    EXPECT_EQ(Drv().GetSetup(kDevice), second);

    scantest::ClearDeviceLog(0, 3);
    scantest::ClearDeviceLog(1, 3);
    ASSERT_EQ(OpenOnly(), 0);
    EXPECT_FALSE(scantest::DeviceCommands(1, 3).empty()) << "the second scanner is opened";

    // The first again: adapter 0.
    ASSERT_TRUE(Drv().SetText(kDevice, kM3600f3).ok());
    EXPECT_EQ(Ini("SelectAdapter"), 0);
    EXPECT_EQ(Drv().GetSetup(kDevice), kM3600f3);
}

// A target whose INQUIRY never ends is withdrawn after 6000 ms on the
// virtual clock; the next target is still probed with the same record.
TEST_F(DeviceListing, PendingInquiryWithdrawnAndTheNextTargetProbed) {
    Bus("[bus]\nadapters=1\n[adapter0]\ntarget1=scanner:m3600f\ntarget3=scanner:m3600f\n");
    scantest::Sim("dev 0 1 fault 12 hang count=1");
    const uint32_t before = plat_tick_count();
    EXPECT_EQ(Drv().ListSetup(), 0);
    const uint32_t waited = plat_tick_count() - before;
    EXPECT_GT(waited, 6000u);
    EXPECT_LT(waited, 6200u);
    EXPECT_EQ(Devices(), std::vector<std::string>{kM3600f3});
    EXPECT_EQ(Commands(1).size(), 1u);  // not probed again: it was not listed
    EXPECT_EQ(Commands(3).size(), 1u);
}

TEST_F(DeviceListing, WithoutAspiTheSetupTagsStillComeAndNoDeviceIsFound) {
#if defined(_WIN32)
    // Wine's loader hands out the stand-in this process has loaded for any
    // path that ends in its name, present or not; a Windows directory too long
    // for the path buffer makes ASPI just as impossible to load.
    // (test_driver_probe covers the missing file on both targets.)
    Drv();  // loaded from the test's own Windows directory first
    const std::string tooLong = lmtest::join(Windows(), std::string(130, 'w'));
    plat_ctl_set_windows_directory(tooLong.c_str());
#else
    RemoveAspi();
#endif
    EXPECT_EQ(Drv().ListSetup(), ErrorOf(-4560)) << "the error with the handle's word";
    EXPECT_EQ(ChoicesOf(kLabels).texts.size(), 2u);
    EXPECT_EQ(ChoicesOf(kPaper).texts.size(), 8u);
    EXPECT_EQ(Devices(), std::vector<std::string>{""});
    EXPECT_EQ(Drv().GetSetup(kDevice), "");
}

// A value the framework refuses (no listed device has it) is neither
// remembered nor written for the library; the earlier choice stays.
TEST_F(DeviceListing, RefusedValueIsNeitherRememberedNorWritten) {
    Bus("[bus]\nadapters=1\n[adapter0]\ntarget3=scanner:m3600f\n");
    EXPECT_EQ(Drv().ListSetup(), 0);
    EXPECT_EQ(Drv().SetText(kDevice, "SCSI ID#4 - elsewhere").error(), PIX_ERR_NOT_ALLOWED);
    EXPECT_EQ(Remembered(), "<none>");
    EXPECT_FALSE(lmtest::file_exists(IniFile()));

    ASSERT_TRUE(Drv().SetText(kDevice, kM3600f3).ok());
    lmtest::write_file(IniFile(), "");
    EXPECT_EQ(Drv().SetText(kDevice, kM3600f3 + " and more").error(), PIX_ERR_NOT_ALLOWED);
    EXPECT_EQ(Remembered(), kM3600f3);
    EXPECT_EQ(Ini("SelectID"), -1) << "nothing written for the refused value";
}

// The driver's settings cannot be written: reported like the paper size's
// (the framework's error with the handle's word), and the library's
// selection is left alone.
TEST_F(DeviceListing, UnwritableSettingsAreReported) {
    Bus("[bus]\nadapters=1\n[adapter0]\ntarget3=scanner:m3600f\n");
    EXPECT_EQ(Drv().ListSetup(), 0);
    std::filesystem::remove(SettingsFile());
    std::filesystem::create_directories(SettingsFile());
    const isis::Status s = Drv().SetText(kDevice, kM3600f3);
    EXPECT_EQ(s.raw, ErrorOf(PIX_ERR_SETTINGS_WRITE));
    EXPECT_FALSE(lmtest::file_exists(IniFile()));
}

TEST_F(DeviceListing, UnwritableSelectionFileIsReported) {
    Bus("[bus]\nadapters=1\n[adapter0]\ntarget3=scanner:m3600f\n");
    EXPECT_EQ(Drv().ListSetup(), 0);
    lmtest::make_dirs(IniFile());  // a folder where the file should be
    const isis::Status s = Drv().SetText(kDevice, kM3600f3);
    EXPECT_EQ(s.raw, ErrorOf(PIX_ERR_SETTINGS_WRITE));
    EXPECT_EQ(Remembered(), kM3600f3);  // the driver's own setting is kept
}

TEST_F(DeviceListing, RememberedDeviceThatNoLongerAnswers) {
    Bus("[bus]\nadapters=1\n[adapter0]\ntarget3=scanner:m3600f\ntarget5=scanner:m3300\n");
    EXPECT_EQ(Drv().ListSetup(), 0);
    const std::string m3300 = Shown(5, "Quillon M3300", "2.00");
    ASSERT_TRUE(Drv().SetText(kDevice, m3300).ok());
    EXPECT_EQ(Drv().GetSetup(kDevice), m3300);
    // Gone: no listed device answers to it, and no other device is named.
    scantest::Sim("dev 0 5 fault any gone");
    isis::Status status;
    EXPECT_EQ(Drv().GetSetup(kDevice, &status), "");
    EXPECT_TRUE(status.ok()) << isis::ErrorText(status.raw);
    // Nothing answers any more: the new list has one empty entry.
    scantest::Sim("dev 0 3 fault any gone");
    EXPECT_EQ(Drv().ListSetup(), 0);
    EXPECT_EQ(Devices(), std::vector<std::string>{""});
    EXPECT_EQ(Drv().GetSetup(kDevice), "");
}

TEST_F(DeviceListing, EmptyRememberedDeviceIsTheFirstListed) {
    Bus("[bus]\nadapters=1\n[adapter0]\ntarget3=scanner:m3600f\ntarget5=scanner:m3300\n");
    EXPECT_EQ(Drv().ListSetup(), 0);
    EXPECT_EQ(Drv().GetSetup(kDevice), kM3600f3);
}

TEST_F(DeviceListing, RememberedAcrossAFreshModule) {
    Bus("[bus]\nadapters=1\n[adapter0]\ntarget3=scanner:m3600f\ntarget5=scanner:m3300\n");
    EXPECT_EQ(Drv().ListSetup(), 0);
    const std::string m3300 = Shown(5, "Quillon M3300", "2.00");
    ASSERT_TRUE(Drv().SetText(kDevice, m3300).ok());
    LoadDriver();  // all module state from zero; the settings file stays
    EXPECT_EQ(Drv().ListSetup(), 0);
    EXPECT_EQ(Drv().GetSetup(kDevice), m3300);
    EXPECT_EQ(Ini("SelectID"), 5);
    EXPECT_EQ(Ini("SelectAdapter"), 0);
}

// The driver's resources as the module carries them: the string table and
// the setup template from LUMEDRA.rc (windres on Windows, lmrc natively).
class DriverResources : public DriverTest {};

TEST_F(DriverResources, StringTableAndTemplates) {
    Drv();
    auto module = static_cast<plat_module>(Drv().Instance());
    ASSERT_NE(module, nullptr);
    const struct {
        uint32_t id;
        const char* text;
    } strings[] = {
        {128, "Norvale ZUR Driver V1.14a"},
        {129, "Quillon M3/M1/M2"},
        {150, "Quillon M1"},
        {151, "Quillon M2"},
        {152, "Quillon M3"},
        {4750, "\\ZIVADOR\\SCANDRV\\LMASPI32.DLL"},
        {4800, "KSDV"},
        {4850, "Quillon M1"},
        {4851, "Quillon M2"},
        {4852, "Quillon M3"},
        {4900,
         "Can't connect with scanner, check power, cable, system and ready LED on the "
         "scanner."},
        {4970, "Default Paper Size:"},
        {4971, "Letter - 8.5 x 11 in"},
        {4972, "A4 - 210 x 297 mm"},
        {4973, "A5 - 148 x 210 mm"},
        {4974, "B5 - 182 x 257 mm"},
        {4975, "Photo - 4 x 6 in"},
        {4976, "Photo - 3 x 5 in"},
        {4977, "Card - 4 x 2.5 in"},
        {4978, "Scanner's Maximum"},
        {4980, "Default SCSI device:"},
        {4990, "None"},
        {4991, "Pattern 1"},
        {4997, "Pattern 7"},
        {4853, ""},  // the model names end here
        {4898, ""},
        {4979, ""},
    };
    for (const auto& s : strings) {
        SCOPED_TRACE(s.id);
        char buf[128] = "x";
        EXPECT_EQ(plat_load_string(module, s.id, buf, sizeof buf),
                  static_cast<int>(std::strlen(s.text)));
        EXPECT_STREQ(buf, s.text);
    }
    char notice[128] = "";
    EXPECT_GT(plat_load_string(module, 130, notice, sizeof notice), 0);
    EXPECT_EQ(std::strchr(notice, '\n'), nullptr);

#if !defined(_WIN32)
    const lmplat_dialog_resource* setup = plat_find_dialog(module, "LMSETUP");
    ASSERT_NE(setup, nullptr);
    EXPECT_STREQ(setup->caption, "DIALOG_1");
    EXPECT_EQ(setup->item_count, 2u);
    // The wait dialog as it runs: test_wait_dialog_pages.cpp.
    const lmplat_dialog_resource* wait = plat_find_dialog(module, "WAITDIALOG");
    ASSERT_NE(wait, nullptr);
    EXPECT_STREQ(wait->caption, "Scanner busy");
#endif
}

}  // namespace
