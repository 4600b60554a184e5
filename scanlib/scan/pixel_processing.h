// The processing steps ReadScan applies to a block of image lines, as pure
// functions over the block. Each works in place except the bit-plane
// conversion, which writes to a second buffer. A block is whole lines of
// lineBytes bytes; bytes past the last whole line are left alone.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace lmaspi {

inline constexpr uint32_t kToneEntries = 256;
inline constexpr uint32_t kMatrixToneEntries = 4096;

// Line art and halftone on AsicType 3: bit 7 of the first byte of each line
// takes the value of bit 6 (the first pixel repeats the second).
void RepeatSecondPixel(std::span<uint8_t> block, uint32_t lineBytes);

// Four-channel colour: in each line the bytes of every group of 4 are
// reversed (0 1 2 3 become 3 2 1 0).
void ReverseChannelGroups(std::span<uint8_t> block, uint32_t lineBytes);

// Four-channel line art: each group of 4 input bytes b0 b1 b2 b3 holds 8
// pixels as bit planes (bit 7 the first pixel); pixel p becomes the 4-bit
// value with b3's bit 7-p as bit 3 down to b0's as bit 0, two pixels per
// output byte, the earlier one in the high half. Each output group lands at
// the offset of its input group; a tail of fewer than 4 bytes is copied.
// out must be at least as large as in and must not overlap it.
void BitPlanesToNibbles(std::span<const uint8_t> in, std::span<uint8_t> out);

// Line drop: the block's lines are kept or dropped by map[mapIndex],
// map[mapIndex + 1], ... (a line beyond the map is dropped); kept lines are
// moved together to the front. mapIndex advances by one per line. Returns the
// bytes kept.
uint32_t DropLines(std::span<uint8_t> block, uint32_t lineBytes, std::span<const uint8_t> map,
                   uint16_t& mapIndex);

using ToneTable = std::span<const uint8_t, kToneEntries>;
using MatrixToneTable = std::span<const uint8_t, kMatrixToneEntries>;

// Grey: every byte b becomes table[b].
void MapGrey(std::span<uint8_t> block, ToneTable table);

// Colour: the three bytes of every pixel of each line go through the tables
// of channels 1, 2 and 3.
void MapColour(std::span<uint8_t> block, uint32_t lineBytes, ToneTable first, ToneTable second,
               ToneTable third);

// The software colour matrix, coefficients m11..m33 row by row in units of
// 1/10000: for every pixel (r, g, b) of each line, v_k = (m_k1 r + m_k2 g +
// m_k3 b) / 625 (signed, truncated) limited to 0..4095, and the pixel becomes
// first[v_1], second[v_2], third[v_3].
// Runs the fastest code this processor has (see MatrixCode).
using ColourCoefficients = std::array<int32_t, 9>;
void ApplyColourMatrix(std::span<uint8_t> block, uint32_t lineBytes,
                       const ColourCoefficients& matrix, MatrixToneTable first,
                       MatrixToneTable second, MatrixToneTable third);

// The forms of the colour matrix code: the portable one, which every build
// has, and vector forms for x86 processors, chosen when the library runs
// (the same build runs on processors with and without them). All give the
// same bytes; coefficients too large for 32-bit sums always take the
// portable form.
enum class MatrixCode : uint8_t { Portable, Sse41, Avx2 };
// True when this build has the form and this processor runs it.
bool MatrixCodeRuns(MatrixCode code);
// The fastest form that runs here.
MatrixCode BestMatrixCode();
// ApplyColourMatrix with the given form (one that does not run here: the
// portable one).
void ApplyColourMatrixWith(MatrixCode code, std::span<uint8_t> block, uint32_t lineBytes,
                           const ColourCoefficients& matrix, MatrixToneTable first,
                           MatrixToneTable second, MatrixToneTable third);

// The matrix index of one channel (exposed for tests).
constexpr uint32_t MatrixLevel(int64_t sum) {
    constexpr int64_t kDivisor = 625;
    constexpr int64_t kTop = kMatrixToneEntries - 1;
    if (sum <= 0) return 0;
    if (sum >= (kTop + 1) * kDivisor) return kTop;
    return static_cast<uint32_t>(static_cast<uint32_t>(sum) / kDivisor);
}

}  // namespace lmaspi
