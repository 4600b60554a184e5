// Scanner status: the library's error record condensed into one status code.
#pragma once

#include <array>
#include <cstdint>

#include "core/state.h"

namespace lmaspi {

// Additional sense code and qualifier (SCSI-2 meanings) to status code.
struct SenseCodeRow {
    uint8_t asc;
    uint8_t ascq;
    int32_t code;
};
inline constexpr std::array<SenseCodeRow, 24> kSenseCodeTable{{
    {0x00, 0x06, 123},  // I/O process terminated
    {0x15, 0x01, 114},  // mechanical positioning error
    {0x1A, 0x00, 116},  // parameter list length error
    {0x20, 0x00, 116},  // invalid command operation code
    {0x24, 0x00, 117},  // invalid field in CDB
    {0x25, 0x00, 118},  // logical unit not supported
    {0x26, 0x00, 119},  // invalid field in parameter list
    {0x26, 0x01, 118},  // parameter not supported
    {0x26, 0x02, 119},  // parameter value invalid
    {0x2C, 0x02, 120},  // invalid combination of windows specified
    {0x2F, 0x00, 123},  // commands cleared by another initiator
    {0x3D, 0x00, 123},  // invalid bits in IDENTIFY message
    {0x43, 0x00, 121},  // message error
    {0x44, 0x00, 109},  // internal target failure
    {0x47, 0x00, 123},  // SCSI parity error
    {0x49, 0x00, 121},  // invalid message error
    {0x60, 0x00, 112},  // lamp failure
    {0x62, 0x00, 123},  // scan head positioning error
    {0x80, 0x01, 103},  // vendor specific 0x01..0x06 -> 103..108
    {0x80, 0x02, 104}, {0x80, 0x03, 105}, {0x80, 0x04, 106}, {0x80, 0x05, 107}, {0x80, 0x06, 108},
}};

inline constexpr uint8_t kSenseKeyNotReady = 2;
inline constexpr uint8_t kSenseKeyUnitAttention = 6;
inline constexpr int32_t kStatusNotReady = 101;
inline constexpr int32_t kStatusOther = 123;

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
