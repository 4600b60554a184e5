/*
 * Builds two small SCSI requests and runs them through AspiBus, which does the waiting: one
 * INQUIRY to identify a scanner, one READ for its button state. A request that fails reads as no
 * scanner or no press.
 */
#include "scanner_probe.h"

#include <cstdint>

#include "lmplat/platform.h"

namespace lmscan {

namespace {

constexpr uint32_t kTimeoutMs = 5000;
constexpr uint8_t kReadPushButton = 0xA1;
constexpr uint32_t kButtonPollBytes = 6;

SRB_ExecSCSICmd Request(int adapter, int target, uint8_t* data, uint32_t length) {
    SRB_ExecSCSICmd srb{};
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_HaId = static_cast<uint8_t>(adapter);
    srb.SRB_Flags = SRB_DIR_IN;
    srb.SRB_Target = static_cast<uint8_t>(target);
    srb.SRB_BufLen = length;
    srb.SRB_BufPointer = data;
    srb.SRB_SenseLen = SENSE_LEN;
    return srb;
}

}  // namespace

ProbeResult ProbeScanner(AspiBus& bus, int adapter, int target) {
    uint8_t data[96] = {};
    ProbeResult result;
    if (!bus.InquireScanner(adapter, target, data, kTimeoutMs)) return result;
    result.answers = true;
    result.buttons = (data[50] & 0x40) != 0;
    return result;
}

bool ButtonLatched(AspiBus& bus, int adapter, int target) {
    uint8_t data[kButtonPollBytes] = {};
    SRB_ExecSCSICmd srb = Request(adapter, target, data, sizeof data);
    srb.SRB_CDBLen = 10;
    // READ(10); byte 2 selects the data type. Byte 8 is the low byte of the transfer length and
    // has to agree with the buffer size given to Request.
    srb.CDBByte[0] = 0x28;
    srb.CDBByte[2] = kReadPushButton;
    srb.CDBByte[4] = 0x0A;
    srb.CDBByte[5] = 0x0D;
    srb.CDBByte[8] = kButtonPollBytes;
    return bus.Execute(srb, kTimeoutMs) && (data[0] & 0x80) != 0;
}

}  // namespace lmscan
