// Handlers of the commands every device type answers the same way.
#pragma once

#include <span>

#include "command.h"

namespace simscsi {

inline constexpr uint8_t kOpTestUnitReady = 0x00;
inline constexpr uint8_t kOpInquiry = 0x12;
inline constexpr uint8_t kOpReserveUnit = 0x16;
inline constexpr uint8_t kOpReleaseUnit = 0x17;

// TEST UNIT READY: bytes 1-4 reserved; GOOD.
Reply test_unit_ready(const Command& command);

// Standard INQUIRY (no EVPD, no CmdDt, page 0; byte 3 reserved): the first
// min(allocation length, data size) bytes of data; allocation length 0 sends
// nothing and is GOOD.
Reply standard_inquiry(const Command& command, std::span<const uint8_t> data);

}  // namespace simscsi
