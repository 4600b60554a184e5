// The driver module's module-wide state and its internal operations, one
// declaration per file that defines it. All state is zero at load and shared
// by every handle; messages arrive one at a time, so nothing is locked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "isis/drvkit.h"
#include "isis/pix.h"
#include "lmaspi32.h"
#include "lmplat/platform.h"
#include "lumedra/isis_errors.h"

// ---- ISIS error numbers of the driver ------------------------------------

// LM_ERR_*: in the public header, for hosts as for the module.
static_assert(sizeof(LumedraError) == sizeof(int32_t), "error numbers travel as 32-bit values");

// ---- string ids ----------------------------------------------------------

enum LumedraString : int32_t {
    IDS_DRIVER_NAME = 128,
    IDS_MODELS = 129,
    IDS_NOTICE = 130,
    IDS_LIBRARY_PATH = 4750,
    IDS_SECTION = 4800,
    IDS_PRODUCT_FIRST = 4850,  // product names a SCSI device must begin with
    IDS_PRODUCT_LAST = 4898,   // the search ends at the first id that loads nothing
    IDS_CANT_CONNECT = 4900,
    IDS_DEFAULT_PAPER = 4970,   // label and settings key
    IDS_PAPER_FIRST = 4971,     // 4971..4978: choices of tag 1537
    IDS_DEFAULT_DEVICE = 4980,  // label and settings key
    IDS_HALFTONE_FIRST = 4990   // 4990..4997: "None", "Pattern 1".."Pattern 7"
};
constexpr int kHalftoneNames = 8;
constexpr int kSetupPaperNames = 8;

// ---- nFunction bits --------------------------------------------------------

enum : uint32_t {
    FN_INVERT = 1u << 0,
    FN_COLOUR = 1u << 1,
    FN_BATCH_CONTINUES = 1u << 2,
    FN_FEEDER_LOADED = 1u << 3
};

// ---- capability bits of ScannerAbilityEx.ScannerCapability read here -------

enum : uint32_t {
    CAP_SCANNER_TONE = 1u << 22,       // the scanner applies brightness and contrast
    CAP_BATCH_KEEPS_TONES = 1u << 24,  // feeder batch: no tone download per sheet
    CAP_BATCH_KEEPS_WINDOW = 1u << 25  // feeder batch: no parameter set-up per sheet
};

// ---- ExtScanParam bits of the page's scan request -----------------------------

enum : uint16_t {
    EXT_RECORD_EXTENDED = 1u << 15,  // the request is the 69-byte SCANPARAMETEREX
    EXT_GIVEN_RESOLUTION = 1u << 12  // XResolution and YResolution are the scan's
};

constexpr uint32_t kTransferBufferSize = 65534;  // 0xFFFE
constexpr size_t kTempSize = 50;
constexpr size_t kFileSize = 144;

// ---- the library binding (lumedra.cpp) -----------------------------------

extern plat_module hInterface;
extern LMASPI32_TerminateDriver_PROC lpfnTerminateDriver;
extern LMASPI32_InitializeDriver_PROC lpfnInitializeDriver;
extern LMASPI32_InitializeScanner_PROC lpfnInitializeScanner;
extern LMASPI32_SetGammaTable_PROC lpfnSetGammaTable;
extern LMASPI32_GetADFStatus_PROC lpfnGetADFStatus;
extern LMASPI32_ResetScanner_PROC lpfnResetScanner;
extern LMASPI32_SetScanParameter_PROC lpfnSetScanParameter;
extern LMASPI32_ReadScan_PROC lpfnReadScan;
extern LMASPI32_StopScan_PROC lpfnStopScan;
extern LMASPI32_StartScan_PROC lpfnStartScan;
extern LMASPI32_GetScannerAbility_PROC lpfnGetScannerAbility;
extern LMASPI32_GetScannerStatus_PROC lpfnGetScannerStatus;
extern LMASPI32_GetScannerStatusEx_PROC lpfnGetScannerStatusEx;
extern LMASPI32_LampOn_PROC lpfnLampOn;
extern LMASPI32_GetScannerAbilityEx_PROC lpfnGetScannerAbilityEx;

// 1 when the library is loaded and every entry point the driver calls is
// bound, 0 otherwise (nothing stays loaded then).
int LoadDrvDll(void* lpDriverIn);
int FreeDrvDll();

// ---- connection and page state ---------------------------------------------

