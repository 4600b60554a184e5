// Colour line alignment and the block geometry of the image transfer.
//
// In alignment mode the scanner sends pixel-interleaved lines in which
// channel 2 lags channel 1 by LineDistance / 2 lines and channel 3 lags by
// LineDistance lines. The line ring (core/line_ring.h) collects each channel
// in the entry of the line it belongs to: with the channel counters reset to
// -1, -(LineDistance / 2) - 1 and -LineDistance - 1, output line k takes
// channel 1 from raw line k + 1, channel 2 from raw line k + 1 +
// LineDistance / 2 and channel 3 from raw line k + 1 + LineDistance (raw line
// 0 is never used), so a page consumes ScanLines + LineDistance + 1 raw lines.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/line_ring.h"

namespace lmaspi {

// Image data moves in blocks of as many whole lines as fit in 64 KiB.
inline constexpr uint32_t kBlockLimit = 65536;

// Whole lines per block; 0 for a line of 0 bytes or above 64 KiB.
constexpr uint32_t LinesPerBlock(uint32_t lineBytes) {
    return lineBytes == 0 ? 0 : kBlockLimit / lineBytes;
}
// Bytes of the next raw block: whole lines up to 64 KiB, at most what is left.
constexpr uint32_t RawBlockBytes(uint32_t lineBytes, uint32_t bytesLeft) {
    return std::min(LinesPerBlock(lineBytes) * lineBytes, bytesLeft);
}

// Copy bytes c, c + 3, c + 6, ... of a raw line to the same places of dst.
// 24 bytes (three 64-bit words) at a time, each word merged through the
// mask of the channel's bytes in it; the rest byte by byte.
inline void CopyChannel(const uint8_t* raw, uint8_t* dst, uint32_t channel, uint32_t lineBytes) {
    if (channel >= kColourChannels) return;
    uint64_t masks[3];
    uint8_t pattern[24];
    for (uint32_t k = 0; k < 24; ++k) pattern[k] = k % kColourChannels == channel ? 0xFF : 0;
    std::memcpy(masks, pattern, sizeof masks);
    uint32_t j = 0;
    for (; j + 24 <= lineBytes; j += 24) {
        for (uint32_t w = 0; w < 3; ++w) {
            uint64_t from, to;
            std::memcpy(&from, raw + j + 8 * w, 8);
            std::memcpy(&to, dst + j + 8 * w, 8);
            to = (to & ~masks[w]) | (from & masks[w]);
            std::memcpy(dst + j + 8 * w, &to, 8);
        }
    }
    for (j += channel; j < lineBytes; j += kColourChannels) dst[j] = raw[j];  // j was 24 k
}

// Produce the next aligned line of a ring reset for a new image.
// next(span) fills the rawLine span with the next raw line of lineBytes bytes
// and returns false when that fails. Returns the finished line's buffer (the
// ring's new output entry), or null when a raw line could not be had, the
// ring is not set up, or no further line can be completed (scanLines lines
// are out).
template <class NextRawLine>
uint8_t* ProduceAlignedLine(LineRingState& ring, uint32_t lineBytes, uint32_t scanLines,
                            std::span<uint8_t> rawLine, NextRawLine&& next) {
    if (!ring.Output || !ring.Output->Next || scanLines == 0 || rawLine.size() < lineBytes) {
        return nullptr;
    }
    ring.Output->Flags = {};
    ring.Output = ring.Output->Next;
    ring.OutputLine = ring.Output->Buffer;
    const int64_t last = scanLines;
    for (;;) {
        if (ring.CurrentColor == 0) {
            if (!next(rawLine.first(lineBytes))) return nullptr;
            ring.CurrentColor = 1;
        }
        const uint32_t c = ring.CurrentColor - 1u;
        const int64_t counter = ++ring.LineCounter[c];
        bool stored = false;
        if (counter >= 1 && counter <= last) {
            LineRingEntry* head = ring.Head[c];
            if (!head || !head->Buffer || !head->Next) return nullptr;
            if (c == 0) {
                // Channel 1 is the first to reach an entry (the others lag),
                // so the whole raw line may go in at once: the bytes of
                // channels 2 and 3 it brings along are replaced when those
                // arrive. One copy instead of a byte-by-byte pass.
                std::memcpy(head->Buffer, rawLine.data(), lineBytes);
            } else {
                CopyChannel(rawLine.data(), head->Buffer, c, lineBytes);
            }
            head->Flags[c] = 1;
            ring.Head[c] = head->Next;
            stored = true;
        }
        ring.CurrentColor = ring.CurrentColor == kColourChannels ? 0 : ring.CurrentColor + 1;
        if (stored && ring.Output->Flags[0] && ring.Output->Flags[1] && ring.Output->Flags[2]) {
            return ring.Output->Buffer;
        }
        // The third channel is past the page: the output line never completes.
        if (c == kColourChannels - 1 && counter > last) return nullptr;
    }
}

}  // namespace lmaspi
