/*
 * Turns a model row, or a type with three texts, into the byte layout of standard INQUIRY data.
 * Both builders start from a zeroed array, write the common header and identity, and the scanner
 * builder then adds the basic bytes, the resolution block and the extended block as far as the row
 * has them. Bytes that no step writes stay 0.
 */
#include "inquiry_builder.h"

#include <span>

namespace simscsi {
namespace {

// Left-justified ASCII, padded with blanks, cut to the field.
void put_text(std::span<uint8_t> field, std::string_view text) {
    for (size_t i = 0; i < field.size(); ++i) {
        field[i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
    }
}

void put_be16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

// Bytes 0-35, common to every device.
// The identification fields stay 0 unless put_identity fills them.
void put_header(std::span<uint8_t> d, uint8_t device_type, size_t length) {
    d[0] = static_cast<uint8_t>(device_type & 0x1F);  // qualifier 0: connected
    d[2] = 0x02;                                      // SCSI-2
    d[3] = 0x02;                                      // response data format 2
    // Counts the bytes after byte 4: a length of 96 gives 91, and 36 gives 31.
    d[4] = static_cast<uint8_t>(length - 5);          // additional length
}

void put_identity(std::span<uint8_t> d, std::string_view vendor, std::string_view product,
                  std::string_view revision) {
    put_text(d.subspan(8, 8), vendor);
    put_text(d.subspan(16, 16), product);
    put_text(d.subspan(32, 4), revision);
}

}  // namespace

std::array<uint8_t, kScannerInquiryLength> build_scanner_inquiry(const ScannerModel& m) {
    std::array<uint8_t, kScannerInquiryLength> d{};
    // The announced length is the model's, not the array's, so a 36-byte model reports 31 although
    // the array has 96 bytes.
    put_header(d, 0x06, m.inquiry_length);
    switch (m.identity) {
        case Identity::Text:
            put_identity(d, kVendor, m.product, m.revision);
            break;
        case Identity::Blank:
            put_identity(d, "", "", "");
            break;
        case Identity::Nul:
            break;
    }
    if (m.inquiry_length <= 36) return d;
    d[36] = m.basic_ability;
    // One byte holds hundreds of dpi: 1200 becomes 12, and 25500 is the largest value that fits.
    d[37] = static_cast<uint8_t>(m.optical_res / 100);
    d[38] = static_cast<uint8_t>(m.max_res / 100);
    d[39] = m.ability39;
    if (m.has_resolutions) {
        // The flag is set together with the block it announces, which is why a consistent row
        // leaves it out of ability39.
        d[39] |= inq::kResolutionBlock;
        put_be16(&d[40], m.resolutions.grey_x);
        put_be16(&d[42], m.resolutions.grey_y);
        put_be16(&d[44], m.resolutions.colour_x);
        put_be16(&d[46], m.resolutions.colour_y);
    }
    if (!m.has_extended) return d;

    const ExtendedAbility& e = m.extended;
    d[39] |= inq::kExtendedBlock;
    d[50] = e.ability50;
    d[51] = e.ability51;
    d[52] = e.ability52;
    d[53] = e.line_distance;
    for (size_t i = 0; i < e.pixel_bounds.size(); ++i) d[54 + i] = e.pixel_bounds[i];
    d[60] = e.channels_per_pixel;
    d[61] = e.bits_per_channel;
    d[62] = e.scan_methods;
    d[63] = e.halftone_count;
    d[64] = e.error_diffusion_count;
    for (size_t i = 0; i < e.halftone_patterns.size(); ++i) d[65 + i] = e.halftone_patterns[i];
    put_be16(&d[81], e.flatbed_width);
    put_be16(&d[83], e.flatbed_length);
    put_be16(&d[85], e.feeder_width);
    put_be16(&d[87], e.feeder_length);
    // The full optical resolution, which byte 37 carries only in hundreds.
    put_be16(&d[89], m.optical_res);
    d[91] = e.asic;
    return d;
}

std::array<uint8_t, kGenericInquiryLength> build_generic_inquiry(uint8_t device_type,
                                                                 std::string_view vendor,
                                                                 std::string_view product,
                                                                 std::string_view revision) {
    std::array<uint8_t, kGenericInquiryLength> d{};
    put_header(d, device_type, d.size());
    put_identity(d, vendor, product, revision);
    return d;
}

}  // namespace simscsi
