// Shading calibration: the gain tables, the geometry of a calibration block
// and the gain computation (pure), and the run against the scanner.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace lmaspi {

// ---- gain tables -------------------------------------------------------------
// The shading gain for a white level v (a 12-bit mean) comes from one of two
// constant tables. AsicType 3: gain(v) = 16 x floor(4095 x 1024 / v) for
// v = 1024..4095 (0x4000 is a gain of 1.0). Other types: gain(v) =
// 16 x floor(2047 x 4096 / v) for v = 2048..4095. A level below the table's
// threshold gets kGainBelowThreshold.
inline constexpr uint32_t kGainThresholdAsic3 = 1024;
inline constexpr uint32_t kGainThresholdOther = 2048;
inline constexpr uint32_t kMaxWhiteLevel = 0xFFF;
inline constexpr uint16_t kGainBelowThreshold = 0xFFF0;

template <uint32_t Threshold, uint32_t Numerator>
constexpr std::array<uint16_t, kMaxWhiteLevel + 1 - Threshold> BuildGainTable() {
    std::array<uint16_t, kMaxWhiteLevel + 1 - Threshold> table{};
    for (uint32_t v = Threshold; v <= kMaxWhiteLevel; ++v) {
        table[v - Threshold] = static_cast<uint16_t>(16 * (Numerator / v));
    }
    return table;
}
inline constexpr auto kGainTableAsic3 = BuildGainTable<kGainThresholdAsic3, 4095u * 1024u>();
inline constexpr auto kGainTableOther = BuildGainTable<kGainThresholdOther, 2047u * 4096u>();
static_assert(kGainTableAsic3.size() == 3072 && kGainTableOther.size() == 2048);

constexpr uint16_t ShadingGain(uint32_t mean, bool asic3) {
    const uint32_t threshold = asic3 ? kGainThresholdAsic3 : kGainThresholdOther;
    if (mean < threshold) return kGainBelowThreshold;
    if (mean > kMaxWhiteLevel) mean = kMaxWhiteLevel;  // samples are 12-bit: never above
    return asic3 ? kGainTableAsic3[mean - threshold] : kGainTableOther[mean - threshold];
}

// ---- geometry ----------------------------------------------------------------
// Averaging holds at most this many samples per position.
inline constexpr uint32_t kMaxCalibrationSamples = 50;
// An input line and the output block must stay below 64 KiB (16-bit lengths).
inline constexpr uint32_t kCalibrationBlockLimit = 65536;

struct CalibrationGeometry {
    uint32_t pixels;       // P: pixels per line per channel
    uint32_t sampleBytes;  // B: 1 or 2
    uint32_t rows;         // R: single-channel sample rows delivered
    uint32_t channels;     // C: 1 or 3
    uint32_t samples;      // n: rows averaged per position, R / C limited to 50
    uint32_t lineBytes;    // P x B x C: one input line (the READ piece)
    uint32_t inputBytes;   // P x B x R: everything the scanner delivers
    uint32_t outputBytes;  // 2 x P x C: the gains sent back
};

// The geometry of a calibration block, or nothing when it cannot be
// calibrated: n = 0 (fewer rows than channels), a line of 0 bytes or of 64 KiB
// or more, an output block of 64 KiB or more, a sample size other than 1 or 2,
// a channel count other than 1 or 3.
// n above 50 uses the first 50 sample rows of each position.
std::optional<CalibrationGeometry> PlanCalibration(uint32_t pixels, uint32_t sampleBytes,
                                                   uint32_t rows, uint32_t channels);

// The gains of a calibration block. input holds geometry.inputBytes bytes
// (lines of geometry.lineBytes, samples of B bytes, pixel-interleaved when C is
// 3); output receives geometry.outputBytes bytes of 16-bit gains, low byte
// first. Per position the floor(n / 3) smallest samples are discarded and the
// rest averaged; a two-byte sample above 0xFFF counts as 0. pixelOrder keeps
// three-channel gains in the input order; otherwise they are sent as three
// planes (all channel 1 gains, then channel 2, then channel 3).
void ComputeShadingGains(std::span<const uint8_t> input, const CalibrationGeometry& geometry,
                         bool asic3, bool pixelOrder, std::span<uint8_t> output);

// ---- the run against the scanner ---------------------------------------------
// CalibrationInfo as read with READ data type 0x60 (PixelCount big-endian).
inline constexpr uint32_t kCalibrationInfoBytes = 16;
inline constexpr uint32_t kCalibrationInfoShortBytes = 4;

struct CalibrationInfo {
    uint16_t PixelCount;  // host order
    uint8_t BytesPerSample;
    uint8_t CalibrationLines;
    uint8_t CalibrationStatus;  // 16-byte form only
    uint8_t CalibrationFlags;   // 16-byte form only
};
constexpr CalibrationInfo ParseCalibrationInfo(
    std::span<const uint8_t, kCalibrationInfoBytes> raw) {
    return {static_cast<uint16_t>(raw[0] << 8 | raw[1]), raw[2], raw[3], raw[4], raw[5]};
}

// Read the calibration lines of the scanner, compute the gains and send them
// back. Returns 1 when the gains were accepted; 0 when the block cannot be
// calibrated (nothing read), memory is short (ERR_NO_MEMORY), a READ fails or
// the SEND fails.
int32_t RunShadingCalibration(const CalibrationInfo& info);

}  // namespace lmaspi
