#include "core/commands.h"

#include <algorithm>
#include <cstring>

#include "core/buffers.h"
#include "core/command_set.h"
#include "core/execute.h"
#include "core/state.h"

namespace lmaspi {

namespace {

inline constexpr uint8_t kFlagsOut = SRB_EVENT_NOTIFY;              // and commands without data
inline constexpr uint8_t kFlagsIn = SRB_EVENT_NOTIFY | SRB_DIR_IN;  // READ(10) only

// Fill CommandSRB for one command (steps 1-4 of every routine). False, with
// nothing sent or changed, when the target index is out of range, the
// library's buffers or ASPI are missing, or the record still belongs to ASPI.
bool FillRequest(std::span<const uint8_t> cdb, uint8_t adapter, int32_t targetIndex,
                 std::span<uint8_t> data, uint8_t flags) {
    if (targetIndex < 0 || targetIndex >= kTargetIndexes) return false;
    if (CommandBuffer.empty()) return false;
    if (!CommandRecordFree()) return false;
    SRB_ExecSCSICmd& srb = CommandSRB;
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_Lun = 0;
    srb.SRB_BufLen = static_cast<uint32_t>(data.size());
    srb.SRB_BufPointer = data.empty() ? nullptr : data.data();
    srb.SRB_CDBLen = static_cast<uint8_t>(cdb.size());
    srb.SRB_Flags = flags;
    std::memset(srb.CDBByte, 0, sizeof srb.CDBByte);
    std::copy(cdb.begin(), cdb.end(), srb.CDBByte);
    CommandBuffer[0] = 0xFF;  // a command that returns no data leaves this mark
    srb.SRB_Target = TargetIDTable[static_cast<size_t>(targetIndex)];
    srb.SRB_HaId = adapter;
    return true;
}

void ClearSense() {
    ErrorRecord.SenseKey = 0;
    ErrorRecord.SenseASC = 0;
    ErrorRecord.SenseASCQ = 0;
}

void CaptureSense(const SRB_ExecSCSICmd& srb) {
    const SenseFields sense = SenseOf(srb.SenseArea);
    ErrorRecord.SenseKey = sense.key;
    ErrorRecord.SenseASC = sense.asc;
    ErrorRecord.SenseASCQ = sense.ascq;
}

bool StatusBytesGood(const SRB_ExecSCSICmd& srb = CommandSRB) {
    return srb.SRB_HaStat == 0 && srb.SRB_TargStat == 0;
}

// An ASPI error (neither SS_COMP nor pending) with both status bytes 0 fails
// the command; it would otherwise count as a success.
bool AspiErrorWithGoodStatus(uint32_t executed, const SRB_ExecSCSICmd& srb = CommandSRB) {
    return executed != 1 && StatusBytesGood(srb);
}

int32_t Judge(uint32_t executed) { return JudgeCommand(CommandSRB, executed); }

int32_t Run(std::span<const uint8_t> cdb, uint8_t adapter, int32_t targetIndex,
            std::span<uint8_t> data, uint8_t flags, uint32_t timeoutMs) {
    if (!FillRequest(cdb, adapter, targetIndex, data, flags)) return 0;
    return Judge(ExecuteCommand(CommandSRB, timeoutMs));
}

}  // namespace

int32_t TestUnitReady(uint8_t adapter, uint8_t targetIndex) {
    return Run(CommandTemplates.TestUnitReady, adapter, targetIndex, {}, kFlagsOut,
               kTestUnitReadyTimeout);
}

int32_t ReserveUnit() {
    return Run(CommandTemplates.ReserveUnit, SelectedAdapter, SelectedID, {}, kFlagsOut,
               kReserveUnitTimeout);
}

int32_t ReleaseUnit() {
    if (!FillRequest(CommandTemplates.ReleaseUnit, SelectedAdapter, SelectedID, {}, kFlagsOut)) {
        return 0;
    }
    const uint32_t executed = ExecuteCommand(CommandSRB, kReleaseUnitTimeout);
    // The sense fields are neither cleared nor captured: the reason of an
    // earlier failure survives a RELEASE UNIT.
    if (executed == 0 || AspiErrorWithGoodStatus(executed)) return 0;
    return StatusBytesGood() ? 1 : 0;
}

int32_t ObjectPosition(uint8_t functionCode, uint8_t adapter, uint8_t targetIndex) {
    Cdb10& cdb = CommandTemplates.ObjectPosition;
    cdb[1] = functionCode;
    return Run(cdb, adapter, targetIndex, {}, kFlagsOut, kObjectPositionTimeout);
}

int32_t Inquiry(uint8_t adapter, uint8_t targetIndex) {
    InquiryData.fill(0);
    if (CommandBuffer.size() < kInquiryBufferLength) return 0;
    if (!FillRequest(CommandTemplates.Inquiry, adapter, targetIndex,
                     CommandBuffer.first(kInquiryBufferLength), kFlagsOut)) {
        return 0;
    }
    // A device that sends fewer bytes leaves the rest 0, not an earlier command's data.
    std::fill_n(CommandBuffer.begin() + 1, InquiryData.size() - 1, uint8_t{0});
    return JudgeInquiry(CommandSRB, CommandBuffer, ExecuteCommand(CommandSRB, kInquiryTimeout));
}

int32_t JudgeCommand(const SRB_ExecSCSICmd& srb, uint32_t executed) {
    if (executed == 0) return 0;  // not ended in time or not sent: sense fields unchanged
    if (AspiErrorWithGoodStatus(executed, srb)) return 0;
    if (StatusBytesGood(srb)) {
        ClearSense();
        return 1;
    }
    if (srb.SRB_TargStat == STATUS_CHKCOND) CaptureSense(srb);
    return 0;
}

bool AnsweredAsScanner(const SRB_ExecSCSICmd& srb, std::span<const uint8_t> data,
                       uint32_t executed) {
    // Success is decided by the data: the device must have answered as a
    // scanner (the 0xFF mark fails the test when nothing came back).
    return executed != 0 && data.size() >= InquiryData.size() &&
           !AspiErrorWithGoodStatus(executed, srb) && IsScannerType(data[0]);
}

int32_t JudgeInquiry(const SRB_ExecSCSICmd& srb, std::span<const uint8_t> data, uint32_t executed) {
    InquiryData.fill(0);
    if (AnsweredAsScanner(srb, data, executed)) {
        ClearSense();
        std::copy_n(data.begin(), InquiryData.size(), InquiryData.begin());
        return 1;
    }
    if (executed != 0 && srb.SRB_TargStat == STATUS_CHKCOND) CaptureSense(srb);
    return 0;
}

int32_t SetWindow() {
    if (!ReserveUnit()) return 0;
    const uint16_t n = WindowDescriptorLength(SelectedDeviceKind(), ScannerCapability);
    PackSetWindow(CommandTemplates.SetWindow, CommandTemplates.WindowHeader, n);
    const size_t bytes = kWindowHeaderBytes + n;
    if (!FillRequest(CommandTemplates.SetWindow, SelectedAdapter, SelectedID,
                     CommandBuffer.first(bytes), kFlagsOut)) {
        ReleaseUnit();
        return 0;
    }
    // Header and descriptor lie back to back in the templates.
    std::memcpy(CommandBuffer.data(), CommandTemplates.WindowHeader.data(), bytes);
    if (Judge(ExecuteCommand(CommandSRB, kSetWindowTimeout))) return 1;  // the unit stays reserved
    ReleaseUnit();
    return 0;
}

int32_t ReadData(uint8_t* buffer, uint8_t byte3, uint32_t length, uint8_t dataType,
                 uint32_t timeoutMs, uint8_t adapter, uint8_t targetIndex) {
    ErrorRecord.ErrorCode = 0;
    if (length == 0) return 1;
    // The CDB carries 24 bits of length.
    if (!buffer || length > kMaxTransferLength) return 0;
    Cdb10& cdb = CommandTemplates.Read;
    PackRead(cdb, dataType, byte3, length);
    return Run(cdb, adapter, targetIndex, std::span<uint8_t>(buffer, length), kFlagsIn, timeoutMs);
}

int32_t SendData(const uint8_t* buffer, uint16_t qualifier, uint8_t dataType, uint32_t length,
                 uint32_t timeoutMs) {
    if ((!buffer && length != 0) || length > kMaxTransferLength) return 0;
    Cdb10& cdb = CommandTemplates.Send;
    PackSend(cdb, dataType, qualifier, length);
    // ASPI only reads an outgoing buffer.
    std::span<uint8_t> data(const_cast<uint8_t*>(buffer), buffer ? length : 0);
    return Run(cdb, SelectedAdapter, SelectedID, data, kFlagsOut, timeoutMs);
}

int32_t FeederStatus() {
    if (!FillRequest(CommandTemplates.FeederStatus, SelectedAdapter, SelectedID,
                     CommandBuffer.first(1), kFlagsOut)) {
        return 0;
    }
    CommandBuffer[0] = 0;
    return Judge(ExecuteCommand(CommandSRB, kFeederStatusTimeout));
}

}  // namespace lmaspi
