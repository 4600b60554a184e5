// The module-wide state of the scanner access library: one set per process,
// shared by every export. All of it is zero when the library is loaded,
// except TargetIDTable.
#pragma once

#include <array>
#include <cstdint>

#include "lmaspi32.h"  // the ERR_ codes
#include "lmplat/platform.h"

namespace lmaspi {

// The reason of the last failure: a library reason in ErrorCode, a device
// reason (from the last CHECK CONDITION) in the three sense fields.
struct ErrorRecordFields {
    int32_t ErrorCode;
    uint8_t SenseKey;
    uint8_t SenseASC;
    uint8_t SenseASCQ;
};
extern ErrorRecordFields ErrorRecord;

// Flags of DeviceKind[adapter][target index]; 0 means no scanner there.
enum DeviceKindFlag : uint32_t {
    DK_SCANNER = 1u << 0,   // a scanner answered INQUIRY at this position
    DK_EXTENDED = 1u << 1,  // its INQUIRY data carries the extended ability block
    DK_BUTTONS = 1u << 2,   // it has push buttons
};

inline constexpr int kMaxAdapters = 4;
inline constexpr int kTargetSlots = 8;    // DeviceKind positions per adapter
inline constexpr int kTargetIndexes = 7;  // target indexes 0..6 that can be addressed
inline constexpr int kInquiryBytes = 96;  // INQUIRY data kept in InquiryData

// Scanner selection and discovery results.
extern uint16_t AdapterCount;  // ASPI host adapters in use, at most kMaxAdapters
extern uint8_t SelectedAdapter;
extern int32_t SelectedID;  // target index of the selected scanner; -1 after a failed discovery
// Target index -> SCSI target ID given to ASPI (index and ID are the same).
inline constexpr std::array<uint8_t, kTargetIndexes> kTargetIDTableAtLoad{0, 1, 2, 3, 4, 5, 6};
extern std::array<uint8_t, kTargetIndexes> TargetIDTable;
extern std::array<std::array<uint32_t, kTargetSlots>, kMaxAdapters> DeviceKind;
extern std::array<uint8_t, kInquiryBytes> InquiryData;  // last INQUIRY data of a scanner

// The library's own module (dialogs are loaded from it).
extern plat_module ModuleHandle;

// The scanner description the ability queries compute; the window length of
// SET WINDOW depends on bit 1.
extern uint32_t ScannerCapability;
inline constexpr uint32_t kCapabilityExposureFields = 1u << 1;  // 58-byte window descriptor

// Distance in lines between the first and third colour channel while colour
// line alignment is active, else 0; it is the size of the line ring. Written
// by the scan parameters.
extern uint8_t LineDistance;

// DeviceKind of the selected scanner; 0 when the selection is out of range.
uint32_t SelectedDeviceKind();

// Test support: return the whole module to its load-time state (frees the
// buffers and the line ring, unloads ASPI, closes the event, zeroes every
// global). White-box tests call it before each case.
void ResetModuleStateForTest();

}  // namespace lmaspi
