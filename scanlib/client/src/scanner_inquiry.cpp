// INQUIRY as a client asks it: whether a scanner answers at a position.
#include "lmclient/aspi_client.h"

namespace lmclient {

namespace {

constexpr uint8_t kInquiry = 0x12;
constexpr uint8_t kPeripheralScanner = 6;

// Byte 0: qualifier in bits 7-5 (0: the device is there), type in bits 4-0.
bool IsScanner(uint8_t peripheral) {
    return (peripheral & 0x1F) == kPeripheralScanner && (peripheral >> 5) == 0;
}

}  // namespace

bool AspiClient::InquireScanner(int adapter, int target, uint8_t (&data)[96], uint32_t timeout_ms) {
    const uint8_t cdb[6] = {kInquiry, 0, 0, 0, sizeof data, 0};
    return Read(adapter, target, cdb, sizeof cdb, data, sizeof data, timeout_ms) &&
           IsScanner(data[0]);
}

}  // namespace lmclient
