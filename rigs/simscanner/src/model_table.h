// The scanner models the simulation can be: one plain record per model,
// from which the INQUIRY data is built. A record holds the model's numbers
// (resolutions, sizes, counts) and its ability bytes as sets of the named
// bits below, so a new model is one more row in the table.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace simscsi {

// Bits of the INQUIRY ability bytes, by byte position.
namespace inq {
// byte 36, basic ability
inline constexpr uint8_t kFeeder = 0x80;     // a document feeder is present
inline constexpr uint8_t kNoFlatbed = 0x08;  // there is no flatbed
inline constexpr uint8_t kGrey = 0x10;       // colour class (bits 4-6): grey
inline constexpr uint8_t kColour = 0x20;     // colour class: colour
// byte 39
inline constexpr uint8_t kNoLightSwitch = 0x80;      // no switchable transparency light
inline constexpr uint8_t kAbility39Bit6 = 0x40;      // library capability bit 20
inline constexpr uint8_t kResolutionBlock = 0x20;    // bytes 40-47 hold the maxima
inline constexpr uint8_t kCalibrationStatus = 0x10;  // calibration status via data type 0x68
inline constexpr uint8_t kExtendedBlock = 0x05;      // bits 0 and 2: bytes 50-91 are present
// byte 50
inline constexpr uint8_t kLampControl = 0x80;
inline constexpr uint8_t kPushButtons = 0x40;
inline constexpr uint8_t kLineAlignment = 0x20;    // colour lines come from separate rows
inline constexpr uint8_t kCalibrationInfo = 0x10;  // 16-byte calibration information
inline constexpr uint8_t kToneDownload = 0x08;     // takes tone tables, no own highlight/shadow
inline constexpr uint8_t kBatchTone = 0x04;        // keeps tone tables across feeder pages
inline constexpr uint8_t kBatchWindow = 0x02;      // keeps the window across feeder pages
inline constexpr uint8_t kAbility50Bit0 = 0x01;
// byte 51
inline constexpr uint8_t kLongWindow = 0x80;  // 58-byte window descriptor
inline constexpr uint8_t kAbility51Bit6 = 0x40;
inline constexpr uint8_t kAbility51Bit5 = 0x20;
inline constexpr uint8_t kAbility51Bit4 = 0x10;
inline constexpr uint8_t kAbility51Bit3 = 0x08;
inline constexpr uint8_t kHostColourMatrix = 0x02;  // colours corrected on the host
// byte 52
inline constexpr uint8_t kAbility52Bit7 = 0x80;
inline constexpr uint8_t kAbility52Bit6 = 0x40;
inline constexpr uint8_t kAbility52Bit5 = 0x20;
inline constexpr uint8_t kMatrixDownload = 0x10;  // takes a colour matrix (data type 0x83)
inline constexpr uint8_t kOptionByte = 0x08;      // takes an option byte (data type 0x84)
inline constexpr uint8_t kAbility52Bit2 = 0x04;
inline constexpr uint8_t kPowerSave = 0x02;  // power-save timer (data type 0xA2)
// byte 62 and the scan methods
inline constexpr uint8_t kMethodFlatbed = 0x80;
inline constexpr uint8_t kMethodFeederOnly = 0x40;
inline constexpr uint8_t kMethodFeederOnFlatbed = 0x20;
}  // namespace inq

// Bytes 50-91 of the INQUIRY data, present when the model has the extended block.
struct ExtendedAbility {
    uint8_t ability50 = 0;
    uint8_t ability51 = 0;
    uint8_t ability52 = 0;
    uint8_t line_distance = 0;
    // pixel bounds in byte order 54-59: colour, grey, sixth, line art, halftone, error diffusion
    std::array<uint8_t, 6> pixel_bounds{};
    uint8_t channels_per_pixel = 0;  // 0x80 one channel, 0x40 three channels
    uint8_t bits_per_channel = 0;
    uint8_t scan_methods = 0;  // inq::kMethod*
    uint8_t halftone_count = 0;
    uint8_t error_diffusion_count = 0;
    std::array<uint8_t, 8> halftone_patterns{};      // pattern numbers in choice order
    uint16_t flatbed_width = 0, flatbed_length = 0;  // 1/300 inch
    uint16_t feeder_width = 0, feeder_length = 0;    // 1/300 inch; 0xFFFF: no length limit
    uint8_t asic = 0;
};

