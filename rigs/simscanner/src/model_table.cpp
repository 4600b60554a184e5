/*
 * Holds the scanner models as compile-time constants, gathers them in one array and hands them out
 * as a whole or by key. During compilation all_consistent walks the array: every row must meet a
 * few basic limits, and rows not marked hostile also go through consistent, which compares the
 * basic byte, class, resolutions, flash, calibration and extended block with one another. A row
 * that breaks a rule stops the build. Callers get a view of the array or a pointer into it, not
 * copies.
 */
#include "model_table.h"

#include <cctype>

namespace simscsi {
namespace {

using namespace inq;

// Older models report only bytes 36-39 (and 40-47 where byte 39 bit 5 says
// so); the library takes the rest from the class of the product. They cover
// the classes whose rules differ: class 7 below and above level 300, class 9
// at level 160, class 10, class 11 and class 18. Byte 39 bits 4, 6 and 7
// vary across them.
constexpr ScannerModel kC700{.key = "c700",
                             .product = "Quillon C700",
                             .revision = "1.20",
                             .model_class = 7,
                             .basic_ability = kColour,
                             .optical_res = 300,
                             .max_res = 600,
                             .ability39 = 0};

// consistent accepts calibration defaults only on a row for which one of its two calibration tests
// holds, so kCalibrationStatus and the calibration values here have to be changed together.
constexpr ScannerModel kC710{.key = "c710",
                             .product = "Quillon C710",
                             .revision = "3.10",
                             .model_class = 7,
                             .basic_ability = kColour,
                             .optical_res = 600,
                             .max_res = 1200,
                             .ability39 = kNoLightSwitch | kCalibrationStatus,
                             .calibration = {1, 1, 12}};

// Colour sheet feeder without a flatbed.
constexpr ScannerModel kC900D{.key = "c900d",
                              .product = "Quillon C900D",
                              .revision = "1.60",
                              .model_class = 9,
                              .basic_ability = kColour | kFeeder | kNoFlatbed,
                              .optical_res = 600,
                              .max_res = 1200,
                              .ability39 = kAbility39Bit6 | kCalibrationStatus,
                              .calibration = {1, 2, 12}};

// Basic bytes with the resolution block (bytes 40-47).
constexpr ScannerModel kM1100F{.key = "m1100f",
                               .product = "Quillon M1100F",
                               .revision = "1.05",
                               .model_class = 10,
                               .basic_ability = kColour | kFeeder,
                               .optical_res = 600,
                               .max_res = 1200,
                               .ability39 = kNoLightSwitch,
                               .has_resolutions = true,
                               .resolutions = {1200, 1200, 600, 1200}};

// Grey flatbed without a feeder. Its class adds nothing in class_adds, so the grey basic byte
// passes. The class must still be given, because a row without the extended block may not have
// class 0.
constexpr ScannerModel kP180{.key = "p180",
                             .product = "Quillon P180",
                             .revision = "1.00",
                             .model_class = 18,
                             .basic_ability = kGrey,
                             .optical_res = 300,
                             .max_res = 600,
                             .ability39 = kAbility39Bit6};

// Class 11 is a colour flatbed with a feeder, and so is the M1200.
constexpr ScannerModel kM1200{.key = "m1200",
                              .product = "Quillon M1200",
                              .revision = "1.20",
                              .model_class = 11,
                              .basic_ability = kColour | kFeeder,
                              .optical_res = 300,
                              .max_res = 600,
                              .ability39 = kNoLightSwitch};

// Grey flatbed of a class that adds neither colour nor a feeder.
constexpr ScannerModel kM2300{.key = "m2300",
                              .product = "Quillon M2300",
                              .revision = "1.20",
                              .model_class = 16,
                              .basic_ability = kGrey,
                              .optical_res = 300,
                              .max_res = 600,
                              .ability39 = kNoLightSwitch};

// Current models: the extended block describes them fully.

// Colour flatbed with feeder, no lamp control or buttons, option byte.
constexpr ScannerModel kM2400F{.key = "m2400f",
                               .product = "Quillon M2400F",
                               .revision = "2.10",
                               .model_class = 17,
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
                                            .asic = 2},
                               .calibration = {2, 1, 12}};

// Colour flatbed with feeder and transparency light, lamp control, push
// buttons, power saving, colour matrix download, endless feeder.
constexpr ScannerModel kM3600{
    .key = "m3600",
    .product = "Quillon M3600",
    .revision = "3.05",
    .model_class = 22,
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
                 .asic = 2},
    .flash = {.size = 512 * 1024, .block_size = 4096, .regions = 4},
    .calibration = {2, 1, 12}};

