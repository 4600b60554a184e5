// SET WINDOW (0x24): the window descriptor as the scanner reads and checks
// it. The parameter data is an 8-byte header (bytes 6-7: descriptor length
// N) and N descriptor bytes; N is 51, 58 or 63, up to what the model's
// generation reads. Fields past N count as 0.
//
//   CDB  24 00 00 00 00 00 LL LL LL 00   LL: parameter list length = 8 + N
//
// Descriptor bytes (big-endian):
//   0 window id (0)   1 (0)   2-3 x dpi   4-5 y dpi   6-9 left   10-13 top
//   14-17 width   18-21 length (1/1200 inch)   22 brightness   23 threshold
//   24 contrast   25 composition (bit 7 a flag)   26 bits per channel
//   27-28 halftone pattern   29-41 not checked except 30-39 (0)
//   42 bits 7-6 method (01 flatbed or, with 49 bit 7, transparency unit;
//      11 feeder), bits 5-3 channel code, bits 2-0 speed (0-4)
//   43 highlight   44 shadow   45-46 bytes per line   47-48 lines
//   49 bit 7 transparency unit, bits 4 and 3 flags, others 0
//   51-56 exposures   57 bit 6: line-art tone table not inverted   58-61 extra
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "command.h"
#include "scan_traits.h"

namespace simscsi {

inline constexpr uint8_t kOpSetWindow = 0x24;

enum class Source : uint8_t { Flatbed, Feeder, Tpu };

namespace composition {
inline constexpr uint8_t kLineArt = 0;
inline constexpr uint8_t kHalftone = 1;
inline constexpr uint8_t kGrey = 2;
inline constexpr uint8_t kColour = 5;
inline constexpr uint8_t kFourLineArt = 6;
inline constexpr uint8_t kFourHalftone = 7;
inline constexpr uint8_t kFour = 8;
}  // namespace composition

namespace channel_code {
inline constexpr uint8_t kLuminance = 0;  // 000: grey from the three channels
inline constexpr uint8_t kChannel1 = 1;   // 001, 010, 011: one channel
inline constexpr uint8_t kChannel2 = 2;
inline constexpr uint8_t kChannel3 = 3;
inline constexpr uint8_t kColour = 4;         // 100
inline constexpr uint8_t kFour = 5;           // 101: four-channel modes
inline constexpr uint8_t kGreyFromThree = 6;  // 110: grey of three toned channels
}  // namespace channel_code

struct Window {
    uint8_t descriptor_length = 0;
    uint16_t x_res = 0, y_res = 0;
    uint32_t left = 0, top = 0, width = 0, length = 0;  // 1/1200 inch
    uint8_t brightness = 128, threshold = 128, contrast = 128;
    uint8_t composition = 0;  // byte 25 without bit 7
    uint8_t bits = 0;         // byte 26: bits per channel
    uint16_t halftone = 0;
    Source source = Source::Flatbed;
    uint8_t channel_code = 0;
    uint8_t speed = 0;
    uint8_t highlight = 0, shadow = 0;
    uint16_t bytes_per_line = 0, lines = 0;
    uint8_t byte49 = 0;
    std::array<uint16_t, 3> exposure{};
    bool plain_line_art_table = false;  // byte 57 bit 6
    // Derived: channels per pixel (1, 3 or 4) and pixels per line.
    uint8_t channels = 1;
    uint32_t pixels = 0;

    bool line_art() const {
        return composition == composition::kLineArt || composition == composition::kFourLineArt;
    }
    bool halftone_mode() const {
        return composition == composition::kHalftone || composition == composition::kFourHalftone;
    }
    bool bilevel() const { return line_art() || halftone_mode(); }
};

// The whole SET WINDOW command: CDB, direction, header and descriptor. The
// window, or the sense to report (the stored window stays as it was).
std::optional<Sense> parse_set_window(const Command& command, const ScanTraits& traits,
                                      Window& window);

// Descriptor lengths the scanner reads, by its generation.
bool descriptor_length_allowed(const ScanTraits& traits, uint32_t length);

// Sampling rule: the index at a resolution `doc_res` of pixel `i` of a line
// at `res` dpi that starts at `origin` (1/1200 inch):
// floor((origin x doc_res x res + 1200 x i x doc_res) / (1200 x res)).
// Negative positions (lines above the window) give floor division.
int64_t sample_index(int64_t origin, int64_t i, uint32_t res, uint32_t doc_res);

}  // namespace simscsi
