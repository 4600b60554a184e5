// White-box: the device listing's own ASPI binding and INQUIRY probe
// (scanscsi.cpp linked in), against failure fixtures of ASPI in a Windows
// directory of the test's own, on the virtual clock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lmplat/control.h"
#include "lmplat/platform.h"
#include "lumedra.h"
#include "scanlib_env.h"
#include "scanscsi.h"
#include "test_env.h"

namespace {

class ScsiProbe : public ::testing::Test {
protected:
    void SetUp() override {
        if (!plat_ctl_clock_is_virtual()) plat_ctl_clock_virtual(1);
        plat_ctl_set_platform_id(0);
        windows_ = scantest::MakeTempWindows("scsiprobe", "system32");
        plat_ctl_set_windows_directory(windows_.windows.c_str());
    }
    void TearDown() override {
        CloseASPI();
        plat_ctl_set_platform_id(0);
        plat_ctl_set_windows_directory(lmtest::layout_dir().c_str());
    }
    void UseAspi(const std::string& fixture, const std::string& folder) {
        lmtest::copy_file(scantest::FixturePath(fixture),
                          lmtest::join(lmtest::join(windows_.windows, folder), "wnaspi32.dll"));
    }
    template <typename F>
    F Fake(const char* name) {
        return reinterpret_cast<F>(plat_get_proc(hASPI, name));
    }
    scantest::TempWindows windows_;
};

TEST_F(ScsiProbe, AspiPathByPlatformAndBinding) {
    uint8_t adapters = 0xEE;
    EXPECT_EQ(OpenASPI(nullptr, &adapters), LM_ERR_NO_ASPI);  // nothing there
    EXPECT_EQ(hASPI, nullptr);

    UseAspi("aspi_accept", "system");
    EXPECT_EQ(OpenASPI(nullptr, &adapters), LM_ERR_NO_ASPI);  // NT looks in system32
    plat_ctl_set_platform_id(1);
    EXPECT_EQ(OpenASPI(nullptr, &adapters), 0);
    EXPECT_EQ(adapters, 1);
    EXPECT_NE(hASPI, nullptr);
    CloseASPI();
    EXPECT_EQ(hASPI, nullptr);

    plat_ctl_set_platform_id(0);
    UseAspi("aspi_many_adapters", "system32");
    EXPECT_EQ(OpenASPI(nullptr, &adapters), 0);
    EXPECT_EQ(adapters, 9);  // the count alone
    CloseASPI();
}

TEST_F(ScsiProbe, AspiLackingAnEntryPointCannotBeLoaded) {
    for (const char* fixture : {"aspi_no_send", "aspi_no_support"}) {
        SCOPED_TRACE(fixture);
        windows_ = scantest::MakeTempWindows("scsiprobe", "system32");
        plat_ctl_set_windows_directory(windows_.windows.c_str());
        UseAspi(fixture, "system32");
        uint8_t adapters = 0;
        EXPECT_EQ(OpenASPI(nullptr, &adapters), LM_ERR_NO_ASPI);
        EXPECT_EQ(hASPI, nullptr);
    }
}

// The Windows directory and "\system32\wnaspi32.dll" must fit 144 bytes with
// the terminator.
TEST_F(ScsiProbe, PathThatDoesNotFitCannotBeLoaded) {
    const std::string tail =
        std::string(1, lmtest::separator()) + "system32" + lmtest::separator() + "wnaspi32.dll";
    for (size_t total : {size_t{143}, size_t{144}}) {
        SCOPED_TRACE(total);
        std::string dir = lmtest::make_temp_dir("w");
        ASSERT_LT(dir.size() + 2 + tail.size(), total);
        dir = lmtest::join(dir, std::string(total - tail.size() - dir.size() - 1, 'w'));
        ASSERT_EQ(dir.size() + tail.size(), total);
        lmtest::copy_file(scantest::FixturePath("aspi_accept"), dir + tail);
        plat_ctl_set_windows_directory(dir.c_str());
        uint8_t adapters = 0;
        EXPECT_EQ(OpenASPI(nullptr, &adapters), total < 144 ? 0 : LM_ERR_NO_ASPI);
        CloseASPI();
    }
}

// An INQUIRY that never ends times out when more than 6000 ms have passed
// on the virtual clock, exactly then; one that the abort cannot withdraw
// keeps its record: nothing more is sent with it and its position counts as
// absent until the request has ended.
TEST_F(ScsiProbe, StuckInquiryKeepsTheRecordUntilItEnds) {
    UseAspi("aspi_stuck", "system32");
    uint8_t adapters = 0;
    ASSERT_EQ(OpenASPI(nullptr, &adapters), 0);
    auto requests = Fake<uint32_t (*)()>("FakeAspiRequests");
    auto finish = Fake<int (*)()>("FakeAspiFinish");
    ASSERT_TRUE(requests && finish);

    char shown[50] = "x";
    uint32_t before = plat_tick_count();
    EXPECT_EQ(CheckDeviceName(nullptr, 1, 0, shown), 0);
    EXPECT_EQ(plat_tick_count() - before, 6001u);
    EXPECT_EQ(requests(), 1u);
    EXPECT_TRUE(ProbeRecords[0].busy);
    EXPECT_STREQ(shown, "x");

    before = plat_tick_count();
    EXPECT_EQ(CheckDeviceName(nullptr, 2, 0, shown), 0);
    EXPECT_EQ(plat_tick_count() - before, 0u);  // absent at once
    EXPECT_EQ(requests(), 1u);

    ASSERT_EQ(finish(), 1);
    EXPECT_EQ(CheckDeviceName(nullptr, 3, 0, shown), 0);  // the record is free again
    EXPECT_EQ(requests(), 2u);
    EXPECT_EQ(ProbeRecords[0].srb.SRB_Target, 3);
    finish();
}

// The request asks for an event: ASPI signals it when the INQUIRY ends.
TEST_F(ScsiProbe, RequestRecordCarriesItsEvent) {
    UseAspi("aspi_accept", "system32");
    uint8_t adapters = 0;
    ASSERT_EQ(OpenASPI(nullptr, &adapters), 0);
    char shown[50] = "x";
    // Completes at once with type 0 data: not a scanner.
    EXPECT_EQ(CheckDeviceName(nullptr, 6, 2, shown), 0);
    const SRB_ExecSCSICmd& srb = ProbeRecords[0].srb;
    EXPECT_EQ(srb.SRB_Cmd, SC_EXEC_SCSI_CMD);
    EXPECT_EQ(srb.SRB_HaId, 2);
    EXPECT_EQ(srb.SRB_Target, 6);
    EXPECT_EQ(srb.SRB_Flags, SRB_EVENT_NOTIFY);
    EXPECT_EQ(srb.SRB_Lun, 0);
    // Packed fields are copied out before they are compared.
    uint8_t* const buffer = srb.SRB_BufPointer;
    const uint32_t length = srb.SRB_BufLen;
    void* const post = srb.SRB_PostProc;
    EXPECT_EQ(buffer, ProbeRecords[0].buffer);
    EXPECT_EQ(length, 50u);
    EXPECT_EQ(srb.SRB_SenseLen, 22);
    EXPECT_EQ(srb.SRB_CDBLen, 6);
    const uint8_t cdb[6] = {0x12, 0, 0, 0, 0x32, 0};
    EXPECT_EQ(std::memcmp(srb.CDBByte, cdb, 6), 0);
    ASSERT_NE(post, nullptr);
    EXPECT_EQ(post, ProbeRecords[0].event);
    CloseASPI();
    EXPECT_EQ(ProbeRecords[0].event, nullptr) << "closed with ASPI";
}

// Bytes 8 to 35 as the device sent them, a NUL as a blank (it would end the
// text early); adapter 0 as the listing always named it, the other adapters
// by number.
TEST(DisplayString, NamesTheAdapterAboveZero) {
    uint8_t inquiry[kInquiryBufferSize] = {};
    const char sent[] = "LUMEDRA Quillon M3600F  1.10";  // 28 bytes
    std::memcpy(inquiry + 8, sent, 28);
    inquiry[36] = 'X';  // not part of it
    const struct {
        uint8_t adapter, target;
        const char* text;
    } cases[] = {
        {0, 3, "SCSI ID#3 - LUMEDRA Quillon M3600F  1.10"},
        {1, 3, "SCSI 1 ID#3 - LUMEDRA Quillon M3600F  1.10"},
        {12, 0, "SCSI 12 ID#0 - LUMEDRA Quillon M3600F  1.10"},
        {255, 255, "SCSI 255 ID#255 - LUMEDRA Quillon M3600F  1.10"},  // the longest: 46
    };
    for (const auto& c : cases) {
        char out[50];
        std::memset(out, 'x', sizeof out);
        BuildDisplayString(c.adapter, c.target, inquiry, out);
        EXPECT_STREQ(out, c.text);
    }

    inquiry[8 + 7] = 0;      // NUL inside the vendor field
    inquiry[8 + 27] = 0xB5;  // kept as sent
    char out[50];
    BuildDisplayString(0, 3, inquiry, out);
    EXPECT_STREQ(out, "SCSI ID#3 - LUMEDRA Quillon M3600F  1.1\xB5");
}

// The driver matches remembered and chosen texts by their beginning: no
// device's full text may begin with another device's, whatever the adapters.
TEST(DisplayString, NoDeviceTextBeginsWithAnothers) {
    uint8_t inquiry[kInquiryBufferSize];
    std::memset(inquiry, ' ', sizeof inquiry);
    std::vector<std::string> texts;
    for (int a : {0, 1, 2, 10, 12, 100, 255}) {
        for (int t = 0; t <= 6; ++t) {
            char out[50];
            BuildDisplayString(static_cast<uint8_t>(a), static_cast<uint8_t>(t), inquiry, out);
            texts.emplace_back(out);
        }
    }
    for (const std::string& x : texts) {
        for (const std::string& y : texts) {
            if (&x == &y) continue;
            EXPECT_NE(y.rfind(x, 0), 0u) << "'" << y << "' begins with '" << x << "'";
        }
    }
}

}  // namespace