// The flagship: every service, transparency unit (switchable light, byte 39
// bit 7 clear), tone download, 58-byte window, host colour matrix, line
// alignment at code 16 with optical 600, ASIC type 3.
constexpr ScannerModel kM3600F{
    .key = "m3600f",
    .product = "Quillon M3600F",
    .revision = "1.10",
    .model_class = 0,
    .basic_ability = kColour | kFeeder,
    .optical_res = 600,
    .max_res = 2400,
    .ability39 = kAbility39Bit6,
    .has_resolutions = true,
    .resolutions = {2400, 2400, 1200, 2400},
    .has_extended = true,
    .extended = {.ability50 = kLampControl | kPushButtons | kLineAlignment | kCalibrationInfo |
                              kToneDownload | kBatchTone | kAbility50Bit0,
                 .ability51 = kLongWindow | kAbility51Bit3 | kHostColourMatrix,
                 .ability52 = kAbility52Bit7 | kMatrixDownload | kPowerSave,
                 .line_distance = 16,
                 .pixel_bounds = {4, 2, 16, 8, 8, 8},
                 .channels_per_pixel = 0xC0,
                 .bits_per_channel = 0x98,
                 .scan_methods = kMethodFlatbed | kMethodFeederOnFlatbed,
                 .halftone_count = 5,
                 .error_diffusion_count = 2,
                 .halftone_patterns = {1, 2, 3, 4, 5, 8, 9, 0},
                 .flatbed_width = 2550,
                 .flatbed_length = 3510,
                 .feeder_width = 2550,
                 .feeder_length = 4200,
                 .asic = 3},
    .flash = {.size = 512 * 1024, .block_size = 4096, .regions = 4},
    .calibration = {2, 2, 12}};

// Colour flatbed without feeder or services; own tone hardware, line
// alignment bit without a line distance, byte 39 bit 5 clear, ASIC type 1.
constexpr ScannerModel kM3300{
    .key = "m3300",
    .product = "Quillon M3300",
    .revision = "2.00",
    .model_class = 22,
    .basic_ability = kColour,
    .optical_res = 1200,
    .max_res = 2400,
    .ability39 = kNoLightSwitch,
    .has_extended = true,
    .extended = {.ability50 = kLineAlignment | kBatchWindow,
                 .ability51 = kAbility51Bit6 | kAbility51Bit5 | kAbility51Bit4,
                 .ability52 = kAbility52Bit6 | kAbility52Bit5 | kAbility52Bit2,
                 .line_distance = 0,
                 .pixel_bounds = {8, 2, 8, 32, 32, 16},
                 .channels_per_pixel = 0xC0,
                 .bits_per_channel = 0x90,
                 .scan_methods = kMethodFlatbed,
                 .halftone_count = 4,
                 .error_diffusion_count = 1,
                 .halftone_patterns = {3, 4, 5, 6, 7, 0, 0, 0},
                 .flatbed_width = 2550,
                 .flatbed_length = 4200,
                 .feeder_width = 0,
                 .feeder_length = 0,
                 .asic = 1},
    .flash = {.size = 256 * 1024, .block_size = 4096, .regions = 2}};

// Colour sheet feeder without a flatbed: push buttons and power saving, a
// line distance without the alignment bit.
constexpr ScannerModel kM2200D{.key = "m2200d",
                               .product = "Quillon M2200D",
                               .revision = "1.30",
                               .model_class = 15,
                               .basic_ability = kColour | kFeeder | kNoFlatbed,
                               .optical_res = 600,
                               .max_res = 600,
                               .ability39 = kNoLightSwitch,
                               .has_resolutions = true,
                               .resolutions = {600, 600, 600, 600},
                               .has_extended = true,
                               .extended = {.ability50 = kPushButtons | kCalibrationInfo |
                                                         kToneDownload | kBatchTone | kBatchWindow,
                                            .ability51 = 0,
                                            .ability52 = kPowerSave,
                                            .line_distance = 8,
                                            .pixel_bounds = {8, 1, 8, 8, 8, 8},
                                            .channels_per_pixel = 0xC0,
                                            .bits_per_channel = 0x90,
                                            .scan_methods = kMethodFeederOnly,
                                            .halftone_count = 3,
                                            .error_diffusion_count = 1,
                                            .halftone_patterns = {1, 2, 3, 7, 0, 0, 0, 0},
                                            .flatbed_width = 0,
                                            .flatbed_length = 0,
                                            .feeder_width = 2550,
                                            .feeder_length = 5100,
                                            .asic = 2},
                               .flash = {.size = 128 * 1024, .block_size = 4096, .regions = 1},
                               .calibration = {1, 1, 12}};

