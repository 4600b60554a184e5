// Tone tables: SetGammaTable and the download to the scanner.
#include "scan/gamma.h"

#include <algorithm>
#include <cstring>

#include "core/buffers.h"
#include "core/command_set.h"
#include "core/commands.h"
#include "core/library_exports.h"
#include "core/state.h"
#include "scan/scan_state.h"

namespace lmaspi {

namespace {

// Interpolate s steps per host entry, values shifted left by shiftIn first;
// put(index, value) stores each of the 256 x s results.
template <typename Put>
void Interpolate(std::span<const uint8_t, 256> h, uint32_t s, uint32_t shiftIn, Put put) {
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t a = uint32_t{h[i]} << shiftIn;
        const uint32_t b = uint32_t{h[i == 255 ? 255 : i + 1]} << shiftIn;
        for (uint32_t k = 0; k < s; ++k) put(s * i + k, (a * (s - k) + b * k) / s);
    }
}

void PutWord(std::span<uint8_t, 4096> out, uint32_t index, uint32_t word) {
    out[2 * index] = static_cast<uint8_t>(word);
    out[2 * index + 1] = static_cast<uint8_t>(word >> 8);
}

// Send table t with code c (qualifier 1 for code 0, else c - 1) in the form
// the scan asks for, or only rebuild its matrix form.
int32_t SendToneTable(uint32_t t, uint32_t c) {
    const std::span<uint8_t> host = HostGammaTable(t);
    const std::span<uint8_t> device = DeviceGammaTable(t);
    if (host.size() != kHostGammaEntries || device.size() != kDeviceGammaEntries) return 0;
    const std::span<const uint8_t, 256> h(host.data(), 256);
    const std::span<uint8_t, 4096> out(device.data(), 4096);
    if (CurrentScanMode == 4 && ActiveColorMatrix.Flag != 0) {
        ExpandToneMatrix(h, out);
        return 1;
    }
    if (ScanOptions & kScanOptionWideTones) {
        ExpandTone16(h, out, AsicType == 3);
    } else {
        ExpandTone8(h, out, AsicType == 3);
    }
    const auto qualifier = static_cast<uint16_t>(c == 0 ? 1 : c - 1);
    return SendData(out.data(), qualifier, SEND_GAMMA_TABLE, kDeviceGammaEntries,
                    kToneTableTimeout);
}

// Tables 1, 2 and 3 with codes 1, 2 and 3; all are sent even if one fails.
int32_t SendColourTables() {
    int32_t ok = 1;
    for (uint32_t t = 1; t <= 3; ++t) ok &= SendToneTable(t, t);
    return ok;
}

}  // namespace

void ExpandTone8(std::span<const uint8_t, 256> host, std::span<uint8_t, 4096> out, bool asic3) {
    const uint32_t s = asic3 ? 16 : 8;
    Interpolate(host, s, 0, [&](uint32_t i, uint32_t v) { out[i] = static_cast<uint8_t>(v); });
    if (!asic3) std::fill(out.begin() + 2048, out.end(), out[2047]);
}

void ExpandTone16(std::span<const uint8_t, 256> host, std::span<uint8_t, 4096> out, bool asic3) {
    const uint32_t s = asic3 ? 8 : 4;
    const uint32_t shiftIn = asic3 ? 4 : 2;
    const uint32_t shiftOut = asic3 ? 4 : 6;
    Interpolate(host, s, shiftIn, [&](uint32_t i, uint32_t v) { PutWord(out, i, v << shiftOut); });
    if (!asic3) {
        const uint32_t last = uint32_t{out[2 * 1023]} | uint32_t{out[2 * 1023 + 1]} << 8;
        for (uint32_t i = 1024; i < 2048; ++i) PutWord(out, i, last);
    }
}

void ExpandToneMatrix(std::span<const uint8_t, 256> host, std::span<uint8_t, 4096> out) {
    Interpolate(host, 16, 0, [&](uint32_t i, uint32_t v) { out[i] = static_cast<uint8_t>(v); });
}

int32_t SetGammaTable(uint8_t* table, uint8_t channel, uint16_t /*size*/) {
    // The length is not used: a table always has 256 entries.
    const uint32_t number = channel > 3 ? 3 : channel;
    const std::span<uint8_t> host = HostGammaTable(number);
    if (!table || host.size() != kHostGammaEntries) return 0;  // nowhere to keep it
    std::memcpy(host.data(), table, kHostGammaEntries);
    if (number == 0) std::memcpy(HostGammaTable(2).data(), table, kHostGammaEntries);
    if (FeatureFlags & kFeatureToneDownload) GammaPending = 1;
    return 1;
}

void BuildHostMatrixTables() {
    for (uint32_t t = 1; t <= 3; ++t) {
        const std::span<uint8_t> host = HostGammaTable(t);
        const std::span<uint8_t> device = DeviceGammaTable(t);
        if (host.size() != kHostGammaEntries || device.size() != kDeviceGammaEntries) return;
        ExpandToneMatrix(std::span<const uint8_t, 256>(host.data(), 256),
                         std::span<uint8_t, 4096>(device.data(), 4096));
    }
}

int32_t RunToneTableStep() {
    if (!(FeatureFlags & kFeatureToneDownload) || !GammaPending) return 1;
    GammaPending = 0;
    const uint32_t m = CurrentScanMode;
    // A filter above 4 never reaches here (SetScanParameter refuses it);
    // anything above 3 that is not 4 would name table 0.
    const uint32_t cf = CurrentColorFilter;
    const uint32_t table = cf <= 3 ? cf : 0;
    if (!(ScanOptions & kScanOptionLineArtNotInverted) && m <= 1 && cf != 4) {
        // Line art: the stored table itself is inverted, so a second download
        // of it sends it inverted back.
        std::span<uint8_t> host = HostGammaTable(table);
        for (uint8_t& v : host) v = static_cast<uint8_t>(255 - v);
        return SendToneTable(table, table);
    }
    if ((m == 2 || m == 3) && cf != 4 && !((ScannerCapability & kCapabilityBit4) && cf == 0)) {
        if (CalibrationFlags & kCalibrationThreeChannels) return SendColourTables();
        return SendToneTable(table, table);
    }
    if (cf == 4) {
        for (uint32_t t = 0; t < kGammaChannels; ++t) {
            std::span<uint8_t> host = HostGammaTable(t);
            for (size_t i = 0; i < host.size(); ++i) host[i] = static_cast<uint8_t>(i);
        }
    }
    return SendColourTables();
}

}  // namespace lmaspi
