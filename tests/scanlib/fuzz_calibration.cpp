// Fuzz target of the shading calibration's pure parts: a calibration
// information block as READ data type 0x60 delivers it (16 bytes, any
// content), the channel count (any) and the AsicType 3 and pixel-order
// switches from the next two bytes, and the rest of the input as the sample
// rows (repeated to fill the block, or as they stand when bit 2 of the
// switches is set, however short).
//
// Checked: a geometry is self-consistent and inside the 16-bit lengths; with
// a whole block every gain word of the output is written and is a gain the
// tables hold; with a short block nothing is written.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "scan/calibration.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

bool ValidGain(uint16_t gain, bool asic3) {
    const uint16_t least = asic3 ? 16 * 1024 : 16 * 2047;
    return gain % 16 == 0 && gain >= least && gain <= lmaspi::kGainBelowThreshold;
}

}  // namespace

extern "C" int lm_fuzz_calibration(const uint8_t* data, size_t size) {
    std::array<uint8_t, lmaspi::kCalibrationInfoBytes> raw{};
    const size_t head = std::min(size, raw.size());
    std::copy_n(data, head, raw.begin());
    const uint8_t channels = size > head ? data[head] : 1;
    const uint8_t switches = size > head + 1 ? data[head + 1] : 0;
    const size_t skip = std::min(size, head + 2);
    const uint8_t* rows = data + skip;
    const size_t rowBytes = size - skip;

    const lmaspi::CalibrationInfo info = lmaspi::ParseCalibrationInfo(raw);
    const auto g = lmaspi::PlanCalibration(info.PixelCount, info.BytesPerSample,
                                           info.CalibrationLines, channels);
    if (!g) return 0;
    const uint64_t line = uint64_t{g->pixels} * g->sampleBytes * g->channels;
    Check(g->pixels == info.PixelCount && g->rows == info.CalibrationLines &&
          g->channels == channels);
    Check(g->sampleBytes == 1 || g->sampleBytes == 2);
    Check(g->samples >= 1 && g->samples <= lmaspi::kMaxCalibrationSamples);
    Check(g->samples == std::min(g->rows / g->channels, lmaspi::kMaxCalibrationSamples));
    Check(g->lineBytes == line && line != 0 && line < lmaspi::kCalibrationBlockLimit);
    Check(g->outputBytes == 2ull * g->pixels * g->channels &&
          g->outputBytes < lmaspi::kCalibrationBlockLimit);
    Check(g->inputBytes == uint64_t{g->pixels} * g->sampleBytes * g->rows);

    const bool asic3 = switches & 1, pixelOrder = switches & 2, asIs = switches & 4;
    std::vector<uint8_t> input;
    if (asIs) {
        input.assign(rows, rows + rowBytes);
    } else {
        // The rows repeated (doubling copies: blocks reach 16 MiB).
        input.resize(g->inputBytes);
        if (rowBytes == 0) {
            std::fill(input.begin(), input.end(), uint8_t{0xFF});
        } else if (!input.empty()) {
            size_t filled = std::min(rowBytes, input.size());
            std::copy_n(rows, filled, input.begin());
            while (filled < input.size()) {
                const size_t n = std::min(filled, input.size() - filled);
                std::copy_n(input.begin(), n, input.begin() + static_cast<std::ptrdiff_t>(filled));
                filled += n;
            }
        }
    }
    std::vector<uint8_t> output(g->outputBytes, 0);
    lmaspi::ComputeShadingGains(input, *g, asic3, pixelOrder, output);
    // What ComputeShadingGains reads: n lines of lineBytes, the last one
    // only up to its last sample.
    const uint64_t needed = uint64_t{g->samples - 1} * g->lineBytes +
                            uint64_t{g->pixels} * g->channels * g->sampleBytes;
    if (input.size() < needed) {
        Check(std::all_of(output.begin(), output.end(), [](uint8_t b) { return b == 0; }));
        return 0;
    }
    for (size_t w = 0; w < output.size() / 2; ++w) {
        Check(ValidGain(static_cast<uint16_t>(output[2 * w] | output[2 * w + 1] << 8), asic3));
    }
    return 0;
}
