#include "scanner_probe.h"

#include <cstdint>

#include "lmplat/platform.h"

namespace lmscan {

namespace {

constexpr uint32_t kTimeoutMs = 5000;
constexpr uint8_t kReadPushButton = 0xA1;
constexpr uint32_t kButtonPollBytes = 6;

// One request to its end, polled on the platform clock; false when it fails
// or does not end in time (then it is aborted).
bool Execute(AspiBus& bus, SRB_ExecSCSICmd& srb) {
    const uint32_t status = bus.send(&srb);
    const uint32_t start = plat_tick_count();
    if (status == SS_PENDING) {
        while (srb.SRB_Status == SS_PENDING) {
            if (plat_tick_count() - start > kTimeoutMs) {
                SRB_Abort abort{};
                abort.SRB_Cmd = SC_ABORT_SRB;
                abort.SRB_HaId = srb.SRB_HaId;
                abort.SRB_ToAbort = &srb;
                bus.send(&abort);
                return false;
            }
            plat_sleep(1);
        }
    }
    return srb.SRB_Status == SS_COMP;
}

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
    SRB_ExecSCSICmd srb = Request(adapter, target, data, sizeof data);
    srb.SRB_CDBLen = 6;
    srb.CDBByte[0] = 0x12;
    srb.CDBByte[4] = sizeof data;
    ProbeResult result;
    if (!Execute(bus, srb) || (data[0] & 0x1F) != 6 || (data[0] >> 5) != 0) return result;
    result.answers = true;
    result.buttons = (data[50] & 0x40) != 0;
    return result;
}

bool ButtonLatched(AspiBus& bus, int adapter, int target) {
    uint8_t data[kButtonPollBytes] = {};
    SRB_ExecSCSICmd srb = Request(adapter, target, data, sizeof data);
    srb.SRB_CDBLen = 10;
    srb.CDBByte[0] = 0x28;
    srb.CDBByte[2] = kReadPushButton;
    srb.CDBByte[4] = 0x0A;
    srb.CDBByte[5] = 0x0D;
    srb.CDBByte[8] = kButtonPollBytes;
    return Execute(bus, srb) && (data[0] & 0x80) != 0;
}

}  // namespace lmscan
