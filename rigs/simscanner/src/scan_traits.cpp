/*
 * Turns a model record into the capabilities the scanning code works from. scan_traits takes
 * sizes, halftone count and tone support from the extended block when the record has one, and
 * otherwise from the switch tables here, keyed by model class. The firmware level, parsed from the
 * revision text, decides the special cases of class 7. line_lag_lines then works on the finished
 * traits and converts an output resolution into a line offset.
 */
#include "scan_traits.h"

namespace simscsi {
namespace {

using namespace inq;

struct ClassSizes {
    uint16_t flatbed_width, flatbed_length, feeder_width, feeder_length;
};

// The class rules for models without the extended block (sizes in 1/300 inch).
ClassSizes class_sizes(uint8_t model_class) {
    // The values follow the field order: flatbed width and length, then feeder width and length.
    // Class 8 has a flatbed of 3510 x 4960, or 11.7 x 16.5 inches. Classes not listed take the
    // default.
    switch (model_class) {
        case 3:
            return {2550, 3510, 2550, 4200};
        case 6:
            return {2550, 3450, 2550, 4200};
        case 8:
            return {3510, 4960, 2550, 4200};
        case 10:
        case 11:
            return {2550, 3510, 2550, 5100};
        case 12:
        case 13:
        case 14:
        case 16:
        case 17:
        case 19:
        case 20:
        case 22:
            return {2550, 3510, 2550, 4200};
        case 18:
            return {2550, 4200, 2550, 5100};
        default:
            return {2550, 4200, 2550, 4200};
    }
}

uint8_t class_halftone_choices(uint8_t model_class) {
    switch (model_class) {
        case 0:
        case 1:
        case 2:
        case 4:
        case 5:
        case 6:
        case 18:
            return 7;
        case 3:
            return 5;
        default:
            return 6;
    }
}

// Classes whose scanners have no tone hardware of their own and take tone tables.
bool class_takes_tone_tables(uint8_t model_class) {
    switch (model_class) {
        case 7:
        case 8:
        case 9:
        case 12:
        case 14:
        case 15:
        case 16:
        case 19:
        case 20:
        case 21:
        case 22:
            return true;
        default:
            return false;
    }
}

}  // namespace

// "1.50" gives 100 + 50 + 0 = 150. Characters after the fourth are ignored. A result of 0 counts
// as older than every level compared against.
int firmware_level(std::string_view r) {
    if (r.size() < 4 || r[1] != '.') return 0;
    return (r[0] - '0') * 100 + (r[2] - '0') * 10 + (r[3] - '0');
}

ScanTraits scan_traits(const ScannerModel& m) {
    ScanTraits t;
    const int level = firmware_level(m.revision);
    // This bit is inverted: set means no flatbed. The flatbed result must come first because the
    // transparency unit depends on it.
    t.flatbed = (m.basic_ability & kNoFlatbed) == 0;
    t.feeder = (m.basic_ability & kFeeder) != 0;
    const bool class7 = m.model_class == 7;
    // The switchable transparency light: byte 39 bit 7 clear, except class 7
    // below level 150; class 7 from level 300 has it anyway.
    t.tpu = t.flatbed && ((((m.ability39 & kNoLightSwitch) == 0) && !(class7 && level < 150)) ||
                          (class7 && level >= 300));
    // The three bits are compared as one field, so a value that merely shares a bit with kColour
    // does not count. Classes 13 and 17 are colour whatever the field says.
    const uint8_t colour_class = m.basic_ability & 0x70;
    t.colour = colour_class == kColour || colour_class == 0x50 || m.model_class == 13 ||
               m.model_class == 17;
    t.optical = m.optical_res;
    if (m.has_resolutions) {
        t.max_grey_x = m.resolutions.grey_x;
        t.max_grey_y = m.resolutions.grey_y;
        t.max_colour_x = m.resolutions.colour_x;
        t.max_colour_y = m.resolutions.colour_y;
    } else {
        t.max_grey_x = t.max_grey_y = t.max_colour_x = t.max_colour_y = m.max_res;
    }
    if (m.has_extended) {
        const ExtendedAbility& e = m.extended;
        t.flatbed_width = e.flatbed_width;
        t.flatbed_length = e.flatbed_length;
        t.feeder_width = e.feeder_width;
        t.feeder_length = e.feeder_length;
        // The trait is a single byte, so the sum is capped: 200 + 100 would otherwise wrap to 44.
        t.halftone_choices = static_cast<uint8_t>(e.halftone_count + e.error_diffusion_count > 255
                                                      ? 255
                                                      : e.halftone_count + e.error_diffusion_count);
        t.asic = e.asic;
        t.tone_download = (e.ability50 & kToneDownload) != 0;
        t.grey_from_three = (e.ability52 & kAbility52Bit7) != 0;
        t.max_descriptor = 63;
        t.line_distance_code = e.line_distance;
        t.line_lag = (e.ability50 & kLineAlignment) != 0 && e.line_distance != 0;
    } else {
        const ClassSizes sizes = class_sizes(m.model_class);
        // Sizes stay 0 for a paper source the model lacks, since the class table gives sizes for
        // both.
        if (t.flatbed) {
            t.flatbed_width = sizes.flatbed_width;
            t.flatbed_length = sizes.flatbed_length;
        }
        if (t.feeder) {
            t.feeder_width = sizes.feeder_width;
            t.feeder_length = sizes.feeder_length;
        }
        t.halftone_choices = class_halftone_choices(m.model_class);
        t.asic = 1;
        t.tone_download = class_takes_tone_tables(m.model_class);
        t.max_descriptor = class7 && level >= 300 ? 58 : 51;
    }
    if (has_calibration_status_byte(m)) t.calibration = CalibrationForm::StatusByte;
    // Tested second, so the Info form wins if both predicates hold.
    if (has_calibration_info(m)) t.calibration = CalibrationForm::Info;
    return t;
}

// With optical 600 and code 24, d = 600 / 12 = 50, and at 300 dpi the lag is 300 / 50 x 2 = 12
// lines. The division drops the remainder before doubling, so the result is even. A code of 1
// halves to 0 and is caught before it can divide.
uint32_t line_lag_lines(const ScanTraits& t, uint32_t y_res) {
    if (!t.line_lag || t.line_distance_code / 2 == 0) return 0;
    const uint32_t d = t.optical / (t.line_distance_code / 2u);
    if (d == 0) return 0;
    return (y_res / d) * 2;
}

}  // namespace simscsi
