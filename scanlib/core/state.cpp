/*
 * Holds the one copy of the state that discovery, the selection dialog and the scanning code
 * share. The variables have no lock of their own and rely on the entry guard of the exports to
 * admit one call at a time.
 */
#include "core/state.h"

#include <cstddef>

namespace lmaspi {

ErrorRecordFields ErrorRecord;
uint16_t AdapterCount;
uint8_t SelectedAdapter;
int32_t SelectedID;
std::array<uint8_t, kTargetIndexes> TargetIDTable = kTargetIDTableAtLoad;
std::array<std::array<uint32_t, kTargetSlots>, kMaxAdapters> DeviceKind;
std::array<uint8_t, kInquiryBytes> InquiryData;
plat_module ModuleHandle;
uint32_t ScannerCapability;
uint8_t LineDistance;
uint32_t DriverFunctionSupport;
uint32_t ExtendedSupport;
uint32_t FeatureFlags;
uint8_t AsicType;
uint8_t LineDistanceCode;
uint16_t DeviceOpticalRes;
uint8_t HalftoneCount;
uint8_t ScannerReady;
uint8_t ButtonOwner = kButtonOwnerAtLoad;
uint8_t ScanInProgress;
COLORMATRIX ActiveColorMatrix;
std::array<int32_t, 9> LoadedColorMatrix;

// The range check comes before the cast: a SelectedID of -1, left by a failed discovery, would
// otherwise become a huge index.
uint32_t SelectedDeviceKind() {
    if (SelectedAdapter >= kMaxAdapters || SelectedID < 0 || SelectedID >= kTargetSlots) return 0;
    return DeviceKind[SelectedAdapter][static_cast<std::size_t>(SelectedID)];
}

}  // namespace lmaspi