extern plat_hglobal hTransfer;  // the transfer buffer's memory handle
extern uint8_t* lpData;         // kTransferBufferSize bytes while open
extern SCANNERABILITY ScannerAbility;
extern SCANNERABILITYEX ScannerAbilityEx;
extern uint32_t nFunction;
// The page's scan request, in the extended form: the page start gives the
// library the tags' resolutions exactly (ExtScanParam bits 15 and 12) instead
// of letting it derive them from pixel counts over truncated lengths.
extern SCANPARAMETEREX ScanParam;
static_assert(sizeof(SCANPARAMETEREX) == 69, "the library reads 69 bytes of an extended request");
static_assert(offsetof(SCANPARAMETEREX, XResolution) == offsetof(SCANPARAMETER, Reserved),
              "the extension begins where the base record's reserved bytes do");
// ScanParam as the library's entry points take it.
inline SCANPARAMETER* ScanRecord() { return reinterpret_cast<SCANPARAMETER*>(&ScanParam); }
extern uint32_t ImageSize;
extern uint16_t ScanSize;
extern uint16_t BlockData;
extern uint8_t* lpDataPtr;
extern uint32_t BytePerLine;
extern int ScanFromFeeder;  // the current page comes from the feeder

// ---- scan area (main_zones.cpp) -------------------------------------------

struct PaperSize {
    int32_t iMaxWidth;
    int32_t iMaxLength;
    const char* szString;
};
constexpr int kPaperRows = 10;
constexpr int kMaximumRow = 9;  // "Scanner's Maximum"
extern PaperSize PaperSizes[kPaperRows];
extern int32_t iPageSize;            // index into the offered list
extern int OfferedRows[kPaperRows];  // table rows of the offered list
extern int OfferedCount;
// nXPOSITION, nYPOSITION, nIMAGEWIDTH, nIMAGELENGTH: see isis/drvkit.h.

// ---- SCSI device listing (scanscsi.cpp) -------------------------------------

struct ScsiDeviceEntry {
    uint8_t adapter_id;
    uint8_t target_id;
};
constexpr int kMaxDevices = 14;
extern uint8_t DeviceNum;
extern ScsiDeviceEntry SCSIDevice[kMaxDevices];
extern plat_module hASPI;

// ---- scratch text ----------------------------------------------------------

extern char szTemp[kTempSize];
extern char szTemp1[kTempSize];
extern char szFile[kFileSize];

// ---- messages to the host (host_messages.cpp) -------------------------------

// lpCode(hData, ...) of the handle; PIX_ERR_BAD_ARGUMENT without a handle.
int32_t SendHost(void* hDriver, uint16_t message, int32_t lParam1, PixLParam lParam2);
// The driver's string `id` into buf (size bytes, always terminated; empty
// when the host has none). Returns the length.
int32_t LoadDrvString(void* hDriver, int32_t id, char* buf, uint32_t size);
// Choice-block messages.
int32_t DeclareTag(void* hDriver, uint16_t tag, uint16_t tiffType);
int32_t OpenBlock(void* hDriver, int32_t kind, int32_t count, uint16_t tiffType);
int32_t BindBlock(void* hDriver, uint16_t tag, int32_t block, int32_t next);
int32_t EntryNumber(void* hDriver, int32_t block, int32_t index, int32_t value);
int32_t EntryRational(void* hDriver, int32_t block, int32_t index, int32_t num, int32_t denom);
int32_t EntryString(void* hDriver, int32_t block, int32_t index, const char* text);
int32_t ConditionTarget(void* hDriver, int32_t conditionBlock, int32_t targetBlock);
int32_t SetLong(void* hDriver, uint16_t tag, int32_t value);
int32_t SetRational(void* hDriver, uint16_t tag, int32_t num, int32_t denom);
int32_t SetString(void* hDriver, uint16_t tag, const char* text);
int32_t GetLong(void* hDriver, uint16_t tag, int32_t* value);
int32_t GetRational(void* hDriver, uint16_t tag, PIXRATUNION* value);
// The handle's identification word (0 for a null handle).
uint16_t HandleId(void* hDriver);
// A failure status for an ISIS error number with the handle's word.
int32_t ErrorStatus(void* hDriver, int32_t error);

// ---- open, close and dispatch (main.cpp) ----------------------------------

extern "C" int32_t WINAPI PixMain(void* hDriver, uint16_t iMessage, int32_t lParam1,
                                  PixLParam lParam2);
