// The first INQUIRY of every probed target index of one adapter, sent
// together before discovery waits for any of them, so that their latencies
// overlap. Each has a record, a data buffer and a completion event of its
// own beside the library's single command record; discovery then takes the
// answers in index order and sends the rest of each probe (TEST UNIT READY,
// the INQUIRY that counts) through that single record as before.
#pragma once

#include <cstdint>
#include <span>

#include "aspi/wnaspi32.h"

namespace lmaspi {

// Send INQUIRY to target indexes kFirstProbedIndex..kLastProbedIndex of
// `adapter`. An index whose record ASPI still owns (an earlier sweep's
// request that timed out and could not be withdrawn) is left out.
void SendInquirySweep(uint8_t adapter);

// The sweep's request of one index, once it has ended or its time-out
// (kInquiryTimeout from the moment it was sent) has passed.
struct SweepResult {
    bool sent = false;      // false: nothing was sent for this index
    uint32_t executed = 0;  // as ExecuteCommand reports it (0: not ended in time)
    const SRB_ExecSCSICmd* srb = nullptr;
    std::span<const uint8_t> data;
};
SweepResult AwaitInquirySweep(uint8_t index);

// Close the events of records ASPI no longer owns (TerminateDriver).
void CloseSweepEvents();

}  // namespace lmaspi
