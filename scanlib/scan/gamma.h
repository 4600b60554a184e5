// Tone tables: the client's 256-entry curves (HostGammaTables), their
// expanded 4096-byte forms (DeviceGammaTables) and the tone-table step that
// sends them to scanners that take tone tables.
#pragma once

#include <cstdint>
#include <span>

namespace lmaspi {

inline constexpr uint32_t kToneTableTimeout = 40000;

// Expanded forms of a 256-entry host table into 4096 bytes (pure).
// Linear interpolation with s steps per entry: output s x i + k is
// (a x (s - k) + b x k) / s with a = h[i], b = h[i + 1] (h[255] at the end).
// 8-bit form: AsicType 3: 4096 entries (s = 16); others: 2048 entries (s = 8)
// followed by 2048 copies of entry 2047.
void ExpandTone8(std::span<const uint8_t, 256> host, std::span<uint8_t, 4096> out, bool asic3);
// 16-bit form, words low byte first: AsicType 3: 2048 12-bit values shifted
// left by 4 (s = 8); others: 1024 10-bit values shifted left by 6 (s = 4)
// followed by 1024 copies of word 1023.
void ExpandTone16(std::span<const uint8_t, 256> host, std::span<uint8_t, 4096> out, bool asic3);
// Matrix form (kept on the host for the colour matrix): 4096 entries, s = 16.
void ExpandToneMatrix(std::span<const uint8_t, 256> host, std::span<uint8_t, 4096> out);

// The tone-table step of StartScan: when FeatureFlags bit 0 and GammaPending
// are set, send the tables the current scan mode needs (or rebuild the matrix
// forms while the host colour matrix is on) and clear GammaPending. 1 when
// every table of the step succeeded (or there was nothing to do), else 0.
int32_t RunToneTableStep();

// Matrix forms of colour tables 1 to 3 for a scanner that takes no tone
// tables: there the tone-table step never runs, and the host colour matrix
// would otherwise map through tables that hold no matrix form.
void BuildHostMatrixTables();

}  // namespace lmaspi
