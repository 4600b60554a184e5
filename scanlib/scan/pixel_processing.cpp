#include "scan/pixel_processing.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace lmaspi {

namespace {

// For one bit-plane byte: bit 7-p (pixel p) moved to bit 0 of pixel p's
// nibble, where pixel p lies in output byte p / 2, high half for even p.
// Output byte j is bits 8j..8j+7 of the word.
constexpr std::array<uint32_t, 256> BuildPlaneSpread() {
    std::array<uint32_t, 256> table{};
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t word = 0;
        for (uint32_t p = 0; p < 8; ++p) {
            if ((b >> (7 - p)) & 1) word |= 1u << (8 * (p / 2) + (p % 2 == 0 ? 4 : 0));
        }
        table[b] = word;
    }
    return table;
}
constexpr auto kPlaneSpread = BuildPlaneSpread();
static_assert(kPlaneSpread[0x80] == 0x10 && kPlaneSpread[0x01] == 0x01000000);

size_t WholeLines(size_t bytes, uint32_t lineBytes) { return lineBytes ? bytes / lineBytes : 0; }

}  // namespace

void RepeatSecondPixel(std::span<uint8_t> block, uint32_t lineBytes) {
    const size_t lines = WholeLines(block.size(), lineBytes);
    uint8_t* line = block.data();
    for (size_t i = 0; i < lines; ++i, line += lineBytes) {
        line[0] = static_cast<uint8_t>((line[0] & 0x7F) | ((line[0] << 1) & 0x80));
    }
}

void ReverseChannelGroups(std::span<uint8_t> block, uint32_t lineBytes) {
    const size_t lines = WholeLines(block.size(), lineBytes);
    const uint32_t groups = lineBytes / 4;
    uint8_t* line = block.data();
    for (size_t i = 0; i < lines; ++i, line += lineBytes) {
        uint8_t* at = line;
        for (uint32_t g = 0; g < groups; ++g, at += 4) {
            uint32_t word;
            std::memcpy(&word, at, 4);
            word = __builtin_bswap32(word);
            std::memcpy(at, &word, 4);
        }
    }
}

void BitPlanesToNibbles(std::span<const uint8_t> in, std::span<uint8_t> out) {
    if (out.size() < in.size()) return;
    const size_t groups = in.size() / 4;
    const uint8_t* src = in.data();
    uint8_t* dst = out.data();
    for (size_t g = 0; g < groups; ++g, src += 4, dst += 4) {
        const uint32_t word = kPlaneSpread[src[0]] | kPlaneSpread[src[1]] << 1 |
                              kPlaneSpread[src[2]] << 2 | kPlaneSpread[src[3]] << 3;
        dst[0] = static_cast<uint8_t>(word);
        dst[1] = static_cast<uint8_t>(word >> 8);
        dst[2] = static_cast<uint8_t>(word >> 16);
        dst[3] = static_cast<uint8_t>(word >> 24);
    }
    std::memcpy(dst, src, in.size() - groups * 4);
}

uint32_t DropLines(std::span<uint8_t> block, uint32_t lineBytes, std::span<const uint8_t> map,
                   uint16_t& mapIndex) {
    const size_t lines = WholeLines(block.size(), lineBytes);
    uint8_t* kept = block.data();
    const uint8_t* line = block.data();
    for (size_t i = 0; i < lines; ++i, line += lineBytes, ++mapIndex) {
        if (mapIndex >= map.size() || map[mapIndex] != 1) continue;
        if (kept != line) std::memmove(kept, line, lineBytes);
        kept += lineBytes;
    }
    return static_cast<uint32_t>(kept - block.data());
}

void MapGrey(std::span<uint8_t> block, ToneTable table) {
    const uint8_t* t = table.data();
    for (uint8_t& b : block) b = t[b];
}

void MapColour(std::span<uint8_t> block, uint32_t lineBytes, ToneTable first, ToneTable second,
               ToneTable third) {
    const size_t lines = WholeLines(block.size(), lineBytes);
    const uint32_t pixels = lineBytes / 3;
    uint8_t* line = block.data();
    for (size_t i = 0; i < lines; ++i, line += lineBytes) {
        uint8_t* px = line;
        for (uint32_t p = 0; p < pixels; ++p, px += 3) {
            px[0] = first[px[0]];
            px[1] = second[px[1]];
            px[2] = third[px[2]];
        }
    }
}

