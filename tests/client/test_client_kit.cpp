// The client kit's own rules: which INQUIRY answers count as a scanner, what
// happens to a request that does not end in time (withdrawn, or kept while
// ASPI still holds it), the button probe, and the library binding with its
// status code.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lmclient/aspi_client.h"
#include "lmclient/button_probe.h"
#include "lmclient/scanner_library.h"
#include "lmplat/control.h"
#include "lmplat/platform.h"
#include "scanlib_env.h"
#include "test_env.h"

namespace {

constexpr uint32_t kTimeoutMs = 200;

class ClientKitTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat_ctl_set_windows_directory(lmtest::layout_dir().c_str());
        plat_ctl_clock_virtual(1);
        std::string error;
        ASSERT_TRUE(aspi_.Load(&error)) << error;
        scantest::LoadBus(
            "[bus]\nadapters=1\n[adapter0]\ntarget2=scanner:m3600\ntarget3=scanner:m2400f\n"
            "target4=disk\ntarget5=device:3\ntarget6=device:31\n");
    }
    void TearDown() override {
        scantest::Sim("load");
        plat_ctl_clock_virtual(0);
    }
    lmclient::AspiClient aspi_;
};

TEST_F(ClientKitTest, OnlyAScannerPassesTheInquiryCheck) {
    const struct {
        int target;
        bool scanner;
        const char* what;
    } cases[] = {{2, true, "a scanner"},   {3, true, "a scanner without buttons"},
                 {4, false, "a disk"},     {5, false, "a processor device"},
                 {6, false, "type 31"},    {1, false, "an empty position"},
                 {7, false, "the adapter"}};
    for (const auto& c : cases) {
        uint8_t data[96] = {};
        EXPECT_EQ(aspi_.InquireScanner(0, c.target, data, kTimeoutMs), c.scanner) << c.what;
    }
}

// A request ends when ASPI signals its event: the wait takes the bus latency
// on the virtual clock and no more; the INQUIRYs of one adapter go out
// together and end in one latency.
TEST_F(ClientKitTest, WaitEndsWhenTheRequestCompletes) {
    for (uint32_t latency : {0u, 1u, 30u}) {
        SCOPED_TRACE(latency);
        scantest::Sim("latency " + std::to_string(latency));
        uint8_t data[96] = {};
        uint32_t before = plat_tick_count();
        EXPECT_TRUE(aspi_.InquireScanner(0, 2, data, kTimeoutMs));
        EXPECT_EQ(plat_tick_count() - before, latency) << "one INQUIRY";

        before = plat_tick_count();
        const std::vector<lmclient::InquiryAnswer> found =
            aspi_.InquireScanners(0, 1, 6, kTimeoutMs);
        EXPECT_EQ(plat_tick_count() - before, latency) << "six INQUIRYs";
        ASSERT_EQ(found.size(), 2u);
        EXPECT_EQ(found[0].target, 2);
        EXPECT_EQ(found[1].target, 3);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(found[1].data) + 16, 14),
                  "Quillon M2400F");
    }
    EXPECT_TRUE(aspi_.InquireScanners(0, 4, 3, kTimeoutMs).empty()) << "no targets";
}

TEST_F(ClientKitTest, BadRequestsAreRefusedWithoutSending) {
    scantest::ClearDeviceLog(0, 2);
    uint8_t data[4] = {};
    const uint8_t cdb[6] = {0x12, 0, 0, 0, 4, 0};
    EXPECT_FALSE(aspi_.Read(0, 2, nullptr, 6, data, sizeof data, kTimeoutMs));
    EXPECT_FALSE(aspi_.Read(0, 2, cdb, 0, data, sizeof data, kTimeoutMs));
    EXPECT_FALSE(aspi_.Read(0, 2, cdb, 17, data, sizeof data, kTimeoutMs));
    EXPECT_FALSE(aspi_.Read(0, 2, cdb, 6, nullptr, sizeof data, kTimeoutMs));
    EXPECT_FALSE(aspi_.Read(-1, 2, cdb, 6, data, sizeof data, kTimeoutMs));
    EXPECT_FALSE(aspi_.Read(0, 8, cdb, 6, data, sizeof data, kTimeoutMs));
    EXPECT_TRUE(scantest::DeviceLog(0, 2).empty());
}

TEST_F(ClientKitTest, ButtonProbeTellsScannersAndLatchedPresses) {
    EXPECT_TRUE(lmclient::ProbeScanner(aspi_, 0, 2).buttons);
    EXPECT_TRUE(lmclient::ProbeScanner(aspi_, 0, 3).answers);
    EXPECT_FALSE(lmclient::ProbeScanner(aspi_, 0, 3).buttons);
    EXPECT_FALSE(lmclient::ProbeScanner(aspi_, 0, 4).answers);

    EXPECT_FALSE(lmclient::ButtonLatched(aspi_, 0, 2));
    scantest::Sim("dev 0 2 press 1");
    EXPECT_TRUE(lmclient::ButtonLatched(aspi_, 0, 2));
    EXPECT_TRUE(lmclient::ButtonLatched(aspi_, 0, 2));  // reading keeps the latch
}

