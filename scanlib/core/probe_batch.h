// Discovery's commands to one adapter in batches: each step of the probe
// (the first INQUIRY, TEST UNIT READY, the INQUIRY that counts) goes to every
// target index that needs it before discovery waits for any of them, so that
// their latencies overlap. Each request has a record, a data buffer and a
// completion event of its own beside the library's single command record;
// discovery judges the answers afterwards in the order it always did.
#pragma once

#include <cstdint>
#include <span>

#include "aspi/wnaspi32.h"

namespace lmaspi {

enum class ProbeStep : uint8_t { FirstInquiry, TestUnitReady, CountingInquiry };

// Bit i stands for target index i.
using IndexSet = uint32_t;
inline constexpr IndexSet IndexBit(uint8_t index) { return IndexSet{1} << index; }

// Send the step's command to the target indexes of `wanted` (within
// kFirstProbedIndex..kLastProbedIndex) on `adapter`; the indexes it was sent
// to. An index whose record ASPI still owns (a request of an earlier batch
// that timed out and could not be withdrawn) is left out.
IndexSet SendProbeBatch(ProbeStep step, uint8_t adapter, IndexSet wanted);

// The step's request of one index sent by SendProbeBatch, once it has ended
// or its time-out (counted from the moment it was sent) has passed.
struct ProbeAnswer {
    uint32_t executed = 0;  // as ExecuteCommand reports it (0: not ended in time)
    const SRB_ExecSCSICmd* srb = nullptr;
    std::span<const uint8_t> data;  // INQUIRY data; empty for TEST UNIT READY
};
ProbeAnswer AwaitProbe(ProbeStep step, uint8_t index);

// Close the events of records ASPI no longer owns (TerminateDriver).
void CloseProbeEvents();

}  // namespace lmaspi
