/*
 * Holds the simulated scanner models as constant rows and finds one by its key. The rows are
 * checked while compiling: all_consistent() runs consistent() on each row and compares the keys,
 * and a static_assert stops the build when a row's basic bytes, resolution block and extended
 * block disagree. A new row therefore has to be right in all its parts before anything runs.
 * Callers get a span over the table or a pointer into it, which stays valid for the whole program
 * and is not theirs to free.
 */
#include "model_table.h"

#include <cctype>

namespace simscsi {
namespace {

using namespace inq;

constexpr std::array<ScannerModel, 3> kModels{{
    // Older grey flatbed: basic bytes only; the library knows the rest from the model.
    {.key = "m1200",
     .product = "Quillon M1200",
     .revision = "1.20",
     .basic_ability = kGrey,
     .optical_res = 300,
     .max_res = 600,
     .ability39 = kNoLightSwitch},
    // Colour flatbed with feeder, extended block, no lamp control or buttons.
    {.key = "m2400f",
     .product = "Quillon M2400F",
     .revision = "2.10",
     .basic_ability = kColour | kFeeder,
     .optical_res = 600,
     .max_res = 1200,
     .ability39 = kNoLightSwitch,
     .has_resolutions = true,
     .resolutions = {1200, 1200, 600, 1200},
     .has_extended = true,
     .extended = {.ability50 = kCalibrationInfo | kAbility50Bit0,
                  .ability51 = 0,
                  .ability52 = kOptionByte,
                  .line_distance = 0,
                  .pixel_bounds = {4, 1, 4, 8, 8, 8},
                  .channels_per_pixel = 0xC0,
                  .bits_per_channel = 0x90,
                  .scan_methods = kMethodFlatbed | kMethodFeederOnFlatbed,
                  .halftone_count = 5,
                  .error_diffusion_count = 1,
                  .halftone_patterns = {0, 1, 2, 3, 4, 5, 0, 0},
                  .flatbed_width = 2550,
                  .flatbed_length = 3510,
                  .feeder_width = 2550,
                  .feeder_length = 4200,
                  .asic = 2}},
    // Colour flatbed with feeder and transparency light, lamp control, push
    // buttons, power saving, colour matrix, line alignment, endless feeder.
    {.key = "m3600",
     .product = "Quillon M3600",
     .revision = "3.05",
     .basic_ability = kColour | kFeeder,
     .optical_res = 1200,
     .max_res = 2400,
     .ability39 = kAbility39Bit6,
     .has_resolutions = true,
     .resolutions = {2400, 2400, 1200, 2400},
     .has_extended = true,
     .extended = {.ability50 = kLampControl | kPushButtons | kLineAlignment | kCalibrationInfo |
                               kToneDownload | kBatchTone | kBatchWindow | kAbility50Bit0,
                  .ability51 = kAbility51Bit3,
                  .ability52 = kAbility52Bit7 | kMatrixDownload | kPowerSave,
                  .line_distance = 8,
                  .pixel_bounds = {4, 1, 4, 8, 8, 8},
                  .channels_per_pixel = 0xC0,
                  .bits_per_channel = 0x90,
                  .scan_methods = kMethodFlatbed | kMethodFeederOnFlatbed,
                  .halftone_count = 5,
                  .error_diffusion_count = 2,
                  .halftone_patterns = {0, 1, 2, 3, 4, 5, 6, 0},
                  .flatbed_width = 2550,
                  .flatbed_length = 4200,
                  .feeder_width = 2550,
                  .feeder_length = 0xFFFF,
                  .asic = 2}},
}};

// The scan methods the basic byte promises, coded as in byte 62.
constexpr uint8_t basic_scan_methods(uint8_t basic) {
    // The flatbed test has to come first, because the feeder's code depends on it. A flatbed with
    // feeder has methods already set and gets kMethodFeederOnFlatbed; with kNoFlatbed set, methods
    // is still 0 and the feeder becomes kMethodFeederOnly.
    uint8_t methods = 0;
    if ((basic & kNoFlatbed) == 0) methods |= kMethodFlatbed;
    if ((basic & kFeeder) != 0) methods |= methods ? kMethodFeederOnFlatbed : kMethodFeederOnly;
    return methods;
}

// What every row must satisfy so that the basic bytes, the resolution block
// and the extended block tell the same story.
constexpr bool consistent(const ScannerModel& m) {
    // 16 and 4 characters are the widths of the product and revision fields in standard SCSI
    // INQUIRY data.
    if (m.key.empty() || m.product.size() > 16 || !m.product.starts_with("Quillon ")) return false;
    if (m.revision.size() != 4 || m.revision[1] != '.') return false;
    // Whole hundreds up to 25500 keep resolution / 100 within one byte: 2400 gives 24, 25500 gives
    // 255.
    if (m.optical_res == 0 || m.optical_res % 100 != 0 || m.optical_res > 25500) return false;
    if (m.max_res < m.optical_res || m.max_res % 100 != 0 || m.max_res > 25500) return false;
    // A row states its optional blocks through has_resolutions and has_extended, so their
    // ability39 bits must stay clear in the table.
    if ((m.ability39 & (kResolutionBlock | kExtendedBlock)) != 0) return false;
    if (m.has_resolutions) {
        const Resolutions& r = m.resolutions;
        if (r.grey_x > m.max_res || r.grey_y > m.max_res || r.colour_x > m.max_res ||
            r.colour_y > m.max_res)
            return false;
    }
    if (!m.has_extended) return true;
    const ExtendedAbility& e = m.extended;
    if (e.scan_methods != basic_scan_methods(m.basic_ability)) return false;
    const bool feeder = (m.basic_ability & kFeeder) != 0;
    // A feeder width of 0 stands for no feeder, so it must agree with the feeder bit in both
    // directions.
    if (feeder != (e.feeder_width != 0)) return false;
    // Both kinds of pattern count against one limit of 8, the number of halftone_patterns entries
    // in the rows; the m3600 has 5 + 2 = 7.
    if (e.halftone_count + e.error_diffusion_count > 8) return false;
    // Two values of the 0x70 field count as colour, and exactly those need bit 0x40 in
    // channels_per_pixel; 0xC0 contains it.
    const bool colour = (m.basic_ability & 0x70) == kColour || (m.basic_ability & 0x70) == 0x50;
    if (colour != ((e.channels_per_pixel & 0x40) != 0)) return false;
    return true;
}

constexpr bool all_consistent() {
    for (const ScannerModel& m : kModels) {
        if (!consistent(m)) return false;
    }
    for (size_t i = 0; i < kModels.size(); ++i) {
        // Starting at i + 1 compares each pair once and no row with itself. A repeated key would
        // hide the later row from find_model.
        for (size_t j = i + 1; j < kModels.size(); ++j) {
            if (kModels[i].key == kModels[j].key) return false;
        }
    }
    return true;
}
static_assert(all_consistent(), "a scanner model row contradicts itself");

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // The casts matter because std::tolower is undefined for negative values other than EOF,
        // which a plain char above 0x7F can be.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

}  // namespace

std::span<const ScannerModel> scanner_models() { return kModels; }

// Returns null for an unknown key. Case does not matter, so "M3600" finds the m3600 row.
const ScannerModel* find_model(std::string_view key) {
    for (const ScannerModel& m : kModels) {
        if (equal_ignoring_case(m.key, key)) return &m;
    }
    return nullptr;
}

}  // namespace simscsi
