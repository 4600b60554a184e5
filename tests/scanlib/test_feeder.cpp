// Feeder and page status through the simulated scanner: the feeder status
// command with and without the RESERVE/RELEASE wrapping, the end-of-page
// READ, and the two requests that send nothing.
#include <gtest/gtest.h>

#include <string>

#include "core/execute.h"
#include "core/library_exports.h"
#include "core/state.h"
#include "scan_fixture.h"

namespace {

using namespace scantest;
namespace lm = lmaspi;

using FeederTest = ScanTest;

// The fifth byte, 01, is the transfer length, which matches the length of 1 checked in the log.
constexpr const char* kFeederStatusCdb = "080000000100";
// In this ten-byte READ, bytes 6 to 8 hold the transfer length, 000001, so one byte is requested.
constexpr const char* kPageStatusCdb = "280040000a0d00000100";

TEST_F(FeederTest, FeederStatusWithAndWithoutWrapping) {
    const struct {
        const char* name;
        uint32_t featureFlags;
        const char* fault;
        const char* opcodes;
        // -1 means that neither the result nor the status byte is checked for this case.
        int32_t result;
        uint8_t status;  // the caller's byte afterwards (preset 0x77)
    } cases[] = {
        {"plain, status refused", 0, "08 check 05/24/00", "08", 0, 0},
        {"wrapped, status refused", lm::kFeatureFeederStatus, "08 check 05/24/00", "160817", 0, 0},
        {"wrapped, RESERVE refused", lm::kFeatureFeederStatus, "16 check 05/24/00", "16", 0, 0x77},
        {"wrapped, RELEASE refused is not reported", lm::kFeatureFeederStatus, "17 check 05/24/00",
         "160817", -1, 0xFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sim("dev 0 2 clear");
        Fault(c.fault);
        Describe({.featureFlags = c.featureFlags});
        // The preset 9 must become 0 although the call may fail: a refusal by the scanner shows in
        // the return value and the sense fields, not in ErrorCode.
        lm::ErrorRecord.ErrorCode = 9;
        uint8_t status = 0x77;
        const int32_t result = lm::GetADFStatus(&status);
        // A refused RESERVE (16) ends the sequence and leaves the caller's byte alone. A refused
        // status command (08) sets the byte to 0, and the RELEASE (17) still follows so that the
        // scanner does not stay reserved.
        EXPECT_EQ(Opcodes(), c.opcodes);
        EXPECT_EQ(lm::ErrorRecord.ErrorCode, 0);
        if (c.result >= 0) {
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(status, c.status);
        }
        const auto feeder = SentWith("08");
        // When RESERVE is refused no status command is sent, so the list may be empty.
        if (!feeder.empty()) {
            EXPECT_EQ(feeder[0].cdb, kFeederStatusCdb);
            EXPECT_EQ(feeder[0].len, 1u);
        }
        if (c.featureFlags == 0) {  // no direction bit: the direction is the command's
            EXPECT_EQ(uint8_t{lm::CommandSRB.SRB_Flags}, SRB_EVENT_NOTIFY);
        }
    }
    // The sense of a refused status command stays in the record.
    Sim("dev 0 2 clear");
    Fault("08 check 02/3a/00");
    uint8_t status = 0x77;
    EXPECT_EQ(lm::GetADFStatus(&status), 0);
    EXPECT_EQ(lm::ErrorRecord.SenseKey, 2);
    EXPECT_EQ(lm::ErrorRecord.SenseASC, 0x3A);
}

TEST_F(FeederTest, PageStatus) {
    // Two refusals, one for each function, as each sends a single READ.
    Fault("28 check 05/24/00 count=2");
    EXPECT_EQ(lm::GetEOPStatus(), 0);
    uint8_t status = 0x77;
    EXPECT_EQ(lm::GetEOPStatusEx(&status), 0);
    // On failure GetEOPStatusEx leaves the caller's byte as it was, whereas GetADFStatus sets it
    // to 0 after a refused status command.
    EXPECT_EQ(status, 0x77);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& c : sent) {
        EXPECT_EQ(c.cdb, kPageStatusCdb);
        EXPECT_EQ(c.dir, "in");
        EXPECT_EQ(c.len, 1u);
    }
    EXPECT_EQ(lm::ErrorRecord.SenseKey, 5);
    EXPECT_EQ(lm::GetEOPStatusEx(nullptr), 0);
}

TEST_F(FeederTest, PaperFeedAndPrintPortSendNothing) {
    EXPECT_EQ(lm::DoPaperFeed(), 1);
    EXPECT_EQ(lm::SetPrintPortMode(7), 1);
    EXPECT_EQ(Opcodes(), "");
    // Also before the driver is initialised.
    lm::ResetModuleStateForTest();
    EXPECT_EQ(lm::DoPaperFeed(), 1);
    EXPECT_EQ(lm::SetPrintPortMode(0), 1);
    uint8_t status = 0x77;
    // The status requests, by contrast, fail once the module state has been reset.
    EXPECT_EQ(lm::GetADFStatus(&status), 0);
    EXPECT_EQ(lm::GetEOPStatus(), 0);
}

TEST_F(FeederTest, DescribedScannersWrapTheStatusCommandByFeatureFlags) {
    const struct {
        const char* model;
        const char* opcodes;
    } cases[] = {{"m3600", "160817"}, {"p180", "08"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        UseScanner(c.model);
        uint8_t status = 0x77;
        const int32_t result = lm::GetADFStatus(&status);
        EXPECT_EQ(Opcodes(), c.opcodes);
        // The result follows the scanner's answer; a refusal leaves 0 in the byte.
        bool good = false;
        for (const std::string& line : DeviceLog(kScanAdapter, kScanTarget)) {
            // Picks the log line that begins with opcode 08, so the status of RESERVE or RELEASE
            // is not mistaken for the feeder's. Taking the answer from the log keeps the test
            // independent of what each model replies.
            if (line.rfind("08", 0) == 0) good = line.find("status=00") != std::string::npos;
        }
        EXPECT_EQ(result, good ? 1 : 0);
        if (!good) {
            EXPECT_EQ(status, 0);
        }
    }
}

}  // namespace
