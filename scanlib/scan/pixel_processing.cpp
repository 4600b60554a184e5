#include "scan/pixel_processing.h"

#include <algorithm>
#include <climits>
#include <cstring>

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#include <immintrin.h>
#endif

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

namespace {

// A table that maps every level to itself: the page's default tones. Mapping
// through it changes nothing, so the pass over the block is left out.
bool Identity(ToneTable table) {
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i] != static_cast<uint8_t>(i)) return false;
    return true;
}

}  // namespace

void MapGrey(std::span<uint8_t> block, ToneTable table) {
    if (Identity(table)) return;
    const uint8_t* t = table.data();
    for (uint8_t& b : block) b = t[b];
}

void MapColour(std::span<uint8_t> block, uint32_t lineBytes, ToneTable first, ToneTable second,
               ToneTable third) {
    if (Identity(first) && Identity(second) && Identity(third)) return;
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

// Coefficients that keep every sum in 32 bits: |m| at most this, so that
// three products with 8-bit samples cannot overflow.
constexpr int32_t kNarrow = INT32_MAX / (3 * 255);
bool Narrow(const ColourCoefficients& m) {
    return std::all_of(m.begin(), m.end(), [](int32_t c) { return c >= -kNarrow && c <= kNarrow; });
}

// A 32-bit sum of the matrix clamped to 0..kTopSum has the level sum / 625:
// MatrixLevel for every 32-bit sum (at or below 0: 0; from 4096 x 625 on:
// 4095).
constexpr int32_t kTopSum = int32_t{kMatrixToneEntries} * 625 - 1;
// sum / 625 for 0 <= sum <= kTopSum as (sum x kLevelFactor) >> 32: the
// factor exceeds 2^32 / 625 by less than 1 / 625 of a level over that range.
constexpr uint64_t kLevelFactor = ((uint64_t{1} << 32) + 624) / 625;
constexpr uint32_t Level32(int32_t sum) {
    const int32_t s = sum < 0 ? 0 : sum > kTopSum ? kTopSum : sum;
    return static_cast<uint32_t>((static_cast<uint64_t>(s) * kLevelFactor) >> 32);
}
static_assert(Level32(-1) == 0 && Level32(624) == 0 && Level32(625) == 1 &&
              Level32(625 * 4095 - 1) == 4094 && Level32(625 * 4095) == 4095 &&
              Level32(kTopSum) == 4095 && Level32(INT32_MAX) == 4095);

struct MatrixTables {
    const uint8_t* t1;
    const uint8_t* t2;
    const uint8_t* t3;
};

// The portable form for pixels [from, to) of one line, 32-bit sums: the nine
// products of each 8-bit value come from one table (9 x 256 entries) built
// per block, so a pixel costs nine look-ups instead of nine multiplications.
using ProductTable = std::array<int32_t, 9 * 256>;
void BuildProducts(const ColourCoefficients& m, ProductTable& products) {
    for (uint32_t k = 0; k < 9; ++k) {
        for (int32_t v = 0; v < 256; ++v) products[k * 256 + static_cast<uint32_t>(v)] = m[k] * v;
    }
}

void MatrixRunByTable(uint8_t* line, uint32_t from, uint32_t to, const ProductTable& products,
                      const MatrixTables& t) {
    const int32_t* p = products.data();
    uint8_t* px = line + size_t{3} * from;
    for (uint32_t q = from; q < to; ++q, px += 3) {
        const uint32_t r = px[0], g = px[1], b = px[2];
        // All three from the pixel's values before any is replaced.
        const uint32_t v1 = Level32(p[r] + p[256 + g] + p[512 + b]);
        const uint32_t v2 = Level32(p[768 + r] + p[1024 + g] + p[1280 + b]);
        const uint32_t v3 = Level32(p[1536 + r] + p[1792 + g] + p[2048 + b]);
        px[0] = t.t1[v1];
        px[1] = t.t2[v2];
        px[2] = t.t3[v3];
    }
}

void MatrixPortable(std::span<uint8_t> block, uint32_t lineBytes, const ColourCoefficients& m,
                    const MatrixTables& t) {
    ProductTable products;
    BuildProducts(m, products);
    const size_t lines = WholeLines(block.size(), lineBytes);
    const uint32_t pixels = lineBytes / 3;
    uint8_t* line = block.data();
    for (size_t i = 0; i < lines; ++i, line += lineBytes) {
        MatrixRunByTable(line, 0, pixels, products, t);
    }
}

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#define LM_MATRIX_X86 1

// The vector forms compute the sums and levels of several pixels at once:
// the pixels' channels spread into 32-bit lanes, nine multiplications (or,
// with coefficients of 16 bits, as most matrices have, six multiply-adds of
// the pairs r g and b 0), the clamp, and the level as the high half of a
// 32 x 32-bit product (Level32).
// The tone look-ups follow per pixel (gathers are no faster where they are
// microcoded). Each
// loads and stores only the bytes of the pixels it handles; the pixels of a
// line left over at its end take the portable code.

bool SixteenBits(const ColourCoefficients& m) {
    return std::all_of(m.begin(), m.end(), [](int32_t c) { return c >= -32768 && c <= 32767; });
}
// Two coefficients of 16 bits as the 16-bit pair of a 32-bit lane, the
// first in the low half.
int32_t SixteenBitPair(int32_t low, int32_t high) {
    return static_cast<int32_t>((static_cast<uint32_t>(low) & 0xFFFFu) |
                                (static_cast<uint32_t>(high) << 16));
}

__attribute__((target("sse4.1"))) inline __m128i LevelsSse41(__m128i sum) {
    const __m128i clamped =
        _mm_min_epi32(_mm_max_epi32(sum, _mm_setzero_si128()), _mm_set1_epi32(kTopSum));
    const __m128i factor = _mm_set1_epi32(static_cast<int32_t>(kLevelFactor));
    const __m128i even = _mm_srli_epi64(_mm_mul_epu32(clamped, factor), 32);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(clamped, 32), factor);
    return _mm_blend_epi16(even, odd, 0xCC);  // odd lanes' results sit in the high halves
}

