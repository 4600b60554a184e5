#include "scan/calibration.h"

#include <algorithm>
#include <cstring>

#include "core/buffers.h"
#include "core/command_set.h"
#include "core/commands.h"
#include "core/state.h"
#include "lmplat/platform.h"
#include "scan/scan_state.h"

namespace lmaspi {

std::optional<CalibrationGeometry> PlanCalibration(uint32_t pixels, uint32_t sampleBytes,
                                                   uint32_t rows, uint32_t channels) {
    // Only one or three channels: ComputeShadingGains sends three-channel
    // gains as three planes, and with any other count that order would write
    // past the output block (or leave gains unwritten).
    if ((channels != 1 && channels != 3) || (sampleBytes != 1 && sampleBytes != 2)) {
        return std::nullopt;
    }
    CalibrationGeometry g{};
    g.pixels = pixels;
    g.sampleBytes = sampleBytes;
    g.rows = rows;
    g.channels = channels;
    // n = 0 (fewer rows than channels, or no rows) cannot be averaged: the
    // calibration fails. n above 50 uses the first 50 rows of each position.
    g.samples = std::min(rows / channels, kMaxCalibrationSamples);
    if (g.samples == 0) return std::nullopt;
    // An input line or an output block of 64 KiB or more (PixelCount 65535)
    // does not fit the 16-bit lengths: the calibration fails before any READ.
    const uint64_t line = uint64_t{pixels} * sampleBytes * channels;
    const uint64_t output = 2ull * pixels * channels;
    if (line == 0 || line >= kCalibrationBlockLimit || output >= kCalibrationBlockLimit) {
        return std::nullopt;
    }
    g.lineBytes = static_cast<uint32_t>(line);
    g.outputBytes = static_cast<uint32_t>(output);
    const uint64_t input = line / channels * rows;
    if (input > UINT32_MAX) return std::nullopt;
    g.inputBytes = static_cast<uint32_t>(input);
    return g;
}

void ComputeShadingGains(std::span<const uint8_t> input, const CalibrationGeometry& g, bool asic3,
                         bool pixelOrder, std::span<uint8_t> output) {
    const uint32_t positions = g.pixels * g.channels;
    const uint32_t n = g.samples;
    const uint32_t dropped = n / 3;
    const bool planes = g.channels != 1 && !pixelOrder;
    if (input.size() < uint64_t{n - 1} * g.lineBytes + uint64_t{positions} * g.sampleBytes ||
        output.size() < g.outputBytes) {
        return;  // the caller's buffers do not hold the block
    }
    std::array<uint16_t, kMaxCalibrationSamples> samples{};
    for (uint32_t i = 0; i < positions; ++i) {
        const uint8_t* at = input.data() + size_t{i} * g.sampleBytes;
        for (uint32_t k = 0; k < n; ++k, at += g.lineBytes) {
            uint32_t s = g.sampleBytes == 2 ? uint32_t{at[0]} | uint32_t{at[1]} << 8 : at[0] * 16u;
            if (s > kMaxWhiteLevel) s = 0;  // not a 12-bit level
            samples[k] = static_cast<uint16_t>(s);
        }
        // Discard the floor(n / 3) smallest samples and average the rest.
        std::nth_element(samples.begin(), samples.begin() + dropped, samples.begin() + n);
        uint32_t sum = 0;
        for (uint32_t k = dropped; k < n; ++k) sum += samples[k];
        const uint16_t gain = ShadingGain(sum / (n - dropped), asic3);
        const uint32_t word = planes ? (i % 3) * g.pixels + i / 3 : i;
        output[2 * word] = static_cast<uint8_t>(gain);
        output[2 * word + 1] = static_cast<uint8_t>(gain >> 8);
    }
}

namespace {

// A zero-filled block of global memory, freed with its owner.
class GlobalBlock {
public:
    explicit GlobalBlock(uint32_t bytes)
        : handle_(plat_global_alloc(PLAT_GMEM_FIXED | PLAT_GMEM_ZEROINIT, bytes)) {
        data_ = handle_ ? static_cast<uint8_t*>(plat_global_lock(handle_)) : nullptr;
        if (data_) size_ = bytes;
    }
    ~GlobalBlock() {
        if (!handle_) return;
        if (data_) plat_global_unlock(handle_);
        plat_global_free(handle_);
    }
    GlobalBlock(const GlobalBlock&) = delete;
    GlobalBlock& operator=(const GlobalBlock&) = delete;
    std::span<uint8_t> span() const { return {data_, size_}; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    plat_hglobal handle_;
    uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
};

inline constexpr uint32_t kCalibrationReadTimeout = 60000;
inline constexpr uint32_t kCalibrationSendTimeout = 5000;
inline constexpr uint16_t kQualifierOneChannel = 0x11;
inline constexpr uint16_t kQualifierThreeChannels = 0x12;

}  // namespace

int32_t RunShadingCalibration(const CalibrationInfo& info) {
    const bool three = CurrentScanMode == 3 || CurrentScanMode == 4 ||
                       (CalibrationFlags & kCalibrationThreeChannels) != 0;
    const uint32_t channels = three ? 3 : 1;
    const uint8_t readType = three ? READ_CALIBRATION_DATA_2 : READ_CALIBRATION_DATA_1;
    const uint16_t qualifier = three ? kQualifierThreeChannels : kQualifierOneChannel;
    const auto geometry =
        PlanCalibration(info.PixelCount, info.BytesPerSample, info.CalibrationLines, channels);
    if (!geometry || ImageBufferA.size() < geometry->lineBytes) return 0;

    const GlobalBlock input(geometry->inputBytes);
    const GlobalBlock output(geometry->outputBytes);
    if (!input || !output) {
        ErrorRecord.ErrorCode = ERR_NO_MEMORY;
        return 0;
    }
    // One input line per READ, the last piece possibly shorter.
    const std::span<uint8_t> in = input.span();
    for (uint32_t offset = 0; offset < geometry->inputBytes;) {
        const uint32_t piece = std::min(geometry->lineBytes, geometry->inputBytes - offset);
        if (!ReadData(ImageBufferA.data(), 0, piece, readType, kCalibrationReadTimeout,
                      SelectedAdapter, static_cast<uint8_t>(SelectedID))) {
            return 0;
        }
        std::memcpy(in.data() + offset, ImageBufferA.data(), piece);
        offset += piece;
    }
    ComputeShadingGains(in, *geometry, AsicType == 3,
                        (CalibrationFlags & kCalibrationPixelOrder) != 0, output.span());
    const uint8_t sendType =
        (FeatureFlags & kFeatureCalibrationStatus) ? SEND_GAMMA_TABLE : SEND_CALIBRATION_DATA;
    return SendData(output.span().data(), qualifier, sendType, geometry->outputBytes,
                    kCalibrationSendTimeout);
}

}  // namespace lmaspi
