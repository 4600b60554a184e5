// Internals of the SCSI device listing (scanscsi.cpp) that white-box tests
// reach; the handlers and the device table are declared in lumedra.h.
#pragma once

#include <cstdint>

#include "aspi/wnaspi32.h"
#include "lmplat/platform.h"

constexpr uint32_t kInquiryBufferSize = 50;
constexpr uint32_t kInquiryTimeoutMs = 6000;
// One record for each of the listed devices (at most 14) that are asked
// again together, which is also enough for the 7 targets of one adapter.
constexpr int kProbeRecords = 14;

// An INQUIRY request record of the listing, its data buffer and the event
// ASPI signals when the request ends (SRB_EVENT_NOTIFY).
struct ProbeRecord {
    SRB_ExecSCSICmd srb;
    uint8_t buffer[kInquiryBufferSize];
    plat_event event;  // made at the first use, closed by CloseASPI
    // A timed-out INQUIRY that the abort could not withdraw still owns the
    // record and its buffer: its target counts as absent until it has ended.
    bool busy;
};
extern ProbeRecord ProbeRecords[kProbeRecords];

// The display string of the device whose INQUIRY data is `inquiry` into out
// (at least 50 bytes): lumedra::FormatDeviceText (lumedra/device_text.h) for
// that adapter and target.
void BuildDisplayString(uint8_t adapter_id, uint8_t target_id, const uint8_t* inquiry, char* out);
