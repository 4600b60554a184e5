// Scanner ability: the two ability records and the library's description of
// the scanner (ScannerCapability, DriverFunctionSupport, ExtendedSupport,
// FeatureFlags, AsicType, LineDistanceCode, DeviceOpticalRes), all derived
// from one INQUIRY of the selected scanner: from its extended ability block
// when it has one, otherwise from the basic bytes and its model class.
//
// The derivation is a set of pure functions of (INQUIRY data, extended
// block present, model class, firmware level); the exports add the INQUIRY,
// the classification and the library state around them.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/state.h"
#include "device/model_table.h"
#include "lmaspi32.h"

namespace lmaspi {

using InquiryView = std::span<const uint8_t, kInquiryBytes>;

inline constexpr uint32_t kDriverFunctionBase = 0x42403BF7;

// What one query computes besides the records.
struct ScannerDescription {
    uint32_t capability = 0;  // ScannerCapability
    uint32_t driverFunctionSupport = 0;
    uint32_t extendedSupport = 0;
    uint32_t featureFlags = 0;
    uint8_t asicType = 0;
    uint8_t lineDistanceCode = 0;  // taken into the state only with the extended block
    uint16_t deviceOpticalRes = 0;
    bool operator==(const ScannerDescription&) const = default;
};

// The model class and firmware level of a scanner with its INQUIRY data.
struct ScannerIdentity {
    InquiryView inquiry;
    bool extended;  // the scanner's DeviceKind has DK_EXTENDED
    int16_t modelClass;
    int16_t level;
};

// Pure: the description of a scanner (the capability words and flags).
ScannerDescription DescribeScanner(const ScannerIdentity& scanner);

// Pure: the 8-character model name of tagScannerAbility: the family code,
// the five characters after the family prefix and a blank when the product
// begins with the prefix, else its first 8 characters.
std::array<char, 8> ShortModelName(InquiryView inquiry, const ModelTable& family);

// Pure: fill the fields of tagScannerAbility that GetScannerAbility writes
// (Reserved2 and Reserved3 keep what they hold).
void FillAbility(SCANNERABILITY& out, const ScannerIdentity& scanner, const ModelTable& family);

// Pure: fill all of tagScannerAbilityEx (every other byte 0), with the
// capability words of description and PortAddress from selectedId.
void FillAbilityEx(SCANNERABILITYEX& out, const ScannerIdentity& scanner,
                   const ScannerDescription& description, int32_t selectedId);

}  // namespace lmaspi