struct Resolutions {
    uint16_t grey_x = 0, grey_y = 0, colour_x = 0, colour_y = 0;  // dpi
};

// The flash memory behind data types 0x6A, 0x6B and 0x86 (no INQUIRY bit
// tells of it). It is split into `regions` equal regions, one per select
// value; size 0 means the model has no flash memory.
struct FlashGeometry {
    uint32_t size = 0;        // bytes
    uint32_t block_size = 0;  // erase block, reported in the information block
    uint8_t regions = 0;      // select values 0 .. regions - 1
};

// The shading calibration of a model that offers one (byte 39 bit 4 on older
// models: status byte 0x68 and 4-byte information; byte 50 bit 4 on current
// ones: 16-byte information). bytes_per_sample 0: no calibration.
struct CalibrationDefaults {
    uint8_t bytes_per_sample = 0;  // 1 or 2
    uint8_t status = 0;            // CalibrationStatus at power-up: 1 calibrate, 2 unless skipped
    uint8_t lines = 0;             // CalibrationLines: single-channel sample rows
};

// How bytes 8-35 (vendor, product, revision) are filled.
enum class Identity : uint8_t {
    Text,   // the record's strings, blank padded
    Blank,  // all blanks
    Nul,    // all NUL bytes
};

struct ScannerModel {
    std::string_view key;          // configuration name: "scanner:<key>"
    std::string_view product;      // product identification, at most 16 characters
    std::string_view revision;     // product revision, 4 characters "d.dd"
    uint8_t model_class = 0;       // class the library's model table gives the product; 0 none
    uint8_t basic_ability = 0;     // byte 36
    uint16_t optical_res = 0;      // dpi, multiple of 100 (byte 37 holds it / 100)
    uint16_t max_res = 0;          // dpi, multiple of 100 (byte 38)
    uint8_t ability39 = 0;         // byte 39 without the resolution and extended bits
    bool has_resolutions = false;  // byte 39 bit 5 and bytes 40-47
    Resolutions resolutions{};
    bool has_extended = false;  // byte 39 bits 0 and 2 and bytes 50-91
    ExtendedAbility extended{};
    FlashGeometry flash{};
    CalibrationDefaults calibration{};
    // Rows for the library's bad-input tests: INQUIRY data that no real model
    // sends. They are exempt from the consistency rules.
    bool hostile = false;
    Identity identity = Identity::Text;
    uint8_t inquiry_length = 96;  // bytes the INQUIRY data holds (36 or 96)
};

inline constexpr std::string_view kVendor = "LUMEDRA";
inline constexpr std::string_view kDefaultModel = "m3600f";

// The device services a model offers, as its INQUIRY data announces them.
constexpr bool has_lamp_control(const ScannerModel& m) {
    return m.has_extended && (m.extended.ability50 & inq::kLampControl) != 0;
}
constexpr bool has_push_buttons(const ScannerModel& m) {
    return m.has_extended && (m.extended.ability50 & inq::kPushButtons) != 0;
}
constexpr bool has_power_save(const ScannerModel& m) {
    return m.has_extended && (m.extended.ability52 & inq::kPowerSave) != 0;
}
constexpr bool has_matrix_download(const ScannerModel& m) {
    return m.has_extended && (m.extended.ability52 & inq::kMatrixDownload) != 0;
}
constexpr bool has_flash(const ScannerModel& m) { return m.flash.size != 0; }
// Shading calibration: the status-byte form of older models or the
// calibration information of current ones.
constexpr bool has_calibration_status_byte(const ScannerModel& m) {
    return !m.has_extended && (m.ability39 & inq::kCalibrationStatus) != 0;
}
constexpr bool has_calibration_info(const ScannerModel& m) {
    return m.has_extended && (m.extended.ability50 & inq::kCalibrationInfo) != 0;
}

std::span<const ScannerModel> scanner_models();
// Case-insensitive lookup by key; null when there is no such model.
const ScannerModel* find_model(std::string_view key);

}  // namespace simscsi