__attribute__((target("sse4.1"))) void MatrixSse41(std::span<uint8_t> block, uint32_t lineBytes,
                                                   const ColourCoefficients& m,
                                                   const MatrixTables& t) {
    ProductTable products;
    BuildProducts(m, products);
    __m128i c[9], pairs[6];
    for (size_t k = 0; k < 9; ++k) c[k] = _mm_set1_epi32(m[k]);
    for (size_t k = 0; k < 3; ++k) {
        pairs[2 * k] = _mm_set1_epi32(SixteenBitPair(m[3 * k], m[3 * k + 1]));
        pairs[2 * k + 1] = _mm_set1_epi32(SixteenBitPair(m[3 * k + 2], 0));
    }
    const bool small = SixteenBits(m);
    // 4 pixels (12 bytes) to r r r r g g g g b b b b.
    const __m128i split = _mm_setr_epi8(0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, -1, -1, -1, -1);
    const size_t lines = WholeLines(block.size(), lineBytes);
    const uint32_t pixels = lineBytes / 3;
    const uint32_t vectorPixels = pixels / 4 * 4;
    uint8_t* line = block.data();
    alignas(16) uint32_t level[3][4];
    const uint8_t* t1 = t.t1;
    const uint8_t* t2 = t.t2;
    const uint8_t* t3 = t.t3;
    for (size_t i = 0; i < lines; ++i, line += lineBytes) {
        uint8_t* px = line;
        for (uint32_t q = 0; q < vectorPixels; q += 4, px += 12) {
            uint32_t tail;
            std::memcpy(&tail, px + 8, 4);
            const __m128i bytes = _mm_insert_epi32(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(px)), static_cast<int>(tail), 2);
            const __m128i rgb = _mm_shuffle_epi8(bytes, split);
            const __m128i r = _mm_cvtepu8_epi32(rgb);
            const __m128i g = _mm_cvtepu8_epi32(_mm_srli_si128(rgb, 4));
            const __m128i b = _mm_cvtepu8_epi32(_mm_srli_si128(rgb, 8));
            const __m128i rg = _mm_or_si128(r, _mm_slli_epi32(g, 16));
            for (size_t k = 0; k < 3; ++k) {
                const __m128i sum =
                    small ? _mm_add_epi32(_mm_madd_epi16(rg, pairs[2 * k]),
                                          _mm_madd_epi16(b, pairs[2 * k + 1]))
                          : _mm_add_epi32(_mm_add_epi32(_mm_mullo_epi32(c[3 * k], r),
                                                        _mm_mullo_epi32(c[3 * k + 1], g)),
                                          _mm_mullo_epi32(c[3 * k + 2], b));
                _mm_store_si128(reinterpret_cast<__m128i*>(level[k]), LevelsSse41(sum));
            }
            for (size_t j = 0; j < 4; ++j) {
                px[3 * j] = t1[level[0][j]];
                px[3 * j + 1] = t2[level[1][j]];
                px[3 * j + 2] = t3[level[2][j]];
            }
        }
        MatrixRunByTable(line, vectorPixels, pixels, products, t);
    }
}

__attribute__((target("avx2"))) inline __m256i LevelsAvx2(__m256i sum) {
    const __m256i clamped =
        _mm256_min_epi32(_mm256_max_epi32(sum, _mm256_setzero_si256()), _mm256_set1_epi32(kTopSum));
    const __m256i factor = _mm256_set1_epi32(static_cast<int32_t>(kLevelFactor));
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(clamped, factor), 32);
    const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(clamped, 32), factor);
    return _mm256_blend_epi32(even, odd, 0xAA);
}

