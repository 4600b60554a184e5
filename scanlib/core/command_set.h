// The scanner's command set: the CDB templates of every command, the SET
// WINDOW parameter data, the READ/SEND data type codes and the field packing
// (multi-byte fields go most significant byte first).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace lmaspi {

using Cdb6 = std::array<uint8_t, 6>;
using Cdb10 = std::array<uint8_t, 10>;

inline constexpr uint8_t kWindowHeaderBytes = 8;
inline constexpr uint8_t kWindowDescriptorBytes = 63;
// Window descriptor lengths N: basic, with exposure fields, extended.
inline constexpr uint16_t kWindowBasic = 51;
inline constexpr uint16_t kWindowExposure = 58;
inline constexpr uint16_t kWindowExtended = 63;

#pragma pack(push, 1)
// One template per command plus the SET WINDOW parameter data, whose header
// and descriptor record lie back to back as they are sent.
struct CommandTemplateSet {
    Cdb6 TestUnitReady;
    Cdb6 Inquiry;
    Cdb6 ReserveUnit;
    Cdb6 ReleaseUnit;
    Cdb6 Scan;
    Cdb6 FeederStatus;
    Cdb10 SetWindow;
    Cdb10 Read;
    Cdb10 Send;
    Cdb10 ObjectPosition;
    std::array<uint8_t, kWindowHeaderBytes> WindowHeader;
    std::array<uint8_t, kWindowDescriptorBytes> WindowDescriptor;
};
#pragma pack(pop)
static_assert(sizeof(CommandTemplateSet) == 6 * 6 + 4 * 10 + 8 + 63);
static_assert(offsetof(CommandTemplateSet, SetWindow) == 36);
static_assert(offsetof(CommandTemplateSet, WindowDescriptor) ==
              offsetof(CommandTemplateSet, WindowHeader) + kWindowHeaderBytes);

// All zero at load; InitCommandTemplates stores the constant bytes, a command
// routine its variable bytes before each send.
extern CommandTemplateSet CommandTemplates;

// Operation codes.
enum OpCode : uint8_t {
    OP_TEST_UNIT_READY = 0x00,
    OP_FEEDER_STATUS = 0x08,
    OP_INQUIRY = 0x12,
    OP_RESERVE_UNIT = 0x16,
    OP_RELEASE_UNIT = 0x17,
    OP_SCAN = 0x1B,
    OP_SET_WINDOW = 0x24,
    OP_READ10 = 0x28,
    OP_SEND10 = 0x2A,
    OP_OBJECT_POSITION = 0x31,
};

// READ(10) data type codes.
enum ReadDataType : uint8_t {
    READ_IMAGE = 0x00,
    READ_PAGE_STATUS = 0x40,
    READ_CALIBRATION_STATUS = 0x60,
    READ_CALIBRATION_DATA_1 = 0x61,
    READ_CALIBRATION_DATA_2 = 0x62,
    READ_CALIBRATION_STATE = 0x68,
    READ_FLASH_INFO = 0x6A,
    READ_FLASH_DATA = 0x6B,
    READ_PUSH_BUTTON = 0xA1,
};

// SEND(10) data type codes.
enum SendDataType : uint8_t {
    SEND_GAMMA_TABLE = 0x81,
    SEND_CALIBRATION_DATA = 0x82,
    SEND_COLOR_MATRIX = 0x83,
    SEND_OPTION_CODE = 0x84,
    SEND_FLASH_DATA = 0x86,
    SEND_LAMP = 0xA0,
    SEND_PUSH_BUTTON_RESET = 0xA1,
    SEND_POWER_SAVE_TIME = 0xA2,
};

// The constant bytes of each template.
inline constexpr Cdb6 kTestUnitReadyCdb{OP_TEST_UNIT_READY, 0, 0, 0, 0, 0};
inline constexpr Cdb6 kInquiryCdb{OP_INQUIRY, 0, 0, 0, 0x60, 0};  // 96 bytes requested
inline constexpr Cdb6 kReserveUnitCdb{OP_RESERVE_UNIT, 0, 0, 0, 0, 0};
inline constexpr Cdb6 kReleaseUnitCdb{OP_RELEASE_UNIT, 0, 0, 0, 0, 0};
inline constexpr Cdb6 kScanCdb{OP_SCAN, 0, 0, 0, 0x01, 0};
inline constexpr Cdb6 kFeederStatusCdb{OP_FEEDER_STATUS, 0, 0, 0, 0x01, 0};
inline constexpr Cdb10 kSetWindowCdb{OP_SET_WINDOW, 0, 0, 0, 0, 0, 0, 0, 0, 0};
inline constexpr Cdb10 kReadCdb{OP_READ10, 0, 0, 0, 0x0A, 0x0D, 0, 0, 0, 0};
inline constexpr Cdb10 kSendCdb{OP_SEND10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
inline constexpr Cdb10 kObjectPositionCdb{OP_OBJECT_POSITION, 0, 0, 0, 0, 0, 0, 0, 0, 0};
inline constexpr uint8_t kDescriptorByte40 = 0xFF;
inline constexpr uint8_t kDescriptorByte41 = 0x09;

// Store the constant bytes: every CDB, header length 51, WL 59 and descriptor
// bytes 40 and 41.
void InitCommandTemplates();

// Field packing (pure).
constexpr void PutBE16(std::span<uint8_t, 2> at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}
constexpr void PutBE24(std::span<uint8_t, 3> at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value >> 16);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value);
}
constexpr uint16_t GetBE16(std::span<const uint8_t, 2> at) {
    return static_cast<uint16_t>(at[0] << 8 | at[1]);
}
constexpr uint32_t GetBE24(std::span<const uint8_t, 3> at) {
    return static_cast<uint32_t>(at[0]) << 16 | static_cast<uint32_t>(at[1]) << 8 | at[2];
}

// READ(10): data type in byte 2, the caller's byte in byte 3, the transfer
// length in bytes 6-8. SEND(10): data type in byte 2, qualifier in bytes 4-5,
// transfer length in bytes 6-8. SET WINDOW: WL in byte 8 (bytes 6-7 stay 0).
inline constexpr uint32_t kMaxTransferLength = 0xFFFFFF;
constexpr void PackRead(Cdb10& cdb, uint8_t dataType, uint8_t byte3, uint32_t length) {
    cdb[2] = dataType;
    cdb[3] = byte3;
    PutBE24(std::span<uint8_t, 3>(&cdb[6], 3), length);
}
constexpr void PackSend(Cdb10& cdb, uint8_t dataType, uint16_t qualifier, uint32_t length) {
    cdb[2] = dataType;
    cdb[3] = 0;
    PutBE16(std::span<uint8_t, 2>(&cdb[4], 2), qualifier);
    PutBE24(std::span<uint8_t, 3>(&cdb[6], 3), length);
}
constexpr void PackSetWindow(Cdb10& cdb, std::span<uint8_t, kWindowHeaderBytes> header,
                             uint16_t descriptorLength) {
    cdb[6] = 0;
    cdb[7] = 0;
    cdb[8] = static_cast<uint8_t>(descriptorLength + kWindowHeaderBytes);
    PutBE16(std::span<uint8_t, 2>(&header[6], 2), descriptorLength);
}

// The window descriptor length N for a scanner of the given kind.
uint16_t WindowDescriptorLength(uint32_t deviceKind, uint32_t scannerCapability);

}  // namespace lmaspi
