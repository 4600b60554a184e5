// Scanner status: the library's error record condensed into one status code.
#pragma once

#include <array>
#include <cstdint>

#include "core/state.h"
#include "lmaspi32.h"

namespace lmaspi {

// Additional sense code and qualifier (SCSI-2 meanings) to status code.
struct SenseCodeRow {
    uint8_t asc;
    uint8_t ascq;
    int32_t code;
};
inline constexpr std::array<SenseCodeRow, 24> kSenseCodeTable{{
    {0x00, 0x06, ERR_COMMAND_FAILED},           // I/O process terminated
    {0x15, 0x01, ERR_POSITIONING},              // mechanical positioning error
    {0x1A, 0x00, ERR_INVALID_COMMAND},          // parameter list length error
    {0x20, 0x00, ERR_INVALID_COMMAND},          // invalid command operation code
    {0x24, 0x00, ERR_INVALID_CDB_FIELD},        // invalid field in CDB
    {0x25, 0x00, ERR_PARAMETER_NOT_SUPPORTED},  // logical unit not supported
    {0x26, 0x00, ERR_INVALID_PARAMETER},        // invalid field in parameter list
    {0x26, 0x01, ERR_PARAMETER_NOT_SUPPORTED},  // parameter not supported
    {0x26, 0x02, ERR_INVALID_PARAMETER},        // parameter value invalid
    {0x2C, 0x02, ERR_INVALID_WINDOWS},          // invalid combination of windows specified
    {0x2F, 0x00, ERR_COMMAND_FAILED},           // commands cleared by another initiator
    {0x3D, 0x00, ERR_COMMAND_FAILED},           // invalid bits in IDENTIFY message
    {0x43, 0x00, ERR_MESSAGE},                  // message error
    {0x44, 0x00, ERR_TARGET_FAILURE},           // internal target failure
    {0x47, 0x00, ERR_COMMAND_FAILED},           // SCSI parity error
    {0x49, 0x00, ERR_MESSAGE},                  // invalid message error
    {0x60, 0x00, ERR_LAMP_FAILURE},             // lamp failure
    {0x62, 0x00, ERR_COMMAND_FAILED},           // scan head positioning error
    {0x80, 0x01, ERR_FEEDER_JAM},               // vendor specific 0x01..0x06 -> 103..108
    {0x80, 0x02, ERR_FEEDER_COVER_OPEN},
    {0x80, 0x03, ERR_VENDOR_80_03},
    {0x80, 0x04, ERR_VENDOR_80_04},
    {0x80, 0x05, ERR_VENDOR_80_05},
    {0x80, 0x06, ERR_VENDOR_80_06},
}};

inline constexpr uint8_t kSenseKeyNotReady = 2;
inline constexpr uint8_t kSenseKeyUnitAttention = 6;
inline constexpr int32_t kStatusNotReady = ERR_NOT_READY;
inline constexpr int32_t kStatusOther = ERR_COMMAND_FAILED;

// The code of the sense data: the first table row that matches the pair,
// else by the sense key (2 -> 101, 6 -> 0, any other -> 123).
constexpr int32_t SenseStatusCode(uint8_t key, uint8_t asc, uint8_t ascq) {
    for (const SenseCodeRow& row : kSenseCodeTable) {
        if (row.asc == asc && row.ascq == ascq) return row.code;
    }
    if (key == kSenseKeyNotReady) return kStatusNotReady;
    if (key == kSenseKeyUnitAttention) return 0;
    return kStatusOther;
}

// A library reason in ErrorCode wins over the sense data.
constexpr int32_t StatusCodeOf(const ErrorRecordFields& record) {
    const int32_t sense = SenseStatusCode(record.SenseKey, record.SenseASC, record.SenseASCQ);
    return record.ErrorCode != 0 ? record.ErrorCode : sense;
}

}  // namespace lmaspi
