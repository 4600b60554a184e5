#include "transport.h"

#include <algorithm>
#include <array>

#include "aspi/wnaspi32.h"

namespace aspi {

namespace {

// Operation codes whose data phase goes to the device.
constexpr std::array<uint8_t, 14> kDataOutOpcodes = {
    0x04,  // FORMAT UNIT
    0x0A,  // WRITE(6) / SEND(6)
    0x15,  // MODE SELECT(6)
    0x18,  // COPY
    0x1B,  // SCAN (scanners; no data phase on disks)
    0x1D,  // SEND DIAGNOSTIC
    0x24,  // SET WINDOW
    0x2A,  // WRITE(10) / SEND(10)
    0x2E,  // WRITE AND VERIFY(10)
    0x3B,  // WRITE BUFFER
    0x3F,  // WRITE LONG
    0x4C,  // LOG SELECT
    0x55,  // MODE SELECT(10)
    0xAA,  // WRITE(12)
};

}  // namespace

Direction resolve_direction(uint8_t srb_flags, std::span<const uint8_t> cdb, uint32_t length) {
    if (length == 0) return Direction::None;
    const uint8_t dir = srb_flags & (SRB_DIR_IN | SRB_DIR_OUT);
    if (dir == SRB_DIR_IN) return Direction::In;
    if (dir == SRB_DIR_OUT) return Direction::Out;
    if (dir == (SRB_DIR_IN | SRB_DIR_OUT)) return Direction::None;
    if (cdb.empty()) return Direction::None;
    const bool out =
        std::find(kDataOutOpcodes.begin(), kDataOutOpcodes.end(), cdb[0]) != kDataOutOpcodes.end();
    return out ? Direction::Out : Direction::In;
}

}  // namespace aspi
