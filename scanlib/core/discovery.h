// Scanner discovery and initialisation: InitializeScanner probes target
// indexes 1 to 6 of every ASPI host adapter, records what it finds in
// DeviceKind, DeviceName and AdapterName, selects the scanner (the last one
// found, unless lmdrv32.ini names another scanner position) and puts the tone
// tables and command templates into their starting state. ResetScanner fills
// a scan parameter record with its defaults.
#pragma once

#include <cstdint>
#include <span>

namespace lmaspi {

// The selection file, in the Windows directory.
inline constexpr const char* kSelectionFile = "\\lmdrv32.ini";
inline constexpr const char* kSelectionSection = "SCSI";
inline constexpr const char* kSelectAdapterKey = "SelectAdapter";
inline constexpr const char* kSelectIdKey = "SelectID";
inline constexpr uint32_t kFirstProbedIndex = 1;  // target index 0 is never probed
inline constexpr uint32_t kLastProbedIndex = 6;

// SC_HA_INQUIRY for one adapter: its 16-byte identifier into AdapterName (the
// rest of the entry 0), or "None" when the inquiry does not end with SS_COMP.
// 1 on SS_COMP, else 0.
int32_t InquireAdapter(uint8_t adapter);

// The starting state of the tone tables: each host table maps i to i, each
// device table holds i / 8 at entries 0..2047 and 255 above.
void InitGammaTables();

// Pure: DeviceKind flags of a scanner from its INQUIRY data (at least 51 bytes).
uint32_t DeviceKindOf(std::span<const uint8_t> inquiry);

// The position named by the two values read from lmdrv32.ini (the low
// 16 bits of each as a signed number) when it lies on an adapter in use, at a
// target index 0..6, and holds a scanner (by AdapterCount and DeviceKind);
// false otherwise.
struct ScannerPosition {
    uint8_t adapter;
    int32_t index;
};
bool ConfiguredPosition(uint32_t adapterValue, uint32_t indexValue, ScannerPosition& out);

}  // namespace lmaspi
