// Internals of the SCSI device listing (scanscsi.cpp) that white-box tests
// reach; the handlers and the device table are declared in lumedra.h.
#pragma once

#include <cstdint>

#include "aspi/wnaspi32.h"

constexpr uint32_t kInquiryBufferSize = 50;
constexpr uint32_t kInquiryTimeoutMs = 6000;
constexpr uint32_t kAspiPostMessage = 0x4D42;  // posted by ASPIPostProc

// The one INQUIRY request record and its data buffer.
extern SRB_ExecSCSICmd ExecSRB;
extern uint8_t InquiryBuffer[kInquiryBufferSize];
// True while a timed-out INQUIRY that the abort could not withdraw still owns
// ExecSRB and InquiryBuffer: targets count as absent until it has ended.
extern bool ExecSRBBusy;

// The display string of the device whose INQUIRY data is in InquiryBuffer
// into out (at least 50 bytes): lumedra::FormatDeviceText
// (lumedra/device_text.h) for that adapter and target.
void BuildDisplayString(uint8_t adapter_id, uint8_t target_id, char* out);

// The request's completion routine: posts kAspiPostMessage (wParam 0, lParam
// the record's address) to the thread that is listing.
void ASPIPostProc(void* DoneSRB);