// Hostile INQUIRY data for the library's bad-input tests.
constexpr ScannerModel kBadShort{.key = "bad-short",  // only the 36 standard bytes
                                 .product = "Quillon C700",
                                 .revision = "1.00",
                                 .model_class = 7,
                                 .basic_ability = kColour,
                                 .optical_res = 300,
                                 .max_res = 600,
                                 .hostile = true,
                                 .inquiry_length = 36};

// The empty texts would fail consistent, which the hostile mark skips. Identity::Blank makes the
// builder fill bytes 8 to 35 with spaces; the basic bytes from 36 on are still sent as usual.
constexpr ScannerModel kBadBlank{.key = "bad-blank",  // vendor, product, revision blank
                                 .product = "",
                                 .revision = "",
                                 .basic_ability = kColour,
                                 .optical_res = 300,
                                 .max_res = 600,
                                 .hostile = true,
                                 .identity = Identity::Blank};

// Identity::Nul leaves bytes 8 to 35 at 0. Empty texts alone would not do that, since put_text
// pads a short text with blanks.
constexpr ScannerModel kBadNul{.key = "bad-nul",  // vendor, product, revision NUL
                               .product = "",
                               .revision = "",
                               .basic_ability = kColour,
                               .optical_res = 300,
                               .max_res = 600,
                               .hostile = true,
                               .identity = Identity::Nul};

// An extended block of nonsense: 255 halftones and 255 error diffusion
// methods, optical resolution 0, feeder length 0xFFFF with width 0, pixel
// bounds 0, line alignment at code 1, undefined scan method bits, ASIC 255.
constexpr ScannerModel kBadExt{
    .key = "bad-ext",
    .product = "Quillon M9900",
    .revision = "9.99",
    .basic_ability = kColour | kFeeder,
    .optical_res = 0,
    .max_res = 1200,
    .has_extended = true,
    .extended = {.ability50 = kLineAlignment,
                 .line_distance = 1,
                 .pixel_bounds = {0, 0, 0, 0, 0, 0},
                 .channels_per_pixel = 0,
                 .bits_per_channel = 0,
                 .scan_methods = 0x1F,
                 .halftone_count = 255,
                 .error_diffusion_count = 255,
                 .halftone_patterns = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                 .flatbed_width = 0,
                 .flatbed_length = 0,
                 .feeder_width = 0,
                 .feeder_length = 0xFFFF,
                 .asic = 0xFF},
    .hostile = true};

// The element count is deduced from the list. Only rows listed here are checked by all_consistent
// and found by find_model, so a new model needs an entry as well as its constant. The array holds
// copies of the constants, and the pointers handed out refer to these copies.
constexpr std::array kModels{kC700,     kC710,     kC900D,  kM1100F, kP180,  kM1200,
                             kM2300,    kM2400F,   kM3600,  kM3600F, kM3300, kM2200D,
                             kBadShort, kBadBlank, kBadNul, kBadExt};

// What the library's classes add to the basic byte of a product of the
// class: colour, a flatbed, a feeder. A model of the class that lacks one of
// them would be offered what it cannot do.
struct ClassAdds {
    bool colour, flatbed, feeder;
};
// The results are in the order colour, flatbed, feeder. Class 9 gives {true, false, true}: a row
// of that class must have colour and a feeder but may lack a flatbed, as c900d does. consistent
// uses the result as a minimum, so a row may offer more than its class adds.
constexpr ClassAdds class_adds(int16_t model_class) {
    switch (model_class) {
        case 1:
        case 2:
        case 5:
            return {false, true, false};
        case 3:
        case 6:
            return {false, true, true};
        case 4:
            return {false, false, true};
        case 7:
        case 8:
            return {true, true, false};
        case 9:
        case 15:
            return {true, false, true};
        case 10:
        case 11:
        case 12:
        case 13:
        case 17:
            return {true, true, true};
        default:  // 0, 14, 16, 18 (its scan method stands alone), 19 to 22
            // Nothing added means nothing demanded: grey p180 (class 18) and colour m3600 with a
            // feeder (class 22) both pass. A class number without a case above lands here too, so
            // a class that does add something needs its own case.
            return {false, false, false};
    }
}

