// Scan parameters: from the client's tagScanParameter to the SET WINDOW
// descriptor and the line counts, line-drop map and colour line distance that
// the scan start and the image transfer work with. The computation is split
// into pure helpers; SetScanParameter applies their result to the library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/command_set.h"
#include "lmaspi32.h"

namespace lmaspi {

// ExtScanParam bits.
inline constexpr uint16_t kExtRecordExtended = 0x8000;  // the caller's record is 69 bytes
inline constexpr uint16_t kExtSkipSuggestedCalib = 0x4000;
inline constexpr uint16_t kExtWideTones = 0x2000;
inline constexpr uint16_t kExtGivenResolution = 0x1000;  // XResolution, YResolution as given
inline constexpr uint16_t kExtOptionCode = 0x0400;
inline constexpr uint16_t kExtColorMatrix = 0x0200;
inline constexpr uint16_t kExtWindowExtra = 0x0080;
inline constexpr uint16_t kExtCompositionBit7 = 0x0020;
// The bits that name extension fields; a base-form record never has them.
inline constexpr uint16_t kExtFieldBits = kExtOptionCode | kExtColorMatrix | kExtWindowExtra;

inline constexpr uint32_t kBaseRecordBytes = 34;  // read of a base-form record
inline constexpr uint32_t kExtendedRecordBytes = 69;
static_assert(sizeof(SCANPARAMETER) == 42);
static_assert(sizeof(SCANPARAMETEREX) == kExtendedRecordBytes);
static_assert(offsetof(SCANPARAMETEREX, XResolution) == 32);
static_assert(offsetof(SCANPARAMETEREX, OptionIndex) == 36);
static_assert(offsetof(SCANPARAMETEREX, WindowExtra) == 37);
static_assert(offsetof(SCANPARAMETEREX, ColorMatrix) == 41);

// The option byte sent with data type 0x84, by OptionIndex.
inline constexpr std::array<uint8_t, 8> kOptionCodes{0x00, 0x0B, 0x5B, 0xAB,
                                                     0xFB, 0x9F, 0xA7, 0xB5};
inline constexpr uint32_t kOptionCodeTimeout = 3000;
inline constexpr uint32_t kReadyWaitMs = 60000;

// What of the scanner's description the scan parameters depend on.
struct ScanDevice {
    uint32_t capability = 0;       // ScannerCapability
    uint32_t featureFlags = 0;     // FeatureFlags
    uint32_t deviceKind = 0;       // DeviceKind of the selected scanner
    uint8_t lineDistanceCode = 0;  // LineDistanceCode
    uint16_t opticalRes = 0;       // DeviceOpticalRes
    uint8_t speedMode = 0;         // SpeedMode
};

// The outcome of one parameter set before anything is applied.
struct ScanPlan {
    SCANPARAMETEREX window{};   // the working copy: resolutions, LineNum and Length of the window
    uint32_t windowLength = 0;  // the window's Length in 1/300 inch (wider than the copy's field)
    uint32_t lineBytes = 0;
    uint16_t requestedLines = 0;
    uint16_t scanLines = 0;
    bool lineDrop = false;  // scanLines > requestedLines: the line-drop map is in force
    uint8_t lineDistance = 0;
    uint32_t scanOptions = 0;
};

// Resolution from a pixel (or line) count over a length in 1/300 inch:
// trunc(count x 300 / length + 0.99); 0 for a length of 0.
uint16_t ResolutionFor(uint16_t count, uint16_t length);

// The resolution step d at which adjacent colour channels lie a whole number
// of lines apart; 0 when the scanner reports no usable line distance.
uint32_t ColourStep(uint8_t lineDistanceCode, uint16_t opticalRes);

// The working copy of a record whose first bytes (34 in the base form, 69 in
// the extended form) are `raw`.
SCANPARAMETEREX CopyRecord(std::span<const uint8_t> raw);

// The window, line counts and line alignment planned from the copy. Empty
// when the record is refused.
std::optional<ScanPlan> PlanScan(const SCANPARAMETEREX& copy, const ScanDevice& device);

// LineDropMap for map.size() scanned lines of which `wanted` are delivered:
// line floor(j x N / wanted) is kept for every j below wanted.
void BuildLineDropMap(std::span<uint8_t> map, uint32_t wanted);

// Write the descriptor bytes of a plan (bytes 40-41 are left as they are, as
// are 27-28 outside halftone and 58-61 without WindowExtra).
void FillWindowDescriptor(std::span<uint8_t, kWindowDescriptorBytes> d, const ScanPlan& plan,
                          const ScanDevice& device);

// Image composition (byte 25 without bit 7) and the channel code of byte 42.
uint8_t ImageComposition(uint8_t scanMode, uint8_t colorFilter);
uint8_t ChannelCode(uint8_t composition, uint8_t scanMode, uint8_t colorFilter,
                    uint32_t capability);

}  // namespace lmaspi
