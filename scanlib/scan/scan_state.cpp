/*
 * Defines the globals through which parameter setting, scan start and ReadScan hand each other one
 * scan's geometry and progress, plus a bounds-checked view of the line-drop map.
 */
#include "scan/scan_state.h"

#include "core/buffers.h"

namespace lmaspi {

uint8_t CurrentScanMode;
uint8_t CurrentColorFilter;
uint32_t LineBytes;
uint16_t RequestedLines;
uint16_t ScanLines;
uint32_t LineDropActive;
uint32_t RawBytesTotal;
uint32_t ScanOptions;
uint32_t ParametersRefused;
uint32_t GammaPending;
uint8_t SpeedMode;
uint8_t CalibrationFlags;
uint32_t LinesLeft;
uint8_t* BlockBase;
uint32_t BlockSize;
uint32_t BlockRemaining;
uint16_t MapLineIndex;
uint32_t RawBytesLeft;
uint32_t RawBlockSize;
uint32_t RawRemaining;

std::span<uint8_t> LineDropMap() {
    // first() with a count above the span's size is undefined, so a short or unallocated buffer
    // yields an empty map instead.
    if (WorkBufferB.size() < ScanLines) return {};
    return WorkBufferB.first(ScanLines);
}

void ResetScanStateForTest() {
    CurrentScanMode = 0;
    CurrentColorFilter = 0;
    LineBytes = 0;
    RequestedLines = 0;
    ScanLines = 0;
    LineDropActive = 0;
    RawBytesTotal = 0;
    ScanOptions = 0;
    ParametersRefused = 0;
    GammaPending = 0;
    SpeedMode = 0;
    CalibrationFlags = 0;
    LinesLeft = 0;
    // Cleared without freeing: it only points into an image buffer or the line ring's output.
    BlockBase = nullptr;
    BlockSize = 0;
    BlockRemaining = 0;
    MapLineIndex = 0;
    RawBytesLeft = 0;
    RawBlockSize = 0;
    RawRemaining = 0;
}

}  // namespace lmaspi