__attribute__((target("avx2"))) void MatrixAvx2(std::span<uint8_t> block, uint32_t lineBytes,
                                                const ColourCoefficients& m,
                                                const MatrixTables& t) {
    ProductTable products;
    BuildProducts(m, products);
    __m256i c[9], pairs[6];
    for (size_t k = 0; k < 9; ++k) c[k] = _mm256_set1_epi32(m[k]);
    for (size_t k = 0; k < 3; ++k) {
        pairs[2 * k] = _mm256_set1_epi32(SixteenBitPair(m[3 * k], m[3 * k + 1]));
        pairs[2 * k + 1] = _mm256_set1_epi32(SixteenBitPair(m[3 * k + 2], 0));
    }
    const bool small = SixteenBits(m);
    // 8 pixels (24 bytes) as bytes 0-15 in the low lane and 8-23 in the high
    // one: pixels 0-3 at offset 0 of the low lane, 4-7 at offset 4 of the
    // high lane, each lane to r r r r g g g g b b b b.
    const __m256i split =
        _mm256_setr_epi8(0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, -1, -1, -1, -1,  //
                         4, 7, 10, 13, 5, 8, 11, 14, 6, 9, 12, 15, -1, -1, -1, -1);
    // Then the dwords r0-3 r4-7 g0-3 g4-7 b0-3 b4-7.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const uint8_t* t1 = t.t1;
    const uint8_t* t2 = t.t2;
    const uint8_t* t3 = t.t3;
    alignas(32) uint32_t level[3][8];
    const size_t lines = WholeLines(block.size(), lineBytes);
    const uint32_t pixels = lineBytes / 3;
    const uint32_t vectorPixels = pixels / 8 * 8;
    uint8_t* line = block.data();
    for (size_t i = 0; i < lines; ++i, line += lineBytes) {
        uint8_t* px = line;
        for (uint32_t q = 0; q < vectorPixels; q += 8, px += 24) {
            const __m128i front = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px));
            const __m128i back = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + 8));
            const __m256i bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(front), back, 1);
            const __m256i rgb =
                _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(bytes, split), order);
            const __m128i redGreen = _mm256_castsi256_si128(rgb);
            const __m256i r = _mm256_cvtepu8_epi32(redGreen);
            const __m256i g = _mm256_cvtepu8_epi32(_mm_srli_si128(redGreen, 8));
            const __m256i b = _mm256_cvtepu8_epi32(_mm256_extracti128_si256(rgb, 1));
            const __m256i rg = _mm256_or_si256(r, _mm256_slli_epi32(g, 16));
            for (int k = 0; k < 3; ++k) {
                const __m256i sum =
                    small ? _mm256_add_epi32(_mm256_madd_epi16(rg, pairs[2 * k]),
                                             _mm256_madd_epi16(b, pairs[2 * k + 1]))
                          : _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(c[3 * k], r),
                                                              _mm256_mullo_epi32(c[3 * k + 1], g)),
                                             _mm256_mullo_epi32(c[3 * k + 2], b));
                _mm256_store_si256(reinterpret_cast<__m256i*>(level[k]), LevelsAvx2(sum));
            }
            for (size_t j = 0; j < 8; ++j) {
                px[3 * j] = t1[level[0][j]];
                px[3 * j + 1] = t2[level[1][j]];
                px[3 * j + 2] = t3[level[2][j]];
            }
        }
        MatrixRunByTable(line, vectorPixels, pixels, products, t);
    }
}

bool ProcessorHas(MatrixCode code) {
    static const bool sse41 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("sse4.1") != 0;
    }();
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return code == MatrixCode::Avx2 ? avx2 : sse41;
}
#endif

}  // namespace

bool MatrixCodeRuns(MatrixCode code) {
    if (code == MatrixCode::Portable) return true;
#if defined(LM_MATRIX_X86)
    return ProcessorHas(code);
#else
    return false;
#endif
}

MatrixCode BestMatrixCode() {
    static const MatrixCode best = MatrixCodeRuns(MatrixCode::Avx2)    ? MatrixCode::Avx2
                                   : MatrixCodeRuns(MatrixCode::Sse41) ? MatrixCode::Sse41
                                                                       : MatrixCode::Portable;
    return best;
}

void ApplyColourMatrixWith(MatrixCode code, std::span<uint8_t> block, uint32_t lineBytes,
                           const ColourCoefficients& matrix, MatrixToneTable first,
                           MatrixToneTable second, MatrixToneTable third) {
    if (!Narrow(matrix)) {
        MatrixPixels<int64_t>(block, lineBytes, matrix, first, second, third);
        return;
    }
    const MatrixTables t{first.data(), second.data(), third.data()};
    if (!MatrixCodeRuns(code)) code = MatrixCode::Portable;
    switch (code) {
#if defined(LM_MATRIX_X86)
        case MatrixCode::Avx2:
            MatrixAvx2(block, lineBytes, matrix, t);
            return;
        case MatrixCode::Sse41:
            MatrixSse41(block, lineBytes, matrix, t);
            return;
#endif
        default:
            MatrixPortable(block, lineBytes, matrix, t);
            return;
    }
}

void ApplyColourMatrix(std::span<uint8_t> block, uint32_t lineBytes,
                       const ColourCoefficients& matrix, MatrixToneTable first,
                       MatrixToneTable second, MatrixToneTable third) {
    ApplyColourMatrixWith(BestMatrixCode(), block, lineBytes, matrix, first, second, third);
}

}  // namespace lmaspi
