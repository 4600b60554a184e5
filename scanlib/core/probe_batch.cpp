/*
 * Sends one probe step to several target indexes of an adapter at once, then collects the answers
 * one index at a time. SendProbeBatch fills and submits a record per index, and AwaitProbe later
 * waits on that record's event and turns its status into an answer. Both share a static table of
 * records, so AwaitProbe must follow the batch of its step. A request that outlives its time-out
 * and its abort blocks its record until ASPI lets go.
 */
#include "core/probe_batch.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/aspi_binding.h"
#include "core/command_set.h"
#include "core/commands.h"
#include "core/discovery.h"
#include "core/execute.h"
#include "core/state.h"
#include "lmplat/platform.h"

namespace lmaspi {

namespace {

inline constexpr size_t kSteps = 3;

struct ProbeRecord {
    SRB_ExecSCSICmd srb{};
    std::vector<uint8_t> data;  // kInquiryBufferLength bytes for the INQUIRY steps
    plat_event event = nullptr;
    uint32_t sentAt = 0;
    bool sent = false;
    // Timed out and not withdrawn: ASPI may still write the record and its
    // buffer and signal its event, so none of them is reused or closed.
    bool owned = false;
};
// Keyed by step and index, not by adapter: a record still owned from one adapter also holds back
// that step and index on the next.
std::array<std::array<ProbeRecord, kLastProbedIndex + 1>, kSteps> Records;

ProbeRecord& RecordOf(ProbeStep step, uint8_t index) {
    return Records[static_cast<size_t>(step)][index];
}

bool IsInquiry(ProbeStep step) { return step != ProbeStep::TestUnitReady; }

uint32_t TimeoutOf(ProbeStep step) {
    return IsInquiry(step) ? kInquiryTimeout : kTestUnitReadyTimeout;
}

// True when the record may be filled again.
bool Free(ProbeRecord& r) {
    if (!r.owned) return true;
    // Tries the abort again, since a request that resisted it before may yield now.
    if (StatusOf(r.srb) == SS_PENDING && AspiSendCommand) SendAbort(r.srb);
    if (StatusOf(r.srb) == SS_PENDING) return false;
    r.owned = false;
    return true;
}

void Fill(ProbeRecord& r, ProbeStep step, uint8_t adapter, uint8_t index) {
    SRB_ExecSCSICmd& srb = r.srb;
    srb = {};
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_HaId = adapter;
    srb.SRB_Flags = SRB_EVENT_NOTIFY;
    srb.SRB_Target = TargetIDTable[index];
    srb.SRB_SenseLen = kSenseBytesRequested;
    const Cdb6& cdb = IsInquiry(step) ? CommandTemplates.Inquiry : CommandTemplates.TestUnitReady;
    srb.SRB_CDBLen = static_cast<uint8_t>(cdb.size());
    std::copy(cdb.begin(), cdb.end(), srb.CDBByte);
    srb.SRB_PostProc = r.event;
    if (IsInquiry(step)) {
        // A device that sends nothing leaves the mark, fewer bytes leave zeros.
        r.data.assign(kInquiryBufferLength, 0);
        r.data[0] = 0xFF;
        srb.SRB_BufLen = static_cast<uint32_t>(r.data.size());
        srb.SRB_BufPointer = r.data.data();
    }
}

}  // namespace

IndexSet SendProbeBatch(ProbeStep step, uint8_t adapter, IndexSet wanted) {
    IndexSet sent = 0;
    for (uint8_t i = kFirstProbedIndex; i <= kLastProbedIndex; ++i) {
        ProbeRecord& r = RecordOf(step, i);
        // Cleared even for unwanted indexes, so AwaitProbe cannot take an earlier batch's answer
        // for a new one.
        r.sent = false;
        if (!(wanted & IndexBit(i)) || !AspiSendCommand || !Free(r)) continue;
        if (!r.event) r.event = plat_event_create(1, 0);
        if (!r.event) continue;
        // A signal left from the previous request would end the next wait at once.
        plat_event_reset(r.event);
        Fill(r, step, adapter, i);
        r.sentAt = plat_tick_count();
        AspiSendCommand(&r.srb);
        r.sent = true;
        sent |= IndexBit(i);
    }
    return sent;
}

ProbeAnswer AwaitProbe(ProbeStep step, uint8_t index) {
    ProbeAnswer answer;
    if (index > kLastProbedIndex || !RecordOf(step, index).sent) return answer;
    ProbeRecord& r = RecordOf(step, index);
    r.sent = false;
    answer.srb = &r.srb;
    answer.data = r.data;
    const uint32_t timeout = TimeoutOf(step);
    if (StatusOf(r.srb) == SS_PENDING) {
        // Unsigned subtraction survives a wrap of the tick count: sent at 0xFFFFFFF0 and read at
        // 0x10 gives 32.
        const uint32_t waited = plat_tick_count() - r.sentAt;
        plat_event_wait(r.event, waited >= timeout ? 0 : timeout - waited);
    }
    // The status decides, not the result of the wait.
    if (StatusOf(r.srb) == SS_PENDING) {
        SendAbort(r.srb);
        if (StatusOf(r.srb) == SS_PENDING) r.owned = true;
        return answer;  // executed 0: not ended in time
    }
    const uint8_t status = StatusOf(r.srb);
    answer.executed = status == SS_COMP ? 1u : status;
    return answer;
}

void CloseProbeEvents() {
    for (auto& step : Records) {
        for (ProbeRecord& r : step) {
            // An event ASPI may still signal stays open.
            if (r.event && Free(r)) {
                plat_event_close(r.event);
                r.event = nullptr;
            }
        }
    }
}

}  // namespace lmaspi
