// The library's fixed buffers: allocated by InitializeDriver from fixed,
// zero-filled global memory, kept for the life of the process, freed when the
// library is unloaded. An empty span means "not allocated".
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace lmaspi {

extern std::span<uint8_t> ImageBufferA;       // image and calibration data read from the scanner
extern std::span<uint8_t> ImageBufferB;       // image data read from the scanner
extern std::span<uint8_t> CommandBuffer;      // data of INQUIRY, SET WINDOW, SCAN, feeder status
extern std::span<uint8_t> WorkBufferA;        // resolution conversion table
extern std::span<uint8_t> WorkBufferB;        // second resolution conversion table
extern std::span<uint8_t> DeviceGammaTables;  // 4 tone tables of 4096 bytes, as sent to the scanner
extern std::span<uint8_t> HostGammaTables;    // 4 tone tables of 256 bytes
extern std::span<uint8_t> DeviceName;         // 4 x 8 device descriptions of 40 bytes
extern std::span<uint8_t> AdapterName;        // 4 adapter identifiers of 20 bytes

inline constexpr uint32_t kGammaChannels = 4;
inline constexpr uint32_t kDeviceGammaEntries = 4096;
inline constexpr uint32_t kHostGammaEntries = 256;
inline constexpr uint32_t kDeviceNameBytes = 40;
inline constexpr uint32_t kAdapterNameBytes = 20;

struct FixedBufferSlot {
    std::span<uint8_t>* buffer;
    uint32_t bytes;
};

// The buffers in the order AllocateBuffers allocates them.
inline const std::array<FixedBufferSlot, 9> kFixedBuffers{{
    {&ImageBufferA, 69632},
    {&ImageBufferB, 69632},
    {&CommandBuffer, 768},
    {&WorkBufferA, 65536},
    {&WorkBufferB, 65536},
    {&DeviceGammaTables, kGammaChannels* kDeviceGammaEntries},
    {&HostGammaTables, kGammaChannels* kHostGammaEntries},
    {&DeviceName, 4 * 8 * kDeviceNameBytes},
    {&AdapterName, 4 * kAdapterNameBytes},
}};

// Allocate and lock every buffer not yet present, in table order; a buffer
// already present stays untouched. On any failure all are freed; returns 0.
int32_t AllocateBuffers();
// Unlock and free every allocated buffer and forget it.
void FreeBuffers();
// All fixed buffers are present.
bool BuffersPresent();

// Views into the tables (empty when the buffers are not allocated or the
// indexes are out of range).
std::span<uint8_t> DeviceGammaTable(uint32_t channel);
std::span<uint8_t> HostGammaTable(uint32_t channel);
std::span<uint8_t> DeviceNameAt(uint32_t adapter, uint32_t targetIndex);
std::span<uint8_t> AdapterNameAt(uint32_t adapter);

}  // namespace lmaspi