int32_t OpenConnection(void* hDriver);  // 1312
int32_t CloseConnection(void* hDriver, uint16_t message, int32_t lParam1, PixLParam lParam2);

// ---- capability choices (main_choices.cpp, lumedra.cpp) -----------------------

int GetAbilityForUIEx(SCANNERABILITYEX* ability);
int32_t InitChoices(void* hDriver, void* lpDriver, int32_t nChoice);
// The host-set checks; each ends in the default handling and returns its result.
int32_t OnCheckResolution(void* hDriver, int32_t lParam1, PixLParam lParam2);  // 282
int32_t OnSetRational(void* hDriver, int32_t lParam1, PixLParam lParam2);      // 802
int32_t OnSetBrightness(void* hDriver, int32_t lParam1, PixLParam lParam2);    // 801, 1282
int32_t OnSetHalftone(void* hDriver, int32_t lParam1, PixLParam lParam2);      // 800, 1280
// A resolution tag's value in dots per inch, rounded as the driver kit's zone
// handling rounds it: (Num + Denom / 2) / Denom, 300 for a Denom of 0.
int32_t ResolutionValue(const PIXRATUNION& value);

// ---- scan area zones (main_zones.cpp) -------------------------------------

// The paper-size tag and the area tags (end of InitChoices); the next block.
int32_t InitPaperChoices(void* hDriver, void* lpDriver, int32_t nChoice);
int32_t InitZoneChoices(void* hDriver, void* lpDriver, int32_t nChoice, int32_t index);
// Offered list from row 9's size (pure: fills rows, returns the count).
int BuildOfferedList(const PaperSize* table, int* rows);
int32_t OnSetPaperSize(void* hDriver, int32_t lParam1, PixLParam lParam2);     // 800, 1294
int32_t OnSetDefaultPaper(void* hDriver, int32_t lParam1, PixLParam lParam2);  // 800, 1537
int32_t OnGetDefaultPaper(void* hDriver, int32_t lParam1, PixLParam lParam2);  // 786, 1537
int32_t OnZonePaper(void* hDriver, int32_t lParam1, PixLParam lParam2);        // 832

// ---- page acquisition (main_page.cpp) ----------------------------------------

int32_t StartPage(void* hDriver);                                     // 1314
int32_t ReadData(void* hDriver, int32_t lParam1, PixLParam lParam2);  // 1538
int32_t EndPage(void* hDriver, int32_t lParam1, PixLParam lParam2);   // 1331 (ends in default)
int32_t NextPage(void* hDriver, PixLParam lParam2);                   // 1540

// ---- tone curve, errors, dialogs (lumedra.cpp) -----------------------------

void BuildGammaTable(uint8_t* GammaTable, int32_t Brightness, int32_t Contrast, int32_t InvertTag);
// Library status code to ISIS error number (pure).
int32_t MapStatusCode(int32_t code);
int32_t CheckErrorMessage();
// The page start's wait for a busy scanner ("WAITDIALOG", lumedra_dialogs.cpp),
// which sends `parameter` again on its timer: 0 when the scanner took them,
// LM_ERR_WAIT_RETRY when the page start tries once more itself (cancelled, or
// the dialog cannot be shown), or the ISIS error number of another failure.
int32_t ShowWaitDialog(SCANPARAMETER* parameter);
intptr_t TestScannerDlg(void* hDlg, uint32_t message, uintptr_t wParam, intptr_t lParam);

// ---- remembered setup values (settings.cpp) ----------------------------------

// 800 for setup tag lParam1, remembered under the key of string `keyId`: the
// default handling first, then the value is stored only when it accepted it.
// The default handling's result, or a failure status of the store.
int32_t StoreSetting(void* hDriver, int32_t lParam1, const char* value, int32_t keyId);

// ---- SCSI device listing (scanscsi.cpp) --------------------------------------

int32_t OpenASPI(void* hDriver, uint8_t* NumAdapters);
void CloseASPI();
int CheckDeviceName(void* lpDriver, uint8_t target_id, uint8_t adapter_id, char* DisplayString);
int32_t ListScsiDevices(void* hDriver);                                         // 259
int32_t OnGetDefaultDevice(void* hDriver, int32_t lParam1, PixLParam lParam2);  // 786, 1538
int32_t OnSetDefaultDevice(void* hDriver, int32_t lParam1, PixLParam lParam2);  // 800, 1538
