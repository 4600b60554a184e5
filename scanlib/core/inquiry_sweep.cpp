/*
 * Sends one INQUIRY to each probed target index of an adapter without waiting, then hands the
 * answers out one index at a time. SendInquirySweep fills and submits the records;
 * AwaitInquirySweep waits on one record's event for what is left of its time-out and returns views
 * into that record. A request that outlives both time-out and abort marks its record as owned, and
 * Free keeps later sweeps and CloseSweepEvents away from it until its status has changed.
 */
#include "core/inquiry_sweep.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "core/aspi_binding.h"
#include "core/command_set.h"
#include "core/commands.h"
#include "core/discovery.h"
#include "core/execute.h"
#include "core/state.h"
#include "lmplat/platform.h"

namespace lmaspi {

namespace {

struct SweepRecord {
    SRB_ExecSCSICmd srb{};
    std::array<uint8_t, kInquiryBufferLength> data{};
    plat_event event = nullptr;
    uint32_t sentAt = 0;
    bool sent = false;
    // Timed out and not withdrawn: ASPI may still write the record and its
    // buffer and signal its event, so none of them is reused or closed.
    bool owned = false;
};
// Indexed directly by target index, so the slots below kFirstProbedIndex stay unused.
std::array<SweepRecord, kLastProbedIndex + 1> Records;

uint8_t StatusOf(SRB_ExecSCSICmd& srb) {
    return std::atomic_ref<uint8_t>(srb.SRB_Status).load(std::memory_order_acquire);
}

void SendAbort(SRB_ExecSCSICmd& srb) {
    SRB_Abort abort{};
    abort.SRB_Cmd = SC_ABORT_SRB;
    abort.SRB_HaId = srb.SRB_HaId;
    abort.SRB_ToAbort = &srb;
    AspiSendCommand(&abort);
}

// True when the record may be filled again.
bool Free(SweepRecord& r) {
    if (!r.owned) return true;
    // The abort is tried again here, so a record stuck in one sweep can come back in a later one.
    if (StatusOf(r.srb) == SS_PENDING && AspiSendCommand) SendAbort(r.srb);
    if (StatusOf(r.srb) == SS_PENDING) return false;
    r.owned = false;
    return true;
}

void Fill(SweepRecord& r, uint8_t adapter, uint8_t index) {
    SRB_ExecSCSICmd& srb = r.srb;
    srb = {};
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_HaId = adapter;
    srb.SRB_Flags = SRB_EVENT_NOTIFY;
    srb.SRB_Target = TargetIDTable[index];
    srb.SRB_BufLen = static_cast<uint32_t>(r.data.size());
    srb.SRB_BufPointer = r.data.data();
    srb.SRB_SenseLen = kSenseBytesRequested;
    const Cdb6& cdb = CommandTemplates.Inquiry;
    srb.SRB_CDBLen = static_cast<uint8_t>(cdb.size());
    std::copy(cdb.begin(), cdb.end(), srb.CDBByte);
    srb.SRB_PostProc = r.event;
    // A device that sends nothing leaves the mark, fewer bytes leave zeros.
    r.data.fill(0);
    r.data[0] = 0xFF;
}

}  // namespace

void SendInquirySweep(uint8_t adapter) {
    for (uint8_t i = kFirstProbedIndex; i <= kLastProbedIndex; ++i) {
        SweepRecord& r = Records[i];
        // Cleared before the checks, so an index skipped this time does not offer an earlier
        // sweep's answer.
        r.sent = false;
        if (!AspiSendCommand || !Free(r)) continue;
        if (!r.event) r.event = plat_event_create(1, 0);
        if (!r.event) continue;
        plat_event_reset(r.event);
        Fill(r, adapter, i);
        r.sentAt = plat_tick_count();
        AspiSendCommand(&r.srb);
        r.sent = true;
    }
}

SweepResult AwaitInquirySweep(uint8_t index) {
    SweepResult result;
    if (index > kLastProbedIndex || !Records[index].sent) return result;
    SweepRecord& r = Records[index];
    // A request is handed out once; a second call for the same index returns an empty result.
    r.sent = false;
    result.sent = true;
    result.srb = &r.srb;
    result.data = r.data;
    if (StatusOf(r.srb) == SS_PENDING) {
        // Unsigned subtraction stays right when the tick count wraps: sent at 0xFFFFFFF0 and read
        // at 0x10 gives 32 waited.
        const uint32_t waited = plat_tick_count() - r.sentAt;
        plat_event_wait(r.event, waited >= kInquiryTimeout ? 0 : kInquiryTimeout - waited);
    }
    // The status decides, not the wait's result, so a request ending just at the time-out still
    // counts.
    if (StatusOf(r.srb) == SS_PENDING) {
        SendAbort(r.srb);
        if (StatusOf(r.srb) == SS_PENDING) r.owned = true;
        result.executed = 0;
        return result;
    }
    const uint8_t status = StatusOf(r.srb);
    result.executed = status == SS_COMP ? 1u : status;
    return result;
}

void CloseSweepEvents() {
    for (SweepRecord& r : Records) {
        if (r.event && Free(r)) {
            plat_event_close(r.event);
            r.event = nullptr;
        }
    }
}

}  // namespace lmaspi
