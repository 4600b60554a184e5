// Scan start and stop, calibration and image transfer through the simulated
// bus: what StartScan, StopScan, ReadScan and the small controls send, and
// how they take the scanner's answers and failures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/buffers.h"
#include "core/library_exports.h"
#include "core/state.h"
#include "lmplat/control.h"
#include "scan/scan_state.h"
#include "scan_fixture.h"

namespace {

using namespace scantest;
namespace lm = lmaspi;
using Bytes = std::vector<uint8_t>;

// Each test presets library globals, sets simulator faults through Fault and then checks three
// things: the return value, the globals, and the commands logged since the last ClearLog.
class StartStopTest : public ScanTest {
protected:
    // Library state as SetScanParameter leaves it for a plain page.
    static void Page(uint8_t mode, uint32_t lineBytes, uint16_t lines) {
        lm::CurrentScanMode = mode;
        lm::CurrentColorFilter = 0;
        lm::LineBytes = lineBytes;
        lm::RequestedLines = lm::ScanLines = lines;
    }
    // Start a scan the device accepts with a data over- or under-run (an
    // answer in place of the device's, which holds no window here).
    static void StartAccepted() {
        // The accepted SCAN leaves ScanInProgress at 1, so a test that starts again must first
        // stop the scan or reset that flag. ASSERT_EQ needs a void function and leaves only this
        // helper when it fails; the calling test goes on.
        Fault("1b host 12 count=1");
        ASSERT_EQ(lm::StartScan(), 1);
        // Drops the SCAN from the log, so that Sent() and Opcodes() show only what the test itself
        // causes.
        ClearLog();
    }
    static void ExpectSense(uint8_t key, uint8_t asc, uint8_t ascq) {
        EXPECT_EQ(lm::ErrorRecord.SenseKey, key);
        EXPECT_EQ(lm::ErrorRecord.SenseASC, asc);
        EXPECT_EQ(lm::ErrorRecord.SenseASCQ, ascq);
    }
};

// ---- StartScan / StopScan ------------------------------------------------------

TEST_F(StartStopTest, SecondStartSendsNothing) {
    StartAccepted();
    EXPECT_EQ(lm::ScanInProgress, 1);
    // A nonzero code set beforehand shows whether a call touches the record: a refused start keeps
    // it, while StopScan with no open scan resets it to 0.
    lm::ErrorRecord.ErrorCode = ERR_NO_SCANNER;
    EXPECT_EQ(lm::StartScan(), 0);
    EXPECT_EQ(lm::ErrorRecord.ErrorCode, ERR_NO_SCANNER);  // unchanged
    EXPECT_EQ(lm::ScanInProgress, 1);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(StartStopTest, StopScanReleasesOnlyAnOpenScan) {
    lm::ErrorRecord.ErrorCode = ERR_NO_SCANNER;
    EXPECT_EQ(lm::StopScan(), 1);
    EXPECT_EQ(lm::ErrorRecord.ErrorCode, 0);
    EXPECT_TRUE(Sent().empty());

    StartAccepted();
    EXPECT_EQ(lm::StopScan(), 1);
    EXPECT_EQ(Opcodes(), "17");
    EXPECT_EQ(lm::ScanInProgress, 0);

    // A failed RELEASE UNIT is reported, the scan is closed anyway.
    StartAccepted();
    Fault("17 check 05/24/00 count=1");
    EXPECT_EQ(lm::StopScan(), 0);
    EXPECT_EQ(lm::ScanInProgress, 0);
    // Succeeds because the failed stop before it already cleared ScanInProgress, so there is no
    // scan left to release.
    EXPECT_EQ(lm::StopScan(), 1);
}

TEST_F(StartStopTest, ScanResultRule) {
    struct Case {
        const char* fault;
        const char* second;  // the answer to a second SCAN (after UNIT ATTENTION)
        int32_t result;
        uint8_t key, asc, ascq;  // sense afterwards (preset 0B/47/00)
    };
    const Case cases[] = {
        // UNIT ATTENTION: not executed, so SCAN once more; that answer decides.
        {"check 06/29/00", "host 12", 1, 0, 0, 0},
        {"check 06/29/00", "check 06/29/00", 0, 6, 0x29, 0},
        {"check 06/29/00", "check 05/24/00", 0, 5, 0x24, 0},
        {"host 12", nullptr, 1, 0, 0, 0},            // data over- or under-run: good
        {"check 05/24/00", nullptr, 0, 5, 0x24, 0},  // refused
        {"check 02/04/01", nullptr, 0, 2, 4, 1},     // not ready
        {"host 11", nullptr, 0, 0x0B, 0x47, 0},      // other host status
        {"busy", nullptr, 0, 0x0B, 0x47, 0},
        {"gone", nullptr, 0, 0x0B, 0x47, 0},
        {"hang", nullptr, 0, 0x0B, 0x47, 0},  // time-out after 60 s
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + ", then " + (c.second ? c.second : "-"));
        // An accepted row leaves the flag at 1, and StartScan would then refuse the next row
        // without sending a SCAN.
        lm::ScanInProgress = 0;
        // The preset makes a cleared record visible: host 12 must end at 00/00/00 and a CHECK
        // CONDITION at its own sense, while the answers that bring no sense must end at 0B/47/00.
        lm::ErrorRecord.SenseKey = 0x0B;
        lm::ErrorRecord.SenseASC = 0x47;
        lm::ErrorRecord.SenseASCQ = 0;
        ClearLog();
        Fault(std::string("1b ") + c.fault + " count=1");
        // after=1 lets the first SCAN pass this fault by, so it meets the first answer and the
        // repeated SCAN meets this one. A second UNIT ATTENTION is final: the row expects two
        // SCANs, not three.
        if (c.second) Fault(std::string("1b ") + c.second + " count=1 after=1");
        const uint32_t start = plat_tick_count();
        EXPECT_EQ(lm::StartScan(), c.result);
        EXPECT_EQ(lm::ScanInProgress, c.result);
        ExpectSense(c.key, c.asc, c.ascq);
        const auto sent = Sent();
        ASSERT_EQ(sent.size(), c.second ? 2u : 1u);
        for (const auto& scan : sent) {
            EXPECT_EQ(scan.cdb, "1b0000000100");
            EXPECT_EQ(scan.len, 1u);
            EXPECT_EQ(scan.data, "01");  // the one data byte, direction left to the command
        }
        // Removes faults that were not used up, which would otherwise answer a command of the next
        // row.
        Sim("dev 0 2 fault clear");
        if (std::string(c.fault) == "hang") {
            // The wait is measured on the platform's tick count: at least the full 60000 ms, with
            // less than 50 ms on top.
            EXPECT_GE(plat_tick_count() - start, 60000u);
            EXPECT_LT(plat_tick_count() - start, 60050u);
        }
    }
}

TEST_F(StartStopTest, CalibrationStatusIsAskedInEitherForm) {
    struct Case {
        const char* name;
        uint32_t flags;
        std::vector<std::string> cdbs;
    };
    // Two literals with no comma between them join into one ten-byte CDB. Bytes 6 to 8 hold the
    // transfer length: 000001 asks for the single status byte, 000010 for 16 bytes of calibration
    // information. With both flags set only the status byte is read.
    const Case cases[] = {
        {"no calibration status", 0, {"1b0000000100"}},
        // A failed status READ is not an error: the scan starts uncalibrated.
        {"status byte",
         lm::kFeatureCalibrationStatus,
         {"28006800"
          "0a0d00000100",
          "1b0000000100"}},
        {"calibration information",
         lm::kFeatureCalibrationInfo,
         {"28006000"
          "0a0d00001000",
          "1b0000000100"}},
        {"status byte wins",
         lm::kFeatureCalibrationStatus | lm::kFeatureCalibrationInfo,
         {"28006800"
          "0a0d00000100",
          "1b0000000100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lm::ScanInProgress = 0;
        Describe({.featureFlags = c.flags});
        // The row without a calibration flag sends no READ and leaves this fault unused, hence the
        // clearing at the end of the loop.
        Fault("28 check 05/24/00 count=1");
        Fault("1b host 12 count=1");
        ClearLog();
        EXPECT_EQ(lm::StartScan(), 1);
        std::vector<std::string> cdbs;
        for (const auto& s : Sent()) cdbs.push_back(s.cdb);
        EXPECT_EQ(cdbs, c.cdbs);
        Sim("dev 0 2 fault clear");
    }
}

TEST_F(StartStopTest, FailedToneDownloadStopsTheStart) {
    Describe({.featureFlags = lm::kFeatureToneDownload});
    Page(2, 100, 10);
    lm::GammaPending = 1;
    Fault("2a check 05/24/00");
    EXPECT_EQ(lm::StartScan(), 0);
    EXPECT_EQ(lm::ScanInProgress, 0);
    // Something was sent, but no SCAN: the tone download comes first and its failure ends the
    // start. GammaPending drops to 0 even so, so the failed table does not stay pending.
    EXPECT_FALSE(Sent().empty());
    EXPECT_TRUE(SentWith("1b").empty());
    EXPECT_EQ(lm::GammaPending, 0u);
}

TEST_F(StartStopTest, StartBeforeInitializeDriverFails) {
    lm::ResetModuleStateForTest();
    EXPECT_EQ(lm::StartScan(), 0);
    EXPECT_EQ(lm::ScanInProgress, 0);
    uint8_t status = 7, data[4] = {};
    // Outside a scan ReadScan returns 1 without doing anything. Forcing the flag takes it past
    // that case, so the 0 comes from the driver not being initialized, and the caller's status
    // byte stays as it was.
    lm::ScanInProgress = 1;
    EXPECT_EQ(lm::ReadScan(&status, data, sizeof data), 0);
    EXPECT_EQ(status, 7);
}

// ---- small controls --------------------------------------------------------------

TEST_F(StartStopTest, DoCalibrationFunctionCodes) {
    struct Case {
        uint8_t first, second;
        const char* cdb;
    };
    // The first argument alone picks byte 1 of the CDB: 0 gives 08, 1 gives 04, 2 gives 05. The
    // pairs 0,0 and 0,9 send the same command, so the second argument has no effect there, and
    // 0x77 shows up nowhere in the CDB.
    for (const Case& c : {Case{0, 0, "31080000000000000000"}, Case{0, 9, "31080000000000000000"},
                          Case{1, 0, "31040000000000000000"}, Case{2, 3, "31050000000000000000"}}) {
        ClearLog();
        lm::ErrorRecord.ErrorCode = ERR_NO_SCANNER;
        lm::DoCalibration(c.first, c.second, 0x77);
        EXPECT_EQ(lm::ErrorRecord.ErrorCode, 0);
        const auto sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].cdb, c.cdb);
    }
}

TEST_F(StartStopTest, TransLightSwitchWithoutTheCapability) {
    Page(4, 3000, 100);
    lm::ErrorRecord.ErrorCode = ERR_NO_SCANNER;
    // Without the capability the call counts as a success: it returns 1 and clears the old error,
    // but sends nothing.
    EXPECT_EQ(lm::FlatbedTransLightSwitch(1), 1);
    EXPECT_EQ(lm::ErrorRecord.ErrorCode, 0);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(lm::LineBytes, 3000u);  // the scan parameters stay
    EXPECT_EQ(lm::ScanLines, 100);
}

TEST_F(StartStopTest, SpeedControls) {
    struct Case {
        uint8_t mode, stored;
    };
    // Any nonzero mode is stored as 1. The 0 follows a 7, so the row also shows the flag going
    // back from 1 to 0.
    for (const Case& c : {Case{7, 1}, Case{0, 0}, Case{1, 1}, Case{2, 1}, Case{255, 1}}) {
        EXPECT_EQ(lm::SetSpeedMode(c.mode), 1);
        EXPECT_EQ(lm::SpeedMode, c.stored) << int(c.mode);
    }
    EXPECT_EQ(lm::SlowDownScanSpeed(), 1);
    EXPECT_EQ(lm::SpeedUpScanSpeed(), 1);
    EXPECT_TRUE(Sent().empty());
}

// ---- ReadScan without image data ---------------------------------------------------

TEST_F(StartStopTest, ReadOutsideAScanDoesNothing) {
    Page(2, 100, 10);
    uint8_t status = 9;
    Bytes data(50, 0xCC);
    lm::ErrorRecord.ErrorCode = ERR_NO_SCANNER;
    // Two reads count as successes that deliver nothing: one with no scan open, and further down
    // one of 0 bytes inside an open scan. The 9 and the 0xCC bytes show that neither writes to the
    // caller's memory.
    EXPECT_EQ(lm::ReadScan(&status, data.data(), 50), 1);
    EXPECT_EQ(lm::ErrorRecord.ErrorCode, 0);
    StartAccepted();
    EXPECT_EQ(lm::ReadScan(&status, data.data(), 0), 1);
    EXPECT_EQ(status, 9);
    EXPECT_EQ(data, Bytes(50, 0xCC));
    EXPECT_TRUE(Sent().empty());
}

TEST_F(StartStopTest, FailedBlockReadAbandonsThePage) {
    struct Case {
        const char* fault;
        uint32_t timeout;  // virtual milliseconds the READ takes
    };
    // Only the hanging READ costs time, 40 s against the 60 s of a hanging SCAN; the other
    // failures must return within 50 ms. A short transfer of 100 bytes is a failure too, although
    // the caller asked for just 100.
    for (const Case& c :
         {Case{"check 03/11/00", 0}, Case{"hang", 40000}, Case{"gone", 0}, Case{"short 100", 0}}) {
        SCOPED_TRACE(c.fault);
        Page(4, 3000, 100);
        StartAccepted();
        Fault(std::string("28 ") + c.fault + " count=1");
        uint8_t status = 9;
        Bytes data(100, 0);
        const uint32_t start = plat_tick_count();
        EXPECT_EQ(lm::ReadScan(&status, data.data(), 100), 0);
        EXPECT_GE(plat_tick_count() - start, c.timeout);
        EXPECT_LT(plat_tick_count() - start, c.timeout + 50);
        EXPECT_EQ(status, 9);
        // One READ of 21 lines of 3000 bytes.
        auto sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        // Bytes 6 to 8 are 00F618, which is 63000: the library reads a whole block of lines even
        // though the caller wants 100 bytes.
        EXPECT_EQ(sent[0].cdb, "280000000a0d00f61800");
        EXPECT_EQ(sent[0].len, 63000u);
        // The scan stays open; the rest of the page is gone.
        EXPECT_EQ(lm::ScanInProgress, 1);
        // After the failure a further read returns 1 without another READ, so the log still holds
        // one command. Closing the scan remains the caller's job, and StopScan then adds the 17
        // after the 28.
        EXPECT_EQ(lm::ReadScan(&status, data.data(), 100), 1);
        EXPECT_EQ(Sent().size(), 1u);
        EXPECT_EQ(lm::StopScan(), 1);
        EXPECT_EQ(Opcodes(), "2817");
        Sim("dev 0 2 fault clear");
    }
}

}  // namespace
