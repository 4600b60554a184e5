// The state of one scan, shared by the scan parameters, the scan start and
// stop, the image transfer and the tone-table download. One set per process,
// zero when the library is loaded. LineDistance and ScanInProgress live with
// the module-wide state (core/state.h).
#pragma once

#include <cstdint>
#include <span>

#include "core/state.h"

namespace lmaspi {

// Written by SetScanParameter; in force until its next call.
extern uint8_t CurrentScanMode;     // ScanMode of the last parameter set
extern uint8_t CurrentColorFilter;  // ColorFilter of the last parameter set
extern uint32_t LineBytes;          // bytes of one delivered line
extern uint16_t RequestedLines;     // LineNum as asked
extern uint16_t ScanLines;          // lines scanned before any is dropped (aligned lines)
extern uint32_t LineDropActive;     // 1: LineDropMap says which scanned lines are delivered
extern uint32_t RawBytesTotal;      // alignment: bytes the scanner delivers for the page
extern uint32_t ScanOptions;        // kScanOption* below
// 1 from a SetScanParameter that failed until one succeeds: the scanner holds
// no window of the parameters last asked for, so StartScan refuses to start
// (ERR_PARAMETERS_REFUSED) rather than scan the old window in the new
// geometry. 0 at load.
extern uint32_t ParametersRefused;

// ScanOptions bits; no other bit is ever set.
inline constexpr uint32_t kScanOptionWideTones = 1u << 0;            // tone tables as 16-bit words
inline constexpr uint32_t kScanOptionSkipSuggestedCalib = 1u << 24;  // no calibration on status 2
inline constexpr uint32_t kScanOptionLineArtNotInverted = 1u << 26;  // line-art table sent as is

// Set by SetGammaTable on scanners that take tone tables, cleared by the
// tone-table step of StartScan.
extern uint32_t GammaPending;
// 0 or 1, set by SetSpeedMode; window byte 49 bit 4.
extern uint8_t SpeedMode;
// Byte 5 of the calibration information, cleared at the start of every StartScan.
extern uint8_t CalibrationFlags;
inline constexpr uint8_t kCalibrationThreeChannels =
    1u << 3;  // three channels (and tone tables) in grey
inline constexpr uint8_t kCalibrationPixelOrder = 1u << 4;  // gains in pixel order

// Read state of ReadScan, reset by StartScan.
extern uint32_t LinesLeft;       // lines still to take from the scanner or the line ring
extern uint8_t* BlockBase;       // the processed block being handed out
extern uint32_t BlockSize;       // bytes of processed data in the block
extern uint32_t BlockRemaining;  // bytes of the block not yet handed out; 0: get a new block
extern uint16_t MapLineIndex;    // next scanned line in LineDropMap
extern uint32_t RawBytesLeft;    // alignment: bytes the scanner still owes
extern uint32_t RawBlockSize;    // alignment: size of the raw block in ImageBufferB
extern uint32_t RawRemaining;    // alignment: bytes of the raw block not yet consumed

// Colour line alignment is in force for the current parameter set (ScanMode 4
// on a scanner with kFeatureLineAlignment and a usable line distance code).
inline bool LineAlignmentActive() { return LineDistance != 0; }

// LineDropMap: ScanLines bytes at the start of WorkBufferB, 1 = deliver, 0 =
// drop. Empty when the buffers are not allocated.
std::span<uint8_t> LineDropMap();

// Test support: zero all of the above (ResetModuleStateForTest calls it).
void ResetScanStateForTest();

}  // namespace lmaspi
