/*
 * Answers two yes-or-no questions about a scanner with one blocking command each, keeping nothing
 * between calls. A failed or timed-out command also reads as no, so a false from ButtonLatched
 * alone does not prove that the scanner answered.
 */
#include "lmclient/button_probe.h"

#include <cstdint>

namespace lmclient {

namespace {

constexpr uint32_t kTimeoutMs = 5000;
constexpr uint8_t kRead10 = 0x28;
constexpr uint8_t kReadPushButton = 0xA1;  // READ data type: the button state
constexpr uint8_t kButtonPollBytes = 6;
constexpr uint8_t kInquiryButtonsByte = 50, kInquiryButtonsBit = 0x40;
constexpr uint8_t kButtonLatched = 0x80;

}  // namespace

ProbeResult ProbeScanner(AspiClient& aspi, int adapter, int target) {
    uint8_t data[96] = {};
    ProbeResult result;
    if (!aspi.InquireScanner(adapter, target, data, kTimeoutMs)) return result;
    result.answers = true;
    result.buttons = (data[kInquiryButtonsByte] & kInquiryButtonsBit) != 0;
    return result;
}

bool ButtonLatched(AspiClient& aspi, int adapter, int target) {
    // READ(10) of data type 0xA1, qualifier 0x0A0D.
    const uint8_t cdb[10] = {kRead10, 0, kReadPushButton, 0, 0x0A, 0x0D, 0, 0, kButtonPollBytes, 0};
    uint8_t data[kButtonPollBytes] = {};
    // The data is tested only after a successful read; a first byte of 0x80 counts as latched,
    // 0x7F does not.
    return aspi.Read(adapter, target, cdb, sizeof cdb, data, sizeof data, kTimeoutMs) &&
           (data[0] & kButtonLatched) != 0;
}

}  // namespace lmclient
