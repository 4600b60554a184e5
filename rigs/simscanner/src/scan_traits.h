// What a scanner model can do when it scans, derived once from its record:
// the scan methods and their areas, resolution maxima, image types,
// halftone choices, the window descriptor lengths, tone hardware, the
// calibration form and the colour line lag. Current models tell all of it in
// their extended block; for older ones the model class supplies the rest,
// with the same rules the library applies to the class, so that the
// scanner and the library agree on every window the library builds.
#pragma once

#include <cstdint>
#include <string_view>

#include "model_table.h"

namespace simscsi {

enum class CalibrationForm : uint8_t {
    None,
    StatusByte,  // older models: READ 0x68 status byte, 4-byte 0x60, gains with SEND 0x81
    Info,        // current models: 16-byte 0x60, gains with SEND 0x82
};

struct ScanTraits {
    bool flatbed = false;
    bool feeder = false;
    bool tpu = false;  // transparency unit with a switchable light
    // Areas in 1/300 inch; feeder_length 0xFFFF: no length limit.
    uint32_t flatbed_width = 0, flatbed_length = 0;
    uint32_t feeder_width = 0, feeder_length = 0;
    uint16_t optical = 0;  // dpi
    uint16_t max_grey_x = 0, max_grey_y = 0, max_colour_x = 0, max_colour_y = 0;
    bool colour = false;           // colour class: compositions 5 and 8 and channel codes 001-011
    uint8_t halftone_choices = 0;  // halftone patterns plus error diffusion methods
    uint8_t asic = 1;              // byte 91, 1 without the extended block
    bool tone_download = false;    // takes tone tables (SEND 0x81 qualifier 0-2)
    bool grey_from_three = false;  // channel code 110 (byte 52 bit 7)
    uint8_t max_descriptor = 51;   // 51, 58 or 63 bytes
    CalibrationForm calibration = CalibrationForm::None;
    uint8_t line_distance_code = 0;  // byte 53
    bool line_lag = false;           // colour channels come from different rows
};

ScanTraits scan_traits(const ScannerModel& model);

// Firmware level of a revision "d.dd" (revision x 100), 0 when malformed.
int firmware_level(std::string_view revision);

// Lines between channel 1 and channel 3 at a vertical resolution, computed as
// the library does: d = optical / (code / 2), L = (y_res / d) x 2; 0 without
// lag or when d is 0.
uint32_t line_lag_lines(const ScanTraits& traits, uint32_t y_res);

}  // namespace simscsi