// The scan methods the basic byte promises, coded as in byte 62.
constexpr uint8_t basic_scan_methods(uint8_t basic) {
    uint8_t methods = 0;
    if ((basic & kNoFlatbed) == 0) methods |= kMethodFlatbed;
    // The flatbed has to be decided first, since a non-zero methods at this point means that there
    // is one. Flatbed and feeder together, as on m2400f, give kMethodFlatbed |
    // kMethodFeederOnFlatbed; c900d, with kNoFlatbed set, gives kMethodFeederOnly.
    if ((basic & kFeeder) != 0) methods |= methods ? kMethodFeederOnFlatbed : kMethodFeederOnly;
    return methods;
}

// What every row must satisfy so that the basic bytes, the resolution block
// and the extended block tell the same story.
constexpr bool consistent(const ScannerModel& m) {
    // 16 is the width of the INQUIRY product field, and put_text would cut a longer name. "Quillon
    // M2400F" takes 14 characters.
    if (m.product.size() > 16 || !m.product.starts_with("Quillon ")) return false;
    // The revision must fill its 4-byte field exactly, in the form of "1.20".
    if (m.revision.size() != 4 || m.revision[1] != '.') return false;
    // INQUIRY bytes 37 and 38 carry the resolutions divided by 100, so a value has to be a whole
    // number of hundreds and at most 25500, which gives 255. Otherwise the sent byte would not
    // match the row.
    if (m.optical_res == 0 || m.optical_res % 100 != 0 || m.optical_res > 25500) return false;
    if (m.max_res < m.optical_res || m.max_res % 100 != 0 || m.max_res > 25500) return false;
    // build_scanner_inquiry sets these two bits from has_resolutions and has_extended. Keeping
    // them out of the row leaves one place that decides whether a block is present.
    if ((m.ability39 & (kResolutionBlock | kExtendedBlock)) != 0) return false;
    const bool feeder = (m.basic_ability & kFeeder) != 0;
    // The flatbed bit is inverted: a clear kNoFlatbed means that there is a flatbed, so a row that
    // says nothing about paper sources has one.
    const bool flatbed = (m.basic_ability & kNoFlatbed) == 0;
    if (!feeder && !flatbed) return false;
    if (m.has_resolutions) {
        const Resolutions& r = m.resolutions;
        // No resolution in the block may exceed max_res, but one may be lower: m1100f has a
        // colour_x of 600 with a max_res of 1200.
        if (r.grey_x > m.max_res || r.grey_y > m.max_res || r.colour_x > m.max_res ||
            r.colour_y > m.max_res || r.grey_x == 0 || r.colour_x == 0)
            return false;
    }
    // The short length and the blank or NUL identity are kept for hostile rows; an ordinary row
    // sends all 96 bytes with its texts.
    if (m.inquiry_length != 96 || m.identity != Identity::Text) return false;
    const ClassAdds adds = class_adds(m.model_class);
    // Bits 4 to 6 hold the colour code, and two of its values count as colour. The mask leaves the
    // feeder and flatbed bits out of the comparison.
    const bool colour_basic =
        (m.basic_ability & 0x70) == kColour || (m.basic_ability & 0x70) == 0x50;
    // This works in one direction only: what the class adds must be present, while abilities
    // beyond the class are accepted. A grey row of class 7 fails, a colour row of class 22 passes.
    if ((adds.colour && !colour_basic) || (adds.flatbed && !flatbed) || (adds.feeder && !feeder))
        return false;
    if (has_flash(m)) {
        const FlashGeometry& f = m.flash;
        // The zero test comes first because the remainder divides by regions; the block_size test
        // below guards its division in the same way.
        if (f.regions == 0 || f.size % f.regions != 0) return false;
        const uint32_t region = f.size / f.regions;
        // A region must hold at least one piece of the largest size, 32768 bytes, and a whole
        // number of erase blocks. For m3600, 512 KiB in 4 regions gives 131072 bytes each, which
        // is 32 blocks of 4096.
        if (region < 32768 || f.block_size == 0 || region % f.block_size != 0) return false;
    }
    const bool calibrates = has_calibration_status_byte(m) || has_calibration_info(m);
    const CalibrationDefaults& c = m.calibration;
    // Both directions are checked: a calibrating model needs defaults, and any other model must
    // leave them out. A non-zero bytes_per_sample stands for "defaults given".
    if (calibrates != (c.bytes_per_sample != 0)) return false;
    if (calibrates && (c.bytes_per_sample > 2 || c.status == 0 || c.lines == 0)) return false;
    // Without the extended block the library needs the class to know the
    // rest, and the model has no services beyond the basic commands.
    if (!m.has_extended) return m.model_class != 0 && !has_flash(m);

    const ExtendedAbility& e = m.extended;
    // Equality is required, so undefined method bits fail as well as missing ones. For m2200d the
    // basic byte yields kMethodFeederOnly, and the extended block must say just that.
    if (e.scan_methods != basic_scan_methods(m.basic_ability)) return false;
    // With a feeder both sizes must be non-zero; without one at least one of them must be 0. m3300
    // has no feeder and gives 0 for both. The flatbed test below works the same way.
    if (feeder != (e.feeder_width != 0 && e.feeder_length != 0)) return false;
    if (flatbed != (e.flatbed_width != 0 && e.flatbed_length != 0)) return false;
    // Halftones and error diffusion methods share the eight pattern slots. The sum is computed as
    // int, so two large byte counts cannot wrap round to a small total.
    if (e.halftone_count + e.error_diffusion_count > 8) return false;
    // Slots past the two counts must be 0. m3600 has 5 + 2 = 7 patterns, so only the slot at index
    // 7 is checked, while m2200d with 3 + 1 has indexes 4 to 7 checked.
    for (size_t i = e.halftone_count + e.error_diffusion_count; i < 8; ++i) {
        if (e.halftone_patterns[i] != 0) return false;
    }
    for (uint8_t bound : e.pixel_bounds) {
        if (bound == 0) return false;
    }
    const bool colour = (m.basic_ability & 0x70) == kColour || (m.basic_ability & 0x70) == 0x50;
    // Bit 6 must be set for a colour model and clear for any other, while bit 7 is required of
    // every extended row. The value 0xC0 used by the colour rows has both.
    if (colour != ((e.channels_per_pixel & 0x40) != 0)) return false;
    if ((e.channels_per_pixel & 0x80) == 0) return false;
    // Colour channels lie line_distance / 2 lines apart at steps of a whole
    // number of lines: the code is even and halves into the optical resolution.
    if (e.line_distance != 0 &&
        (e.line_distance % 2 != 0 || m.optical_res % (e.line_distance / 2) != 0))
        return false;
    // The value 0 is refused, so a consistent extended row always reports an ASIC type in byte 91.
    if (e.asic == 0) return false;
    return true;
}

