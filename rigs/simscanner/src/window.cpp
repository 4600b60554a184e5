#include "window.h"

#include "cdb_check.h"

namespace simscsi {
namespace {

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

constexpr uint32_t kHeaderLength = 8;
constexpr uint8_t kByte49Known = 0x98;  // bit 7 transparency unit, bits 4 and 3 flags

uint64_t ceil_div(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// Bits per channel a composition takes. Depths of 12 bits and more are
// valid SCSI values the scanner does not deliver (05/26/00); anything else
// does not go with the composition (05/2C/02).
std::optional<Sense> check_bits(uint8_t comp, uint8_t bits) {
    bool ok = false;
    switch (comp) {
        case composition::kLineArt:
        case composition::kHalftone:
        case composition::kFourLineArt:
        case composition::kFourHalftone:
            ok = bits == 1;
            break;
        case composition::kGrey:
            ok = bits == 4 || bits == 8;
            break;
        case composition::kColour:
        case composition::kFour:
            ok = bits == 8;
            break;
        default:
            break;
    }
    if (ok) return std::nullopt;
    if (bits >= 12 && bits <= 16) return sense::kInvalidParameter;
    return sense::kInvalidWindows;
}

std::optional<Sense> check_channel_code(const ScanTraits& traits, uint8_t comp, uint8_t code) {
    using namespace channel_code;
    switch (comp) {
        case composition::kLineArt:
        case composition::kHalftone:
        case composition::kGrey:
            if (code <= kChannel3) return std::nullopt;
            if (code == kGreyFromThree && traits.grey_from_three) return std::nullopt;
            return sense::kInvalidWindows;
        case composition::kColour:
            return code == kColour ? std::nullopt : std::optional(sense::kInvalidWindows);
        default:
            return code == kFour ? std::nullopt : std::optional(sense::kInvalidWindows);
    }
}

}  // namespace

bool descriptor_length_allowed(const ScanTraits& traits, uint32_t length) {
    return (length == 51 || length == 58 || length == 63) && length <= traits.max_descriptor;
}

int64_t sample_index(int64_t origin, int64_t i, uint32_t res, uint32_t doc_res) {
    const int64_t num = origin * doc_res * res + 1200 * i * doc_res;
    const int64_t den = 1200 * static_cast<int64_t>(res);
    if (den == 0) return -1;
    int64_t q = num / den;
    if (num % den != 0 && num < 0) --q;
    return q;
}

std::optional<Sense> parse_set_window(const Command& command, const ScanTraits& traits,
                                      Window& out) {
    const auto cdb = command.cdb;
    if (auto bad = check_zero_bytes(cdb, {1, 2, 3, 4, 5})) return bad;
    if (auto bad = check_direction(command, Phase::Out)) return bad;
    const uint32_t list_length = static_cast<uint32_t>(cdb[6]) << 16 | cdb[7] << 8 | cdb[8];
    if (command.data_out.size() < list_length || list_length < kHeaderLength) {
        return sense::kListLength;
    }
    const uint8_t* header = command.data_out.data();
    for (int i = 0; i < 6; ++i) {
        if (header[i] != 0) return sense::kInvalidParameter;
    }
    const uint32_t n = be16(header + 6);
    if (!descriptor_length_allowed(traits, n)) return sense::kInvalidParameter;
    if (list_length != kHeaderLength + n) return sense::kListLength;

    std::array<uint8_t, 63> d{};
    for (uint32_t i = 0; i < n; ++i) d[i] = header[kHeaderLength + i];

    Window w;
    w.descriptor_length = static_cast<uint8_t>(n);
    if (d[0] != 0 || d[1] != 0) return sense::kInvalidParameter;
    for (int i = 30; i <= 39; ++i) {
        if (d[i] != 0) return sense::kInvalidParameter;
    }
    w.x_res = be16(&d[2]);
    w.y_res = be16(&d[4]);
    w.left = be32(&d[6]);
    w.top = be32(&d[10]);
    w.width = be32(&d[14]);
    w.length = be32(&d[18]);
    w.brightness = d[22];
    w.threshold = d[23];
    w.contrast = d[24];
    w.composition = d[25] & 0x7F;
    w.bits = d[26];
    w.halftone = be16(&d[27]);
    w.channel_code = (d[42] >> 3) & 0x07;
    w.speed = d[42] & 0x07;
    w.highlight = d[43];
    w.shadow = d[44];
    w.bytes_per_line = be16(&d[45]);
    w.lines = be16(&d[47]);
    w.byte49 = d[49];
    w.exposure = {be16(&d[51]), be16(&d[53]), be16(&d[55])};
    w.plain_line_art_table = (d[57] & 0x40) != 0;

    // Image composition and depth.
    using namespace composition;
    const uint8_t comp = w.composition;
    if (comp != kLineArt && comp != kHalftone && comp != kGrey && comp != kColour &&
        comp != kFourLineArt && comp != kFourHalftone && comp != kFour) {
        return sense::kInvalidParameter;
    }
    const bool colour_mode = comp >= kColour;
    if (colour_mode && !traits.colour) return sense::kInvalidWindows;
    if (auto bad = check_bits(comp, w.bits)) return bad;
    w.channels = comp == kColour ? 3 : comp >= kFourLineArt ? 4 : 1;

    // Scan method and source.
    if ((w.byte49 & ~kByte49Known) != 0) return sense::kInvalidParameter;
    const uint8_t method = d[42] >> 6;
    const bool tpu_bit = (w.byte49 & 0x80) != 0;
    if (method == 1) {
        w.source = tpu_bit ? Source::Tpu : Source::Flatbed;
    } else if (method == 3) {
        if (tpu_bit) return sense::kInvalidWindows;
        w.source = Source::Feeder;
    } else {
        return sense::kInvalidParameter;
    }
    const bool available = w.source == Source::Flatbed  ? traits.flatbed
                           : w.source == Source::Feeder ? traits.feeder
                                                        : traits.tpu;
    if (!available) return sense::kInvalidValue;
    if (auto bad = check_channel_code(traits, comp, w.channel_code)) return bad;
    if (w.speed > 4) return sense::kInvalidValue;

    // Resolutions.
    const uint16_t max_x = colour_mode ? traits.max_colour_x : traits.max_grey_x;
    const uint16_t max_y = colour_mode ? traits.max_colour_y : traits.max_grey_y;
    if (w.x_res == 0 || w.y_res == 0 || w.x_res > max_x || w.y_res > max_y) {
        return sense::kInvalidValue;
    }

    // Area inside the method's maximum. On models with colour line lag the
    // window may run past the end by the lines the realignment needs.
    if (w.width == 0 || w.length == 0) return sense::kInvalidValue;
    const bool feeder = w.source == Source::Feeder;
    // The sensor spans whole groups of 8 pixels at 300 dpi, so a glass
    // reported as 2550 (8.5 inch) takes windows up to 2552 wide, the letter
    // width hosts address; the pixels past the glass come out white.
    const uint32_t width_300 = feeder ? traits.feeder_width : traits.flatbed_width;
    const uint64_t max_width = 4ull * ((uint64_t{width_300} + 7) / 8 * 8);
    const uint32_t length_300 = feeder ? traits.feeder_length : traits.flatbed_length;
    if (uint64_t{w.left} + w.width > max_width) return sense::kInvalidValue;
    // An endless feeder still ends somewhere: 2^28 / 1200 inch (about 18000
    // feet), which keeps the sampling arithmetic inside 64 bits.
    if (uint64_t{w.top} + w.length > (1u << 28)) return sense::kInvalidValue;
    if (length_300 != 0xFFFF || !feeder) {
        uint64_t max_length = 4ull * length_300;
        const uint32_t lag = comp == kColour ? line_lag_lines(traits, w.y_res) : 0;
        if (lag != 0) max_length += ceil_div((4ull * lag + 2) * 1200, w.y_res);
        if (uint64_t{w.top} + w.length > max_length) return sense::kInvalidValue;
    }

    // Line size: pixels per line follow from the bytes per line; the width
    // bounds them (the host rounds resolutions, so one pixel more is fine).
    if (w.bytes_per_line == 0 || w.lines == 0) return sense::kInvalidValue;
    const uint32_t pixel_bits = uint32_t{w.bits} * w.channels;
    if ((uint32_t{w.bytes_per_line} * 8) % pixel_bits != 0) return sense::kInvalidWindows;
    w.pixels = uint32_t{w.bytes_per_line} * 8 / pixel_bits;
    if (w.pixels > ceil_div((uint64_t{w.width} + 4) * w.x_res, 1200) + 1) {
        return sense::kInvalidWindows;
    }
    if (w.lines > ceil_div((uint64_t{w.length} + 4) * w.y_res, 1200) + 1) {
        return sense::kInvalidWindows;
    }

    if (w.halftone_mode() && w.halftone >= traits.halftone_choices) return sense::kInvalidValue;
    out = w;
    return std::nullopt;
}

}  // namespace simscsi
