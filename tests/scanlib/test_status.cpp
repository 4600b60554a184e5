// The scanner status: the error record condensed into one code, and the two
// exports that deliver it.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/library_exports.h"
#include "core/state.h"
#include "device/status.h"
#include "library_fixture.h"

namespace {

namespace lm = lmaspi;

// One error record and the code it must condense to. errorCode is the library's own reason, 0 when
// there is none; key, asc and ascq are the scanner's sense.
struct StatusCase {
    const char* what;
    int32_t errorCode;
    uint8_t key, asc, ascq;
    int32_t code;
};

// The rows fix an order of precedence. A nonzero library reason is returned as it is; next comes a
// mapped ASC/ASCQ pair, then the sense key, where 2 gives 101 and 6 gives 0, and what remains is
// 123. So 02/60/00 is 112 by its pair, while 02/04/01 falls through to 101. A pair can also map to
// 123 itself: 06/2F/00 does not become the 0 of its key.
constexpr StatusCase kStatusCases[] = {
    {"last command succeeded", 0, 0, 0x00, 0x00, 123},
    {"I/O process terminated", 0, 0x0B, 0x00, 0x06, 123},
    {"positioning error", 0, 0x04, 0x15, 0x01, 114},
    {"parameter list length", 0, 0x05, 0x1A, 0x00, 116},
    {"invalid operation code", 0, 0x05, 0x20, 0x00, 116},
    {"invalid field in CDB", 0, 0x05, 0x24, 0x00, 117},
    {"LUN not supported", 0, 0x05, 0x25, 0x00, 118},
    {"invalid parameter field", 0, 0x05, 0x26, 0x00, 119},
    {"parameter not supported", 0, 0x05, 0x26, 0x01, 118},
    {"parameter value invalid", 0, 0x05, 0x26, 0x02, 119},
    {"0x26 other qualifier", 0, 0x05, 0x26, 0x03, 123},
    {"invalid window combination", 0, 0x05, 0x2C, 0x02, 120},
    {"0x2C other qualifier", 0, 0x05, 0x2C, 0x00, 123},
    {"cleared by another initiator", 0, 0x06, 0x2F, 0x00, 123},
    {"IDENTIFY bits", 0, 0x0B, 0x3D, 0x00, 123},
    {"message error", 0, 0x0B, 0x43, 0x00, 121},
    {"internal target failure", 0, 0x04, 0x44, 0x00, 109},
    {"parity error", 0, 0x0B, 0x47, 0x00, 123},
    {"invalid message", 0, 0x0B, 0x49, 0x00, 121},
    {"lamp failure", 0, 0x04, 0x60, 0x00, 112},
    {"lamp failure wins over not ready", 0, 0x02, 0x60, 0x00, 112},
    {"scan head positioning", 0, 0x04, 0x62, 0x00, 123},
    {"vendor 0x80/01", 0, 0x04, 0x80, 0x01, 103},
    {"vendor 0x80/03", 0, 0x04, 0x80, 0x03, 105},
    {"vendor 0x80/06", 0, 0x04, 0x80, 0x06, 108},
    {"vendor 0x80/00 by the key", 0, 0x02, 0x80, 0x00, 101},
    {"vendor 0x80/07 by the key", 0, 0x06, 0x80, 0x07, 0},
    {"power on or reset", 0, 0x06, 0x29, 0x00, 0},
    {"not ready, unmapped pair", 0, 0x02, 0x04, 0x01, 101},
    {"other key, unmapped pair", 0, 0x03, 0x11, 0x00, 123},
    {"library reason wins over lamp failure", 129, 0x04, 0x60, 0x00, 129},
    {"library reason wins over unit attention", 128, 0x06, 0x29, 0x00, 128},
    {"scanning", 162, 0, 0, 0, 162},
};

class StatusTest : public scantest::LibraryTest {};

TEST_F(StatusTest, BothExportsDeliverTheCodeOfTheRecord) {
    for (const StatusCase& c : kStatusCases) {
        SCOPED_TRACE(c.what);
        lm::ErrorRecord = {c.errorCode, c.key, c.asc, c.ascq};
        // Distinct markers show that neither export writes through its first three pointers.
        uint8_t a = 0x11, p = 0x22, s = 0x33;
        // No row expects -7, so a call that failed to store a code could not pass by chance.
        int32_t code = -7;
        EXPECT_EQ(lm::GetScannerStatusEx(&a, &p, &s, &code), 1);
        EXPECT_EQ(code, c.code);
        uint8_t byte = 0xEE;
        // The return values differ: this export gives 0 where the Ex form gives 1. The codes in
        // the table reach at most 162, so the cast to a byte loses nothing.
        EXPECT_EQ(lm::GetScannerStatus(&a, &p, &s, &byte), 0);
        EXPECT_EQ(byte, static_cast<uint8_t>(c.code));
        EXPECT_EQ(a, 0x11);
        EXPECT_EQ(p, 0x22);
        EXPECT_EQ(s, 0x33);
        // Asking changes nothing: a second call gives the same code.
        code = -7;
        lm::GetScannerStatusEx(nullptr, nullptr, nullptr, &code);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(lm::ErrorRecord.ErrorCode, c.errorCode);
        EXPECT_EQ(lm::ErrorRecord.SenseASC, c.asc);
    }
}

TEST_F(StatusTest, ScanningFitsTheByteUnchanged) {
    lm::ErrorRecord.ErrorCode = ERR_SCANNING;
    uint8_t byte = 0;
    lm::GetScannerStatus(nullptr, nullptr, nullptr, &byte);
    // 162 is 0xA2, above 127, so a caller that reads the byte as signed would see a negative
    // number.
    EXPECT_EQ(byte, 0xA2);
}

TEST_F(StatusTest, NullResultPointersWriteNothing) {
    // This record condenses to 101, so there is a real code to deliver, and the null pointers are
    // the only reason nothing is stored.
    lm::ErrorRecord = {0, 0x02, 0x04, 0x01};
    EXPECT_EQ(lm::GetScannerStatusEx(nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(lm::GetScannerStatus(nullptr, nullptr, nullptr, nullptr), 0);
}

}  // namespace
