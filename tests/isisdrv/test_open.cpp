// The scanner connection as the host framework drives it: open, close and
// open again, the faults of each open step and their status words, the
// library binding with fixture libraries, the lamp at open, and the message
// map's own/default rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver_fixture.h"
#include "lmplat/control.h"
#include "lmplat/platform.h"

namespace {

using namespace drvtest;

class OpenTest : public DriverTest {
protected:
    // Lamp commands (SEND(10) with data type 0xA0) in the scanner's log.
    int LampCommands() {
        int n = 0;
        for (const auto& c : Commands()) n += c.cdb.rfind("2a00a0", 0) == 0 ? 1 : 0;
        return n;
    }
    // The driver module's own PixMain, called without the framework's handle.
    PixMsgProc RawPixMain() {
        plat_module module = plat_load_library(Drv().Path().c_str());
        EXPECT_NE(module, nullptr);
        auto proc = reinterpret_cast<PixMsgProc>(plat_get_proc(module, "PixMain"));
        plat_free_library(module);  // the framework keeps its own reference
        return proc;
    }
};

TEST_F(OpenTest, OpenCloseOpenRebuildsEverything) {
    const uint32_t before = plat_ctl_live_allocations();
    ASSERT_EQ(Open("m3600f"), 0);
    const std::vector<std::string> papers = ChoicesOf(PIX_TAG_PAPER_SIZE).texts;
    EXPECT_EQ(papers.size(), 9u);
    EXPECT_FALSE(Log().empty());
    EXPECT_EQ(Drv().Close(), 0);
    // The transfer buffer and everything the library held are gone.
    EXPECT_EQ(plat_ctl_live_allocations(), before);

    ClearLog();
    ASSERT_EQ(OpenOnly(), 0);
    EXPECT_FALSE(Log().empty()) << "the second open talks to the scanner again";
    EXPECT_EQ(ChoicesOf(PIX_TAG_PAPER_SIZE).texts, papers);
    EXPECT_EQ(Text(PIX_TAG_PAPER_SIZE), "Letter - 8.5 x 11 in");
    EXPECT_EQ(ChoicesOf(PIX_TAG_SAMPLES_PER_PIXEL).Describe(), "one of: 1, 3");
    EXPECT_EQ(Drv().Close(), 0);
    EXPECT_EQ(plat_ctl_live_allocations(), before);
}

TEST_F(OpenTest, SecondOpenWithoutCloseHoldsTheLibraryOnce) {
    const uint32_t before = plat_ctl_live_allocations();
    ASSERT_EQ(Open("m3600f"), 0);
    ASSERT_EQ(OpenOnly(), 0);
    EXPECT_EQ(ChoicesOf(PIX_TAG_PAPER_SIZE).texts.size(), 9u);
    EXPECT_EQ(Drv().Close(), 0);
    // One close releases it all: the library was not bound twice.
    EXPECT_EQ(plat_ctl_live_allocations(), before);
}

TEST_F(OpenTest, CloseWithoutOpenAndSecondCloseOnlyPassOn) {
    EXPECT_EQ(Drv().Close(), 0);
    ASSERT_EQ(Open("m3600f"), 0);
    EXPECT_EQ(Drv().Close(), 0);
    EXPECT_EQ(Drv().Close(), 0);
}

// One failed open step per case: the status word and what reached the scanner.
struct OpenFault {
    const char* name;
    int32_t error;
    bool scannerSpokenTo;  // commands reached the scanner before the failure
};

class OpenFaults : public OpenTest, public ::testing::WithParamInterface<OpenFault> {};

TEST_P(OpenFaults, StatusWordAndScannerTraffic) {
    const OpenFault& f = GetParam();
    const std::string name = f.name;
    bool list = true;
    std::string model = "m3600f";
    if (name == "no_library") RemoveLibrary();
    if (name == "library_lacks_stop_scan") UseLibraryFixture("lmaspi_no_stop");
    if (name == "abilities_fail") UseLibraryFixture("lmaspi_no_ability");
    if (name == "no_aspi") {
        RemoveAspi();
        list = false;  // the listing needs ASPI too (259 gives -4560)
    }
    if (name == "aspi_lacks_send") {
        UseAspiFixture("aspi_no_send");
        list = false;
    }
    if (name == "scsi_scanner_before_listing") list = false;
    // Neither is among the product names the device listing accepts.
    if (name == "unlisted_scsi_product") model = "p180";

    if (name == "empty_bus") {
        ASSERT_EQ(Drv().ListSetup(), 0);
        EmptyBus();
        EXPECT_EQ(OpenOnly(), ErrorOf(f.error));
        return;
    }
    OneScanner(model);
    if (list) {
        ASSERT_EQ(Drv().ListSetup(), 0);
    }
    ClearLog();
    const int32_t status = OpenOnly();
    EXPECT_EQ(status, ErrorOf(f.error));
    EXPECT_EQ(static_cast<uint32_t>(status) & 0xFFFFu, Drv().Id());
    EXPECT_EQ(!Log().empty(), f.scannerSpokenTo);
    // A close after the failed open releases whatever the open held.
    EXPECT_EQ(Drv().Close(), 0);
}

INSTANTIATE_TEST_SUITE_P(Steps, OpenFaults,
                         ::testing::Values(OpenFault{"no_library", -4428, false},
                                           OpenFault{"library_lacks_stop_scan", -4428, false},
                                           OpenFault{"no_aspi", -4900, false},
                                           OpenFault{"aspi_lacks_send", -4900, false},
                                           OpenFault{"empty_bus", -4405, false},
                                           OpenFault{"abilities_fail", -4431, true},
                                           OpenFault{"scsi_scanner_before_listing", -4405, true},
                                           OpenFault{"unlisted_scsi_product", -4405, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OpenTest, StatusHighWordsAreTheDriversErrorNumbers) {
    RemoveLibrary();
    const uint32_t status = static_cast<uint32_t>(Open("m3600f"));
    EXPECT_EQ(status >> 16, 0xEEB4u);
    EXPECT_EQ(status & 0xFFFFu, Drv().Id());
}

TEST_F(OpenTest, TransferBufferThatCannotBeAllocatedFailsTheOpen) {
    // The transfer buffer is the open's last allocation: find it by failing
    // one allocation after another until the open reports -4500.
    bool found = false;
    for (uint32_t after = 0; after < 64 && !found; ++after) {
        LoadDriver();
        OneScanner("m3600f");
        ASSERT_EQ(Drv().ListSetup(), 0);
        plat_ctl_fail_allocations(after, 1);
        const int32_t status = OpenOnly();
        plat_ctl_fail_allocations(0, 0);
        if (status == 0) break;
        found = status == ErrorOf(-4500);
        Drv().Close();
    }
    ASSERT_TRUE(found) << "no allocation failure gave -4500";
    // The next open works and allocates the buffer.
    LoadDriver();
    EXPECT_EQ(Open("m3600f"), 0);
}

TEST_F(OpenTest, LampOnlyForPortTypesOtherThanScsi) {
    // Through the library, the port type is "SCSI": no lamp command.
    ASSERT_EQ(Open("m3600f"), 0);
    EXPECT_EQ(LampCommands(), 0);
    Drv().Close();

    // A library without the extended record: port type "None", the lamp is
    // switched on, and no device listing is needed.
    UnloadDriver();
    UseLibraryFixture("lmaspi_basic");
    ClearLog();
    ASSERT_EQ(Open("m3600f", /*listFirst=*/false), 0);
    EXPECT_EQ(LampCommands(), 1);
    Drv().Close();

    // Port type "IF01": no listing needed (it is not "SCSI"), no lamp.
    UnloadDriver();
    UseLibraryFixture("lmaspi_port_if01");
    ClearLog();
    ASSERT_EQ(Open("m3600f", /*listFirst=*/false), 0);
    EXPECT_EQ(LampCommands(), 0);
}

// Fixture libraries that keep the entry points the driver needs open like
// the library itself; one that lacks GetScannerStatusEx still reports the
// reason of a failure (the feeder cover is open: sense 02/80/02, code 104).
class LibraryVariants : public OpenTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(LibraryVariants, OpenAndErrorMapping) {
    const std::string fixture = GetParam();
    if (fixture != "layout") UseLibraryFixture(fixture);
    ASSERT_EQ(Open("m3600f"), 0);
    Dev("feeder chart 2");
    Dev("feeder cover open");
    ASSERT_TRUE(Drv().SetNumber(PIX_TAG_PAPER_SOURCE, 0).ok());
    EXPECT_EQ(Drv().StartPage().raw, ErrorOf(-4429));
}

INSTANTIATE_TEST_SUITE_P(Libraries, LibraryVariants,
                         ::testing::Values("layout", "lmaspi_complete", "lmaspi_no_status_ex",
                                           "lmaspi_no_reset"));

TEST_F(OpenTest, MessageMapOwnAndDefault) {
    ASSERT_EQ(Open("m3600f"), 0);
    // A message the driver does not answer gets the framework's default.
    EXPECT_EQ(Drv().Send(999, 0, 0), ErrorOf(PIX_ERR_NOT_SUPPORTED));
    // 545 is answered by the kit: the module instance.
    EXPECT_NE(Drv().Instance(), nullptr);
    // Own handlers return their own status and go no further: an end of a
    // page that never started still passes on, a read answers itself.
    EXPECT_EQ(Drv().EndPage().raw, 0);
    uint8_t buffer[16];
    EXPECT_EQ(Drv().Read(buffer, sizeof buffer), ErrorOf(-4522));
}

TEST_F(OpenTest, NullHandleGoesStraightToTheDefault) {
    OneScanner("m3600f");
    PixMsgProc pixMain = RawPixMain();
    ASSERT_NE(pixMain, nullptr);
    ClearLog();
    // An open without a handle does not open: nothing reaches the scanner.
    EXPECT_EQ(pixMain(nullptr, PIX_MSG_OPEN, 0, 0), 0);
    EXPECT_EQ(pixMain(nullptr, PIX_MSG_LIST_SETUP, 0, 0), 0);
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(pixMain(nullptr, PIX_MSG_SET_LONG, PIX_TAG_BRIGHTNESS, 0),
              PixStatus(PIX_ERR_BAD_ARGUMENT, 0));
}

TEST_F(OpenTest, HostSetsOfUnknownTagsAndValuesOutsideTheChoices) {
    ASSERT_EQ(Open("m3600f"), 0);
    EXPECT_EQ(Drv().SetNumber(4321, 1).error(), PIX_ERR_UNKNOWN_TAG);
    EXPECT_EQ(Drv().SetNumber(PIX_TAG_BRIGHTNESS, 300).error(), PIX_ERR_NOT_ALLOWED);
    EXPECT_EQ(Number(PIX_TAG_BRIGHTNESS), 128);
    EXPECT_EQ(Drv().SetNumber(PIX_TAG_SAMPLES_PER_PIXEL, 4).error(), PIX_ERR_NOT_ALLOWED);
    EXPECT_EQ(Drv().SetText(PIX_TAG_HALFTONE, "Pattern 9").error(), PIX_ERR_NOT_ALLOWED);
    EXPECT_EQ(Text(PIX_TAG_HALFTONE), "None");
    EXPECT_EQ(Drv().SetNumber(PIX_TAG_PAPER_SOURCE, 1).error(), PIX_ERR_NOT_ALLOWED);
    EXPECT_EQ(Drv().SetText(PIX_TAG_BRIGHTNESS, "x").error(), PIX_ERR_WRONG_TYPE);
}

}  // namespace
