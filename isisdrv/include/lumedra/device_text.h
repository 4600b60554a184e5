// The text by which the driver lists a SCSI scanner: the choices of setup tag
// 1538, the remembered default device, and what lmscan matches against the
// driver's listing. One format for both sides.
//
//   adapter 0:      "SCSI ID#<target> - " + INQUIRY bytes 8 to 35
//   adapter N > 0:  "SCSI <N> ID#<target> - " + INQUIRY bytes 8 to 35
//
// Adapter 0 keeps the original text, so remembered devices stay valid; the
// adapter number on the others tells two scanners of one model at the same
// target apart. Neither form begins with the other (they differ right after
// "SCSI "), and "SCSI 1 ..." is no prefix of "SCSI 12 ...", so the driver's
// prefix matching of remembered and chosen texts never takes one device for
// another. The 28 INQUIRY bytes are kept as sent, a NUL as a blank (it would
// end the text early). The longest text, adapter 255 and target 255, has 46
// characters: within the 49 the framework keeps of a choice text and the
// driver's 50-byte buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace lumedra {

inline constexpr size_t kDeviceTextMax = 49;      // characters, without the terminator
inline constexpr size_t kInquiryTextFirst = 8;    // vendor identification
inline constexpr size_t kInquiryTextLength = 28;  // vendor, product, revision

// The text into out (kDeviceTextMax + 1 bytes at least) from the device's
// INQUIRY data (at least 36 bytes). Returns its length.
inline size_t FormatDeviceText(char* out, unsigned adapter, unsigned target,
                               const uint8_t* inquiry) {
    char text[kDeviceTextMax + 1];
    const int written = adapter == 0
                            ? std::snprintf(text, sizeof text, "SCSI ID#%u - ", target)
                            : std::snprintf(text, sizeof text, "SCSI %u ID#%u - ", adapter, target);
    size_t len = written < 0 ? 0 : static_cast<size_t>(written);
    if (len > kDeviceTextMax) len = kDeviceTextMax;
    for (size_t i = 0; i < kInquiryTextLength && len < kDeviceTextMax; ++i) {
        const char c = static_cast<char>(inquiry[kInquiryTextFirst + i]);
        text[len++] = c == '\0' ? ' ' : c;
    }
    text[len] = '\0';
    for (size_t i = 0; i <= len; ++i) out[i] = text[i];
    return len;
}

}  // namespace lumedra
