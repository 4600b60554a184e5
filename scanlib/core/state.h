// The module-wide state of the scanner access library: one set per process,
// shared by every export. All of it is zero when the library is loaded,
// except TargetIDTable and ButtonOwner.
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

// The rest of the scanner description, computed with ScannerCapability by the
// ability queries (GetScannerAbility, GetScannerAbilityEx) from a fresh
// INQUIRY; each keeps its value until the next query.
extern uint32_t DriverFunctionSupport;  // returned in the extended ability record
extern uint32_t ExtendedSupport;        // bit 0: colours are corrected with a matrix on the host
extern uint32_t FeatureFlags;           // kFeature* below; not returned
extern uint8_t AsicType;                // the scanner's ASIC generation; 3 is treated apart
extern uint8_t LineDistanceCode;        // written only for scanners with the extended block
extern uint16_t DeviceOpticalRes;       // optical resolution as the scanner reports it, dpi
extern uint8_t HalftoneCount;           // halftone choices last reported

// ScannerCapability bits that other parts of the library read.
inline constexpr uint32_t kCapabilityTransparencyLight = 1u << 2;  // FlatbedTransLightSwitch acts
inline constexpr uint32_t kCapabilityBit4 = 1u << 4;
inline constexpr uint32_t kCapabilityEndlessFeeder = 1u << 10;  // feeder length 0xFFFF
inline constexpr uint32_t kCapabilityMatrixDownload = 1u << 12;
inline constexpr uint32_t kCapabilityOptionByte = 1u << 13;
inline constexpr uint32_t kCapabilityPowerSave = 1u << 14;
inline constexpr uint32_t kCapabilityBit16 = 1u << 16;
inline constexpr uint32_t kCapabilityBit20 = 1u << 20;
inline constexpr uint32_t kCapabilityToneControl = 1u << 22;  // brightness, contrast on the scanner
inline constexpr uint32_t kCapabilityBit24 = 1u << 24;
inline constexpr uint32_t kCapabilityBit25 = 1u << 25;
inline constexpr uint32_t kCapabilityLampControl = 1u << 28;

// FeatureFlags bits.
inline constexpr uint32_t kFeatureToneDownload = 1u << 0;  // tone tables go to the scanner
inline constexpr uint32_t kFeatureLightCycle = 1u << 1;    // scan start/stop after a light switch
inline constexpr uint32_t kFeatureCalibrationStatus = 1u << 3;
inline constexpr uint32_t kFeatureCalibrationInfo = 1u << 7;
inline constexpr uint32_t kFeatureFeederStatus = 1u << 8;     // GetADFStatus asks the scanner
inline constexpr uint32_t kFeatureColorMatrixFile = 1u << 9;  // the colour matrix file is read
inline constexpr uint32_t kFeatureLineAlignment = 1u << 25;   // colour lines are realigned

// Distance in lines between the first and third colour channel while colour
// line alignment is active, else 0; it is the size of the line ring. Written
// by the scan parameters.
extern uint8_t LineDistance;

// Device services. ScannerReady: the button and flash exports have run
// InitializeDriver and InitializeScanner once (never cleared). ButtonOwner:
// 1 at load, switched between 1 and 2 whenever a press is found on a scanner
// other than the selected one.
extern uint8_t ScannerReady;
inline constexpr uint8_t kButtonOwnerAtLoad = 1;
extern uint8_t ButtonOwner;
// 1 while a scan runs (set and cleared by the scanning code).
extern uint8_t ScanInProgress;
// The colour matrix the host applies while its Flag is not 0, and the nine
// coefficients last loaded from the colour matrix file.
extern COLORMATRIX ActiveColorMatrix;
extern std::array<int32_t, 9> LoadedColorMatrix;

// DeviceKind of the selected scanner; 0 when the selection is out of range.
uint32_t SelectedDeviceKind();

// Test support: return the whole module to its load-time state (frees the
// buffers and the line ring, unloads ASPI, closes the event, zeroes every
// global). White-box tests call it before each case.
void ResetModuleStateForTest();

}  // namespace lmaspi
