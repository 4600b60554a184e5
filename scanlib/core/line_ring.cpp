/*
 * Keeps a circular list of line buffers in one fixed array, of which the first LineDistance + 3
 * entries are in use. PrepareLineRing is called in two modes: first to allocate the buffers, then
 * to link the entries and set the heads and counters for an image. The order matters because the
 * reset copies a buffer pointer into OutputLine.
 */
#include "core/line_ring.h"

#include "core/state.h"

namespace lmaspi {

LineRingState LineRing;

namespace {

void ResetRing(uint32_t n) {
    const int32_t size = static_cast<int32_t>(n);
    // The channels start staggered by half the ring and the whole ring: size 8 gives -1, -5 and
    // -9; size 5 gives -1, -3 and -6, as the division drops the half.
    LineRing.LineCounter = {-1, -(size / 2) - 1, -size - 1};
    LineRing.CurrentColor = 0;
    for (uint32_t i = 0; i <= n + 1; ++i) {
        LineRing.Entries[i].Flags = {};
        LineRing.Entries[i].Next = &LineRing.Entries[i + 1];
    }
    // Closes the circle: for size 8, entry 10 leads back to entry 0. At the largest size, 31, this
    // is entry 33, the last of the array.
    LineRing.Entries[n + 2].Next = &LineRing.Entries[0];
    LineRing.Head = {&LineRing.Entries[0], &LineRing.Entries[0], &LineRing.Entries[0]};
    LineRing.Output = &LineRing.Entries[n + 2];
    LineRing.OutputLine = LineRing.Output->Buffer;
}

}  // namespace

int32_t PrepareLineRing(uint32_t lineBytes, bool allocate) {
    const uint32_t n = LineDistance;
    // The ring has room for kLineRingEntries entries: a larger ring is refused.
    if (n > kMaxLineRingSize) return 0;
    if (!allocate) {
        ResetRing(n);
        return 1;
    }
    for (uint32_t i = 0; i <= n + 2; ++i) {
        LineRingEntry& entry = LineRing.Entries[i];
        // A buffer already present is kept whatever lineBytes is, so a change of line length needs
        // FreeLineRing first.
        if (entry.Buffer) continue;
        plat_hglobal handle = plat_global_alloc(PLAT_GMEM_MOVEABLE | PLAT_GMEM_ZEROINIT, lineBytes);
        void* data = handle ? plat_global_lock(handle) : nullptr;
        if (!data) {
            // This handle is not yet stored in the entry, so FreeLineRing would not find it.
            if (handle) plat_global_free(handle);
            FreeLineRing();
            return 0;
        }
        entry.Handle = handle;
        entry.Buffer = static_cast<uint8_t*>(data);
    }
    return 1;
}

void FreeLineRing() {
    for (LineRingEntry& entry : LineRing.Entries) {
        if (!entry.Handle) continue;
        plat_global_unlock(entry.Handle);
        plat_global_free(entry.Handle);
        entry.Handle = nullptr;
        entry.Buffer = nullptr;
    }
    // The output line pointed into one of the freed blocks.
    LineRing.OutputLine = nullptr;
}

}  // namespace lmaspi
