// The command routines: each fills CommandSRB from its template, addresses it,
// runs it through ExecuteCommand under its time-out and judges the outcome,
// recording sense data after CHECK CONDITION. Each returns 1 on success and 0
// on failure.
#pragma once

#include <cstdint>
#include <span>

#include "aspi/wnaspi32.h"

namespace lmaspi {

// Time-outs in milliseconds.
inline constexpr uint32_t kTestUnitReadyTimeout = 4000;
inline constexpr uint32_t kReserveUnitTimeout = 3000;
inline constexpr uint32_t kReleaseUnitTimeout = 10000;
inline constexpr uint32_t kObjectPositionTimeout = 10000;
inline constexpr uint32_t kInquiryTimeout = 5000;
inline constexpr uint32_t kSetWindowTimeout = 5000;
inline constexpr uint32_t kInquiryBufferLength = 512;  // the buffer length ASPI is given

// Addressed by their arguments.
int32_t TestUnitReady(uint8_t adapter, uint8_t targetIndex);
int32_t Inquiry(uint8_t adapter, uint8_t targetIndex);
// How Inquiry judges an INQUIRY that has ended (executed as ExecuteCommand
// reports it) with its record and data: 1 and the data in InquiryData when a
// scanner answered; otherwise InquiryData all zero and, after CHECK
// CONDITION, the sense recorded.
int32_t JudgeInquiry(const SRB_ExecSCSICmd& srb, std::span<const uint8_t> data, uint32_t executed);
// Whether that INQUIRY answered as a scanner, without recording anything.
bool AnsweredAsScanner(const SRB_ExecSCSICmd& srb, std::span<const uint8_t> data,
                       uint32_t executed);
// How every other command routine judges a command that has ended: 1 when
// both status bytes are good (the sense fields cleared); otherwise 0 and,
// after CHECK CONDITION, the sense recorded. Not ended in time or not sent
// (executed 0): 0, the sense fields as they were.
int32_t JudgeCommand(const SRB_ExecSCSICmd& srb, uint32_t executed);
int32_t ObjectPosition(uint8_t functionCode, uint8_t adapter, uint8_t targetIndex);
// READ(10) of length bytes into buffer; byte3 goes into CDB byte 3.
int32_t ReadData(uint8_t* buffer, uint8_t byte3, uint32_t length, uint8_t dataType,
                 uint32_t timeoutMs, uint8_t adapter, uint8_t targetIndex);

// Addressed to the selected scanner.
int32_t ReserveUnit();
int32_t ReleaseUnit();
// RESERVE UNIT, then SET WINDOW with the header and descriptor of
// CommandTemplates; RELEASE UNIT when SET WINDOW fails.
int32_t SetWindow();
// SEND(10) of length bytes from buffer.
int32_t SendData(const uint8_t* buffer, uint16_t qualifier, uint8_t dataType, uint32_t length,
                 uint32_t timeoutMs);
// The feeder status command: its one byte lands in CommandBuffer[0], which is
// preset to 0 (0 stays there when the scanner sends nothing).
inline constexpr uint32_t kFeederStatusTimeout = 20000;
int32_t FeederStatus();

// Pure helper: the sense key, additional sense code and qualifier of a
// fixed-format sense area.
struct SenseFields {
    uint8_t key;
    uint8_t asc;
    uint8_t ascq;
};
constexpr SenseFields SenseOf(std::span<const uint8_t> sense) {
    if (sense.size() < 14) return {};
    return {static_cast<uint8_t>(sense[2] & 0x0F), sense[12], sense[13]};
}

// Pure helper: INQUIRY data byte 0 of a scanner (qualifier 0, device type 6).
constexpr bool IsScannerType(uint8_t byte0) { return byte0 == 0x06; }

}  // namespace lmaspi
