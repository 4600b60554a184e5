// The colour line ring: line buffers in which the three colour channels of a
// scan are brought together again when the scanner delivers them shifted by
// LineDistance lines. A ring of size n uses n + 3 entries.
#pragma once

#include <array>
#include <cstdint>

#include "lmplat/platform.h"

namespace lmaspi {

inline constexpr uint32_t kLineRingEntries = 34;
inline constexpr uint32_t kMaxLineRingSize = kLineRingEntries - 3;  // 31
inline constexpr uint32_t kColourChannels = 3;

struct LineRingEntry {
    std::array<uint32_t, kColourChannels> Flags;  // channel c of this line is present
    plat_hglobal Handle;                          // movable block behind Buffer
    uint8_t* Buffer;                              // one line, null when not allocated
    LineRingEntry* Next;
};

struct LineRingState {
    std::array<LineRingEntry, kLineRingEntries> Entries;
    std::array<int32_t, kColourChannels> LineCounter;  // per channel
    std::array<LineRingEntry*, kColourChannels> Head;  // per channel: where its next line goes
    LineRingEntry* Output;                             // the entry handed out last
    uint8_t* OutputLine;                               // Output's buffer
    uint8_t CurrentColor;
};
extern LineRingState LineRing;

// allocate: give entries 0 .. LineDistance + 2 a movable, zero-filled line
// buffer of lineBytes each where they have none (on failure the whole ring is
// freed and 0 returned). Not allocate: reset the ring for a new image. A ring
// size above kMaxLineRingSize is refused with 0 and nothing is touched.
int32_t PrepareLineRing(uint32_t lineBytes, bool allocate);
// Unlock and free the buffers of all entries and forget them.
void FreeLineRing();

}  // namespace lmaspi