namespace {

// Sum is wide enough for m x 255 x 3 with the coefficients given.
template <class Sum>
void MatrixPixels(std::span<uint8_t> block, uint32_t lineBytes, const ColourCoefficients& m,
                  MatrixToneTable first, MatrixToneTable second, MatrixToneTable third) {
    const size_t lines = WholeLines(block.size(), lineBytes);
    const uint32_t pixels = lineBytes / 3;
    const Sum m11 = m[0], m12 = m[1], m13 = m[2];
    const Sum m21 = m[3], m22 = m[4], m23 = m[5];
    const Sum m31 = m[6], m32 = m[7], m33 = m[8];
    uint8_t* line = block.data();
    for (size_t i = 0; i < lines; ++i, line += lineBytes) {
        uint8_t* px = line;
        for (uint32_t p = 0; p < pixels; ++p, px += 3) {
            const Sum r = px[0], g = px[1], b = px[2];
            // All three from the pixel's values before any is replaced.
            const uint32_t v1 = MatrixLevel(m11 * r + m12 * g + m13 * b);
            const uint32_t v2 = MatrixLevel(m21 * r + m22 * g + m23 * b);
            const uint32_t v3 = MatrixLevel(m31 * r + m32 * g + m33 * b);
            px[0] = first[v1];
            px[1] = second[v2];
            px[2] = third[v3];
        }
    }
}

// Coefficients that keep every sum in 32 bits: the nine products of each
// 8-bit value come from one table built per block (9 x 256 entries), so a
// pixel costs nine look-ups instead of nine multiplications, and the table
// needs a single base register where nine coefficients did not fit.
void MatrixPixelsByTable(std::span<uint8_t> block, uint32_t lineBytes, const ColourCoefficients& m,
                         MatrixToneTable first, MatrixToneTable second, MatrixToneTable third) {
    std::array<int32_t, 9 * 256> products;
    for (uint32_t k = 0; k < 9; ++k) {
        for (int32_t v = 0; v < 256; ++v) products[k * 256 + static_cast<uint32_t>(v)] = m[k] * v;
    }
    // MatrixLevel in 32 bits: an unsigned division by 625 is a multiply and
    // a shift, where the 64-bit signed form costs a sign correction as well.
    const auto level = [](int32_t sum) -> uint32_t {
        constexpr int32_t kTop = int32_t{kMatrixToneEntries} * 625;
        if (sum <= 0) return 0;
        if (sum >= kTop) return kMatrixToneEntries - 1;
        return static_cast<uint32_t>(sum) / 625u;
    };
    const int32_t* p = products.data();
    const uint8_t* t1 = first.data();
    const uint8_t* t2 = second.data();
    const uint8_t* t3 = third.data();
    const size_t lines = WholeLines(block.size(), lineBytes);
    const uint32_t pixels = lineBytes / 3;
    uint8_t* line = block.data();
    for (size_t i = 0; i < lines; ++i, line += lineBytes) {
        uint8_t* px = line;
        for (uint32_t q = 0; q < pixels; ++q, px += 3) {
            const uint32_t r = px[0], g = px[1], b = px[2];
            // All three from the pixel's values before any is replaced.
            const uint32_t v1 = level(p[r] + p[256 + g] + p[512 + b]);
            const uint32_t v2 = level(p[768 + r] + p[1024 + g] + p[1280 + b]);
            const uint32_t v3 = level(p[1536 + r] + p[1792 + g] + p[2048 + b]);
            px[0] = t1[v1];
            px[1] = t2[v2];
            px[2] = t3[v3];
        }
    }
}

}  // namespace

void ApplyColourMatrix(std::span<uint8_t> block, uint32_t lineBytes,
                       const ColourCoefficients& matrix, MatrixToneTable first,
                       MatrixToneTable second, MatrixToneTable third) {
    // Coefficients up to this size cannot overflow a 32-bit sum of three
    // products with 8-bit samples; larger ones take 64-bit sums.
    constexpr int32_t kNarrow = INT32_MAX / (3 * 255);
    const bool narrow = std::all_of(matrix.begin(), matrix.end(),
                                    [](int32_t m) { return m >= -kNarrow && m <= kNarrow; });
    if (narrow) {
        MatrixPixelsByTable(block, lineBytes, matrix, first, second, third);
    } else {
        MatrixPixels<int64_t>(block, lineBytes, matrix, first, second, third);
    }
}

}  // namespace lmaspi
