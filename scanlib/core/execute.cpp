#include "core/execute.h"

#include <atomic>

#include "core/aspi_binding.h"

namespace lmaspi {

SRB_ExecSCSICmd CommandSRB;
plat_event CompletionEvent;

namespace {

// A timed-out request that the abort could not withdraw: ASPI may still write
// into its record and signal its event, so neither is reused or closed until
// the request has ended.
struct AbandonedRequest {
    SRB_ExecSCSICmd* record;
    plat_event event;  // the event the request will signal
    bool closeEvent;   // nobody else closes it: do so once the request has ended
};
AbandonedRequest Abandoned;

void ForgetAbandoned() {
    if (Abandoned.closeEvent && Abandoned.event) plat_event_close(Abandoned.event);
    Abandoned = {};
}

// True when no earlier request owns a record any more.
bool SettleAbandoned() {
    if (!Abandoned.record) return true;
    if (StatusOf(*Abandoned.record) == SS_PENDING) {
        // Ask once more to withdraw it; the record itself is not touched.
        if (AspiSendCommand) SendAbort(*Abandoned.record);
        if (StatusOf(*Abandoned.record) == SS_PENDING) return false;
    }
    ForgetAbandoned();
    return true;
}

// Time-out withdrawal: a request that did not end in time is withdrawn with
// SC_ABORT_SRB; once the abort call has returned ASPI no longer writes into an
// aborted record. If it is still pending, the record stays ASPI's and later
// commands are refused until it has ended.
void WithdrawTimedOut(SRB_ExecSCSICmd& srb, plat_event event, bool ownEvent) {
    SendAbort(srb);
    if (StatusOf(srb) != SS_PENDING) {
        if (ownEvent) plat_event_close(event);
        return;
    }
    Abandoned = {&srb, event, ownEvent};
}

}  // namespace

// ASPI writes SRB_Status from its own thread when a request ends.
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

bool CommandRecordFree() { return SettleAbandoned(); }

uint32_t ExecuteCommand(SRB_ExecSCSICmd& srb, uint32_t timeoutMs) {
    if (!AspiSendCommand) return 0;
    // Time-out withdrawal: while an earlier timed-out request still owns a
    // record, nothing is sent.
    if (!SettleAbandoned()) return 0;

    bool ownEvent = false;
    if (!CompletionEvent) {
        CompletionEvent = plat_event_create(1, 0);
        if (!CompletionEvent) return 0;
        ownEvent = true;
    }
    plat_event event = CompletionEvent;

    srb.SRB_PostProc = event;
    srb.SRB_SenseLen = kSenseBytesRequested;
    srb.SRB_Hdr_Rsvd = 0;
    srb.SRB_HaStat = 0;
    srb.SRB_Status = SS_PENDING;
    srb.SRB_TargStat = 0;
    srb.SRB_Rsvd1 = 0;
    srb.SRB_Rsvd2 = nullptr;
    for (uint8_t& byte : srb.SRB_Rsvd3) byte = 0;

    plat_event_reset(event);
    AspiSendCommand(&srb);

    bool timedOut = false;
    if (StatusOf(srb) == SS_PENDING) {
        if (plat_event_wait(event, timeoutMs) == PLAT_WAIT_SIGNALED) {
            plat_event_reset(event);
        } else {
            timedOut = true;  // the event is left as it is
        }
    } else {
        plat_event_reset(event);
    }

    if (timedOut) {
        WithdrawTimedOut(srb, event, ownEvent);
    } else if (ownEvent) {
        plat_event_close(event);
    }
    if (ownEvent) CompletionEvent = nullptr;
    if (timedOut) return 0;

    const uint8_t status = StatusOf(srb);
    return status == SS_COMP ? 1u : status;
}

bool RequestStillOwnedByAspi() {
    return Abandoned.record && StatusOf(*Abandoned.record) == SS_PENDING;
}

void CloseCompletionEvent() {
    if (!CompletionEvent) return;
    if (Abandoned.record && Abandoned.event == CompletionEvent) {
        Abandoned.closeEvent = true;  // closed once the abandoned request has ended
    } else {
        plat_event_close(CompletionEvent);
    }
    CompletionEvent = nullptr;
}

void ResetExecutionForTest() {
    if (Abandoned.record && StatusOf(*Abandoned.record) != SS_PENDING) {
        ForgetAbandoned();
    } else {
        Abandoned = {};  // still pending: the event may yet be signalled, so it stays open
    }
    CommandSRB = {};
}

}  // namespace lmaspi
