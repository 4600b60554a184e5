// SCSI command execution: the one request record, the completion event and
// the executor every command routine hands its request to.
#pragma once

#include <cstdint>

#include "aspi/wnaspi32.h"
#include "lmplat/platform.h"

namespace lmaspi {

extern SRB_ExecSCSICmd CommandSRB;  // the library's single request record
extern plat_event CompletionEvent;  // manual-reset; null when absent

inline constexpr uint8_t kSenseBytesRequested = SENSE_LEN;  // 22

// The request's SRB_Status as ASPI last wrote it (from its own thread).
uint8_t StatusOf(SRB_ExecSCSICmd& srb);
// Ask ASPI to withdraw the request (SC_ABORT_SRB on its adapter).
void SendAbort(SRB_ExecSCSICmd& srb);

// Submit srb to ASPI and wait for it under timeoutMs. Returns 1 when it ended
// with SS_COMP; 0 when it did not end in time or could not be sent (no event,
// no ASPI, or an earlier timed-out request still owns the record); otherwise
// the SRB_Status byte ASPI left (an ASPI error).
uint32_t ExecuteCommand(SRB_ExecSCSICmd& srb, uint32_t timeoutMs);

// False while an earlier timed-out request that could not be withdrawn is
// still pending: its record belongs to ASPI and must be neither filled nor
// sent. (Each call asks ASPI once more to withdraw that request.)
bool CommandRecordFree();

// An earlier timed-out request could not be withdrawn and still belongs to ASPI.
bool RequestStillOwnedByAspi();

// Close CompletionEvent (TerminateDriver). While a withdrawn-but-pending
// request may still signal it, it is kept until that request has ended.
void CloseCompletionEvent();

// Test support: forget the request bookkeeping (after the bus was reset).
void ResetExecutionForTest();

}  // namespace lmaspi