// Checks that concern the whole table: limits that hold even for hostile rows, unique keys, and
// the presence of the default model.
constexpr bool all_consistent() {
    for (const ScannerModel& m : kModels) {
        // These limits also bind hostile rows: the key must be usable for a lookup, and the texts
        // must fit their INQUIRY fields. Shorter or empty texts are allowed here, which bad-blank
        // and bad-nul need.
        if (m.key.empty() || m.product.size() > 16 || m.revision.size() > 4) return false;
        // The builder knows just these two layouts: it stops after the 36 standard bytes or goes
        // on into the 96-byte array. A greater length would announce more than the array holds.
        if (m.inquiry_length != 36 && m.inquiry_length != 96) return false;
        if (!m.hostile && !consistent(m)) return false;
    }
    for (size_t i = 0; i < kModels.size(); ++i) {
        // Starting at i + 1 compares each pair once and no row with itself. find_model returns the
        // first match, so a second row with the same key could never be reached.
        for (size_t j = i + 1; j < kModels.size(); ++j) {
            if (kModels[i].key == kModels[j].key) return false;
        }
    }
    bool has_default = false;
    // A default key that names no row would otherwise show up only at run time, as a null result
    // from find_model.
    for (const ScannerModel& m : kModels) has_default = has_default || m.key == kDefaultModel;
    return has_default;
}
// Evaluated by the compiler, which is why the rows and the checking functions are constexpr. A
// failure does not name the row, so look first at the one last changed.
static_assert(all_consistent(), "a scanner model row contradicts itself");

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    // Equal lengths are needed before the loop, which indexes b by the length of a. They also stop
    // a key from matching its own beginning: "m3600" does not match "m3600f".
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // std::tolower is defined only for unsigned char values and EOF, so a plain char that may
        // be negative has to be cast first.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

}  // namespace

// The span refers to the static array and stays valid as long as the program runs. It includes the
// hostile rows, in table order.
std::span<const ScannerModel> scanner_models() { return kModels; }

// Looks a key up regardless of case, so "M3600F" finds m3600f. An unknown or empty key gives
// nullptr, which the caller must test; any other result points into the static table and must not
// be freed.
const ScannerModel* find_model(std::string_view key) {
    for (const ScannerModel& m : kModels) {
        if (equal_ignoring_case(m.key, key)) return &m;
    }
    return nullptr;
}

}  // namespace simscsi