// The stand-in withdraws a hanging request: its record is freed and the next
// request goes out at once.
TEST_F(ClientKitTest, WithdrawnRequestDoesNotHoldUpTheNext) {
    scantest::Sim("dev 0 2 fault 12 hang count=1");
    uint8_t data[96] = {};
    const uint32_t before = plat_tick_count();
    EXPECT_FALSE(aspi_.InquireScanner(0, 2, data, kTimeoutMs));
    EXPECT_EQ(plat_tick_count() - before, kTimeoutMs) << "the time-out, exactly";
    EXPECT_EQ(lmclient::RequestsStillPending(), 0u);
    EXPECT_TRUE(aspi_.InquireScanner(0, 2, data, kTimeoutMs));
    EXPECT_EQ(scantest::Sim("pending"), "0");
}

// A fixture whose requests stay pending and whose aborts fail: the request
// stays ASPI's after its time-out.
class StuckRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat_ctl_clock_virtual(1);
        const scantest::TempWindows win = scantest::MakeTempWindows("client-stuck", "system32");
        const std::string path = lmtest::join(win.system, "wnaspi32.dll");
        lmtest::copy_file(scantest::FixturePath("aspi_stuck"), path);
        plat_ctl_set_windows_directory(win.windows.c_str());
        std::string error;
        ASSERT_TRUE(aspi_.Load(&error)) << error;
        module_ = plat_load_library(path.c_str());
        ASSERT_NE(module_, nullptr);
        requests_ = reinterpret_cast<CountProc>(plat_get_proc(module_, "FakeAspiRequests"));
        finish_ = reinterpret_cast<FinishProc>(plat_get_proc(module_, "FakeAspiFinish"));
        ASSERT_TRUE(requests_ && finish_);
    }
    void TearDown() override {
        if (finish_) finish_();
        plat_ctl_set_windows_directory(lmtest::layout_dir().c_str());
        plat_ctl_clock_virtual(0);
    }
    using CountProc = uint32_t(ASPI_CALL*)(void);
    using FinishProc = int(ASPI_CALL*)(void);
    lmclient::AspiClient aspi_;
    plat_module module_ = nullptr;
    CountProc requests_ = nullptr;
    FinishProc finish_ = nullptr;
};

TEST_F(StuckRequestTest, RequestOutlivesItsTimeOutUntilItEnds) {
    uint8_t data[96] = {};
    const uint32_t before = plat_tick_count();
    EXPECT_FALSE(aspi_.InquireScanner(0, 2, data, kTimeoutMs));
    EXPECT_EQ(plat_tick_count() - before, kTimeoutMs);
    EXPECT_EQ(requests_(), 1u);
    EXPECT_EQ(lmclient::RequestsStillPending(), 1u);

    // While ASPI holds it nothing else is sent.
    EXPECT_FALSE(aspi_.InquireScanner(0, 3, data, kTimeoutMs));
    EXPECT_FALSE(lmclient::ButtonLatched(aspi_, 0, 2));
    EXPECT_EQ(requests_(), 1u);

    // The fixture ends it by writing into the record it was given: still
    // allocated (AddressSanitizer would report a freed one).
    ASSERT_EQ(finish_(), 1);
    EXPECT_EQ(lmclient::RequestsStillPending(), 0u);
    EXPECT_FALSE(aspi_.InquireScanner(0, 2, data, kTimeoutMs));  // sent, and stuck again
    EXPECT_EQ(requests_(), 2u);
}

// The library binding: every export of the built library, its status code.
TEST(ScannerLibraryTest, BindsTheBuiltLibraryAndReportsItsStatus) {
    plat_ctl_set_windows_directory(lmtest::layout_dir().c_str());
    lmclient::ScannerLibrary library;
    EXPECT_EQ(library.LastStatus(), 0);  // nothing bound yet
    std::string error;
    ASSERT_TRUE(library.Load(&error)) << error;
    EXPECT_TRUE(library.Loaded());
    EXPECT_NE(library.ReadFlashRAMInfo, nullptr);
    scantest::LoadBus("[bus]\nadapters=1\n[adapter0]\n");
    ASSERT_EQ(library.InitializeDriver(), 1);
    EXPECT_EQ(library.InitializeScanner(), 0);
    EXPECT_EQ(library.LastStatus(), ERR_NO_SCANNER);
    library.TerminateDriver();
    scantest::Sim("load");
}

TEST(ScannerLibraryTest, LibraryLackingAnExportIsRefused) {
    const scantest::TempWindows win = scantest::MakeTempWindows("client-partial", "system32");
    lmtest::copy_file(
        lmtest::join(lmtest::join(lmtest::join(lmtest::build_dir(), "fixtures"), "lmaspi_no_stop"),
                     "LMASPI32.DLL"),
        lmtest::join(lmtest::join(lmtest::join(win.windows, "ZIVADOR"), "SCANDRV"),
                     "LMASPI32.DLL"));
    plat_ctl_set_windows_directory(win.windows.c_str());
    lmclient::ScannerLibrary library;
    std::string error;
    EXPECT_FALSE(library.Load(&error, lmclient::Exports::Paired));
    EXPECT_NE(error.find("lacks StopScan"), std::string::npos) << error;
    EXPECT_FALSE(library.Loaded());
    EXPECT_EQ(library.StartScan, nullptr);
    EXPECT_EQ(library.LastStatus(), 0);
    plat_ctl_set_windows_directory(lmtest::layout_dir().c_str());
}

}  // namespace
