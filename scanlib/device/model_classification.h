// Model classification: the model class of a product identification (from
// the model table, after the aliases of "\lmdrv.ini"), the firmware level of
// a revision string, and per class the values reported for scanners that
// lack the extended ability block.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "device/model_table.h"

namespace lmaspi {

inline constexpr const char* kModelAliasFile = "\\lmdrv.ini";
inline constexpr const char* kModelAliasSection = "SCSI";
inline constexpr uint32_t kAliasDirectoryChars = 128;  // the Windows directory is read into this
inline constexpr uint32_t kAliasChars = 32;            // an alias value is read into this

using ProductId = std::span<const uint8_t, 16>;  // bytes 16-31 of the INQUIRY data
using RevisionId = std::span<const uint8_t, 4>;  // bytes 32-35

// Pure: the product identification without its trailing blanks and NULs
// (0 to 16 characters; a view into product).
std::string_view ProductKey(ProductId product);
// Pure: the class of the first table string equal to key (exact and
// case-sensitive), 0 when none is.
int16_t LookUpModel(const ModelTable& table, std::string_view key);
// The key of product, replaced by its alias in "\lmdrv.ini" when the file
// gives a non-empty one, looked up in table. An alias is taken whole: one
// longer than 16 characters matches no row (class 0). A key that is empty or
// holds a NUL has no alias.
int16_t ClassifyModel(ProductId product, const ModelTable& table);
// As above with the table in use (LoadModelTable).
int16_t ClassifyModel(ProductId product);

// The revision "d.dd" as a number, when character 1 is a point:
// (c0 - '0') * 100 + (c2 - '0') * 10 + (c3 - '0') on the character codes
// taken as signed characters, kept in 16 bits; else 0. The characters are not
// checked to be digits.
constexpr int16_t ParseFirmwareLevel(RevisionId revision) {
    if (revision[1] != '.') return 0;
    const int value = (static_cast<int8_t>(revision[0]) - '0') * 100 +
                      (static_cast<int8_t>(revision[2]) - '0') * 10 +
                      (static_cast<int8_t>(revision[3]) - '0');
    return static_cast<int16_t>(static_cast<uint16_t>(value));
}

// ---- per-class rules ------------------------------------------------------

struct ScanSize {
    uint16_t width;
    uint16_t length;  // 1/300 inch
    bool operator==(const ScanSize&) const = default;
};

struct HalftoneCounts {
    uint8_t patterns;
    uint8_t diffusion;  // error diffusion methods
    constexpr uint8_t sum() const { return static_cast<uint8_t>(patterns + diffusion); }
    bool operator==(const HalftoneCounts&) const = default;
};

struct PixelBounds {
    uint8_t lineArt, grey, colour, halftone, errorDiffusion;
    bool operator==(const PixelBounds&) const = default;
};

using HalftoneIndexTable = std::array<uint8_t, 8>;
inline constexpr HalftoneIndexTable kHalftoneIndexA{3, 4, 5, 6, 0, 0, 0, 0};
inline constexpr HalftoneIndexTable kHalftoneIndexB{1, 0, 3, 4, 1, 0, 3, 0};
inline constexpr HalftoneIndexTable kHalftoneIndexC{0, 1, 2, 3, 4, 5, 6, 0};

inline constexpr PixelBounds kBoundsCoarse{32, 4, 4, 32, 32};
inline constexpr PixelBounds kBoundsFine{8, 1, 4, 8, 8};
inline constexpr PixelBounds kBoundsMixed{8, 1, 4, 32, 8};

// An inclusive range of firmware levels.
struct LevelRange {
    int32_t low, high;
    constexpr bool contains(int16_t level) const { return level >= low && level <= high; }
};
inline constexpr LevelRange kAnyLevel{INT32_MIN, INT32_MAX};
inline constexpr LevelRange kNoLevel{1, 0};
constexpr LevelRange LevelsFrom(int32_t low) { return {low, INT32_MAX}; }
constexpr LevelRange LevelsUpTo(int32_t high) { return {INT32_MIN, high}; }

// Resolutions a class reports in place of those of the basic bytes.
struct ResolutionOverride {
    bool apply;
    uint16_t optical, horizontal, vertical;
    bool operator==(const ResolutionOverride&) const = default;
};
inline constexpr ResolutionOverride kKeepResolutions{false, 0, 0, 0};

struct ClassRules {
    uint8_t imageTypes;    // bits added to the image types of the basic byte
    bool imageTypesFixed;  // the result is 0xE0 whatever the basic byte says
    uint8_t scanMethods;   // bits added to the scan methods of the basic byte
    bool scanMethodFixed;  // the result is 0x10
    ResolutionOverride resolutions;
    LevelRange resolutionLevels;  // where `resolutions` apply
    ScanSize flatbed;
    ScanSize feeder;
    HalftoneCounts halftones;
    HalftoneIndexTable halftoneIndex;
    PixelBounds coarseBounds;
    PixelBounds fineBounds;
    LevelRange fineBoundLevels;  // where `fineBounds` apply, else `coarseBounds`
    bool lacksToneHardware;
    LevelRange lightCycleLevels;  // where a light cycle is needed
};

inline constexpr ScanSize kLetterLegal{2550, 4200};
inline constexpr ScanSize kA4{2550, 3510};
inline constexpr ResolutionOverride kAll300{true, 300, 300, 300};
inline constexpr ResolutionOverride kAll240{true, 240, 240, 240};
inline constexpr ResolutionOverride k300x600{true, 300, 300, 600};

// Row c is class c; class 0 holds the defaults of products not in the table.
inline constexpr std::array<ClassRules, kMaxModelClass + 1> kClassRules{{
    // clang-format off
    //    image  fixed  scan  fixed  resolutions       at levels       flatbed        feeder        halftones index            coarse bounds  fine bounds   fine at levels    no tone light cycle at
    /* 0*/ {0x00, false, 0x00, false, kKeepResolutions, kNoLevel,       kLetterLegal, kLetterLegal, {7, 0}, kHalftoneIndexC, kBoundsCoarse, kBoundsCoarse, kNoLevel,        false, kNoLevel},
    /* 1*/ {0x40, false, 0x80, false, kKeepResolutions, kNoLevel,       kLetterLegal, kLetterLegal, {7, 0}, kHalftoneIndexC, kBoundsCoarse, kBoundsCoarse, kNoLevel,        false, kAnyLevel},
    /* 2*/ {0x40, false, 0x80, false, kKeepResolutions, kNoLevel,       kLetterLegal, kLetterLegal, {7, 0}, kHalftoneIndexC, kBoundsCoarse, kBoundsCoarse, kNoLevel,        false, kAnyLevel},
    /* 3*/ {0x40, false, 0xA0, false, kKeepResolutions, kNoLevel,       kA4,          kLetterLegal, {5, 0}, kHalftoneIndexB, kBoundsCoarse, kBoundsCoarse, kNoLevel,        false, kNoLevel},
    /* 4*/ {0x00, false, 0x40, false, kKeepResolutions, kNoLevel,       kLetterLegal, kLetterLegal, {7, 0}, kHalftoneIndexB, kBoundsCoarse, kBoundsCoarse, kNoLevel,        false, kNoLevel},
    /* 5*/ {0x40, false, 0x80, false, kKeepResolutions, kNoLevel,       kLetterLegal, kLetterLegal, {7, 0}, kHalftoneIndexC, kBoundsCoarse, kBoundsCoarse, kNoLevel,        false, kAnyLevel},
    /* 6*/ {0x40, false, 0xA0, false, kKeepResolutions, kNoLevel,       {2550, 3450}, kLetterLegal, {7, 0}, kHalftoneIndexC, kBoundsCoarse, kBoundsCoarse, kNoLevel,        false, kNoLevel},
    /* 7*/ {0x60, false, 0x80, false, kKeepResolutions, kNoLevel,       kLetterLegal, kLetterLegal, {5, 1}, kHalftoneIndexA, kBoundsCoarse, kBoundsCoarse, kNoLevel,        true,  LevelsUpTo(299)},
    /* 8*/ {0x60, false, 0x80, false, kKeepResolutions, kNoLevel,       {3510, 4960}, kLetterLegal, {5, 1}, kHalftoneIndexA, kBoundsCoarse, kBoundsCoarse, kNoLevel,        true,  kNoLevel},
    /* 9*/ {0x20, false, 0x40, false, k300x600,         LevelsUpTo(160), kLetterLegal, kLetterLegal, {5, 1}, kHalftoneIndexA, kBoundsCoarse, kBoundsMixed, LevelsFrom(171), true,  kNoLevel},
    /*10*/ {0x60, false, 0xA0, false, kAll300,          kAnyLevel,      kA4,          {2550, 5100}, {5, 1}, kHalftoneIndexA, kBoundsCoarse, kBoundsFine,   LevelsFrom(103), false, kNoLevel},
    /*11*/ {0x60, false, 0xA0, false, kAll300,          kAnyLevel,      kA4,          {2550, 5100}, {5, 1}, kHalftoneIndexA, kBoundsCoarse, kBoundsFine,   LevelsFrom(103), false, kNoLevel},
    /*12*/ {0x60, false, 0xA0, false, kKeepResolutions, kNoLevel,       kA4,          kLetterLegal, {5, 1}, kHalftoneIndexA, kBoundsCoarse, kBoundsFine,   LevelsFrom(100), true,  kNoLevel},
    /*13*/ {0x00, true,  0xA0, false, kKeepResolutions, kNoLevel,       kA4,          kLetterLegal, {5, 1}, kHalftoneIndexA, kBoundsCoarse, kBoundsFine,   LevelsFrom(100), false, kNoLevel},
    /*14*/ {0x00, false, 0x00, false, kKeepResolutions, kNoLevel,       kA4,          kLetterLegal, {5, 1}, kHalftoneIndexA, kBoundsMixed,  kBoundsMixed,  kNoLevel,        true,  LevelsUpTo(100)},
    /*15*/ {0x20, false, 0x40, false, kKeepResolutions, kNoLevel,       kLetterLegal, kLetterLegal, {5, 1}, kHalftoneIndexA, kBoundsCoarse, kBoundsCoarse, kNoLevel,        true,  kNoLevel},
    /*16*/ {0x00, false, 0x00, false, kKeepResolutions, kNoLevel,       kA4,          kLetterLegal, {5, 1}, kHalftoneIndexA, kBoundsMixed,  kBoundsMixed,  kNoLevel,        true,  kNoLevel},
    /*17*/ {0x00, true,  0xA0, false, kKeepResolutions, kNoLevel,       kA4,          kLetterLegal, {5, 1}, kHalftoneIndexA, kBoundsCoarse, kBoundsFine,   LevelsFrom(100), false, kNoLevel},
    /*18*/ {0x00, false, 0x00, true,  kAll240,          kAnyLevel,      kLetterLegal, {2550, 5100}, {7, 0}, kHalftoneIndexB, kBoundsCoarse, kBoundsCoarse, kNoLevel,        false, kNoLevel},
    /*19*/ {0x00, false, 0x00, false, kKeepResolutions, kNoLevel,       kA4,          kLetterLegal, {5, 1}, kHalftoneIndexA, kBoundsMixed,  kBoundsMixed,  kNoLevel,        true,  kNoLevel},
    /*20*/ {0x00, false, 0x00, false, kKeepResolutions, kNoLevel,       kA4,          kLetterLegal, {5, 1}, kHalftoneIndexA, kBoundsMixed,  kBoundsMixed,  kNoLevel,        true,  kNoLevel},
    /*21*/ {0x00, false, 0x00, false, kKeepResolutions, kNoLevel,       kLetterLegal, kLetterLegal, {5, 1}, kHalftoneIndexA, kBoundsMixed,  kBoundsMixed,  kNoLevel,        true,  kNoLevel},
    /*22*/ {0x00, false, 0x00, false, kKeepResolutions, kNoLevel,       kA4,          kLetterLegal, {5, 1}, kHalftoneIndexA, kBoundsMixed,  kBoundsMixed,  kNoLevel,        true,  kNoLevel},
    // clang-format on
}};

// The rules of a class; a class outside 0..22 gets those of class 0.
constexpr const ClassRules& RulesOf(int16_t modelClass) {
    return modelClass >= 0 && modelClass <= kMaxModelClass
               ? kClassRules[static_cast<size_t>(modelClass)]
               : kClassRules[0];
}

// Image type bits (bit 7 line art, bit 6 grey, bit 5 colour): from bits 4-6
// of basicAbility (0x10 grey; 0x20 or 0x50 grey and colour), line art always,
// plus the class's bits; classes 13 and 17 always report all three.
constexpr uint8_t ModelImageType(int16_t modelClass, uint8_t basicAbility) {
    const ClassRules& rules = RulesOf(modelClass);
    if (rules.imageTypesFixed) return 0xE0;
    uint8_t types = 0x80;
    const uint8_t colourClass = basicAbility & 0x70;
    if (colourClass == 0x10) types |= 0x40;
    if (colourClass == 0x20 || colourClass == 0x50) types |= 0x60;
    return static_cast<uint8_t>(types | rules.imageTypes);
}

// Scan method bits: 0x80 flatbed (basicAbility bit 3 clear), a feeder
// (basicAbility bit 7) as 0x20 on a flatbed or else 0x40, plus the class's
// bits; class 18 reports 0x10 alone.
constexpr uint8_t ModelScanMethod(int16_t modelClass, uint8_t basicAbility) {
    const ClassRules& rules = RulesOf(modelClass);
    if (rules.scanMethodFixed) return 0x10;
    uint8_t methods = 0;
    if ((basicAbility & 0x08) == 0) methods |= 0x80;
    if (basicAbility & 0x80) methods |= (methods & 0x80) ? 0x20 : 0x40;
    return static_cast<uint8_t>(methods | rules.scanMethods);
}

// The resolutions of the class at this level (apply false: keep those of the
// basic bytes).
constexpr ResolutionOverride ModelResolutions(int16_t modelClass, int16_t level) {
    const ClassRules& rules = RulesOf(modelClass);
    return rules.resolutionLevels.contains(level) ? rules.resolutions : kKeepResolutions;
}

constexpr ScanSize ModelFlatbedSize(int16_t modelClass) { return RulesOf(modelClass).flatbed; }
constexpr ScanSize ModelADFSize(int16_t modelClass) { return RulesOf(modelClass).feeder; }
constexpr HalftoneCounts ModelHalftones(int16_t modelClass) {
    return RulesOf(modelClass).halftones;
}
constexpr const HalftoneIndexTable& ModelHalftoneIndex(int16_t modelClass) {
    return RulesOf(modelClass).halftoneIndex;
}
constexpr PixelBounds ModelPixelBounds(int16_t modelClass, int16_t level) {
    const ClassRules& rules = RulesOf(modelClass);
    return rules.fineBoundLevels.contains(level) ? rules.fineBounds : rules.coarseBounds;
}
constexpr bool ModelLacksToneHardware(int16_t modelClass) {
    return RulesOf(modelClass).lacksToneHardware;
}
constexpr bool ModelNeedsLightCycle(int16_t modelClass, int16_t level) {
    return RulesOf(modelClass).lightCycleLevels.contains(level);
}

}  // namespace lmaspi
