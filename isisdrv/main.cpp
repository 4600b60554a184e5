// The driver's entry and its one scanner connection: PixMain routes each
// message to its handler, 1312 opens the connection (library, scanner,
// abilities, lamp, choices, transfer buffer), 1328 closes it. Also the
// definitions of the module-wide state (the SCSI device list lives with the
// device listing).
//
// Decisions:
// - An open whose transfer buffer cannot be allocated fails with the error
//   of a library allocation failure (-4500) rather than leave the buffer
//   empty for the page cycle to trip over; everything before it stays done,
//   as with every failed open step.
// - A second open without a close first releases the library as a close
//   would (TerminateDriver, unload), then loads and binds it again: the
//   library is never held twice, and the transfer buffer is kept.
// - Row 9 of the paper table ("Scanner's Maximum") goes back to 2552 x 4200
//   at every open before the scanner's size is taken, so a scanner without
//   a known scan method gets that size even after another scanner was open
//   in the same process.
#include <cstring>

#include "lumedra.h"

// ---- the library binding ------------------------------------------------------

plat_module hInterface = nullptr;
LMASPI32_TerminateDriver_PROC lpfnTerminateDriver = nullptr;
LMASPI32_InitializeDriver_PROC lpfnInitializeDriver = nullptr;
LMASPI32_InitializeScanner_PROC lpfnInitializeScanner = nullptr;
LMASPI32_SetGammaTable_PROC lpfnSetGammaTable = nullptr;
LMASPI32_GetADFStatus_PROC lpfnGetADFStatus = nullptr;
LMASPI32_ResetScanner_PROC lpfnResetScanner = nullptr;
LMASPI32_SetScanParameter_PROC lpfnSetScanParameter = nullptr;
LMASPI32_ReadScan_PROC lpfnReadScan = nullptr;
LMASPI32_StopScan_PROC lpfnStopScan = nullptr;
LMASPI32_StartScan_PROC lpfnStartScan = nullptr;
LMASPI32_GetScannerAbility_PROC lpfnGetScannerAbility = nullptr;
LMASPI32_GetScannerStatus_PROC lpfnGetScannerStatus = nullptr;
LMASPI32_GetScannerStatusEx_PROC lpfnGetScannerStatusEx = nullptr;
LMASPI32_LampOn_PROC lpfnLampOn = nullptr;
LMASPI32_GetScannerAbilityEx_PROC lpfnGetScannerAbilityEx = nullptr;

// ---- connection and page state -------------------------------------------------

plat_hglobal hTransfer = nullptr;
uint8_t* lpData = nullptr;
SCANNERABILITY ScannerAbility{};
SCANNERABILITYEX ScannerAbilityEx{};
uint32_t nFunction = 0;
SCANPARAMETEREX ScanParam{};
uint32_t ImageSize = 0;
uint16_t ScanSize = 0;
uint16_t BlockData = 0;
uint8_t* lpDataPtr = nullptr;
uint32_t BytePerLine = 0;
int ScanFromFeeder = 0;

// ---- scan area --------------------------------------------------------------------

constexpr int32_t kMaximumWidth = 2552;
constexpr int32_t kMaximumLength = 4200;

PaperSize PaperSizes[kPaperRows] = {
    {2552, 3300, "Letter - 8.5 x 11 in"}, {2552, 4200, "Legal - 8.5 x 14 in"},
    {3508, 4960, "A3 - 297 x 420 mm"},    {2480, 3508, "A4 - 210 x 297 mm"},
    {1748, 2480, "A5 - 148 x 210 mm"},    {2150, 3035, "B5 - 182 x 257 mm"},
    {1200, 750, "Card - 4 x 2.5 in"},     {1200, 1800, "Photo - 4 x 6 in"},
    {900, 1500, "Photo - 3 x 5 in"},      {kMaximumWidth, kMaximumLength, "Scanner's Maximum"}};
int32_t iPageSize = 0;
int OfferedRows[kPaperRows] = {};
int OfferedCount = 0;
extern "C" {
int32_t nXPOSITION = 0, nYPOSITION = 0, nIMAGEWIDTH = 0, nIMAGELENGTH = 0;
}

// ---- scratch text ------------------------------------------------------------------

char szTemp[kTempSize] = {};
char szTemp1[kTempSize] = {};
char szFile[kFileSize] = {};

// ---- open and close -----------------------------------------------------------------

namespace {

constexpr int32_t kFirstScanBlock = 4;  // blocks 1..3 belong to the setup tags

bool PortTypeIs(const char* name) {
    const size_t n = std::strlen(name);
    const char* port = ScannerAbilityEx.PortType;
    return std::strncmp(port, name, n) == 0 &&
           (n == sizeof ScannerAbilityEx.PortType || port[n] == '\0');
}

bool PortTypeBeginsWith(const char* prefix) {
    return std::strncmp(ScannerAbilityEx.PortType, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

int32_t OpenConnection(void* hDriver) {
    if (hInterface) FreeDrvDll();
    if (!LoadDrvDll(hDriver)) return ErrorStatus(hDriver, LM_ERR_LIBRARY);
    if (!lpfnInitializeDriver()) return ErrorStatus(hDriver, LM_ERR_DRIVER_INIT);
    if (!lpfnInitializeScanner()) return ErrorStatus(hDriver, LM_ERR_NO_SCANNER);
    if (!GetAbilityForUIEx(&ScannerAbilityEx)) return ErrorStatus(hDriver, LM_ERR_ABILITY);
    if (DeviceNum == 0 && PortTypeBeginsWith("SCSI")) {
        return ErrorStatus(hDriver, LM_ERR_NO_SCANNER);
    }
    if (!PortTypeIs("SCSI") && !PortTypeIs("IF01")) lpfnLampOn();

    PaperSizes[kMaximumRow].iMaxWidth = kMaximumWidth;
    PaperSizes[kMaximumRow].iMaxLength = kMaximumLength;
    InitChoices(hDriver, hDriver, kFirstScanBlock);

    if (!lpData) {
        hTransfer = plat_global_alloc(PLAT_GMEM_FIXED, kTransferBufferSize);
        lpData = hTransfer ? static_cast<uint8_t*>(plat_global_lock(hTransfer)) : nullptr;
        if (!lpData) {
            if (hTransfer) plat_global_free(hTransfer);
            hTransfer = nullptr;
            return ErrorStatus(hDriver, MapStatusCode(ERR_NO_MEMORY));
        }
    }
    return 0;
}

int32_t CloseConnection(void* hDriver, uint16_t message, int32_t lParam1, PixLParam lParam2) {
    if (lpData) {
        plat_global_unlock(hTransfer);
        plat_global_free(hTransfer);
        hTransfer = nullptr;
        lpData = nullptr;
        lpDataPtr = nullptr;
    }
    FreeDrvDll();
    return PixZoneDefaultMessage(hDriver, message, lParam1, lParam2);
}

// ---- the entry ----------------------------------------------------------------------

#if defined(_WIN32)
#define LUMEDRA_EXPORT
#else
#define LUMEDRA_EXPORT __attribute__((visibility("default")))
#endif

extern "C" LUMEDRA_EXPORT int32_t WINAPI PixMain(void* hDriver, uint16_t iMessage, int32_t lParam1,
                                                 PixLParam lParam2) {
    if (!hDriver) return PixZoneDefaultMessage(hDriver, iMessage, lParam1, lParam2);
    switch (iMessage) {
        case PIX_MSG_LIST_SETUP:
            return ListScsiDevices(hDriver);
        case PIX_MSG_CHECK_RES:
            return OnCheckResolution(hDriver, lParam1, lParam2);
        case PIX_MSG_GET_SETUP:
            if (lParam1 == PIX_TAG_DEFAULT_PAPER)
                return OnGetDefaultPaper(hDriver, lParam1, lParam2);
            if (lParam1 == PIX_TAG_DEFAULT_DEVICE) {
                return OnGetDefaultDevice(hDriver, lParam1, lParam2);
            }
            break;
        case PIX_MSG_SET_STRING:
            switch (lParam1) {
                case PIX_TAG_HALFTONE:
                    return OnSetHalftone(hDriver, lParam1, lParam2);
                case PIX_TAG_PAPER_SIZE:
                    return OnSetPaperSize(hDriver, lParam1, lParam2);
                case PIX_TAG_DEFAULT_PAPER:
                    return OnSetDefaultPaper(hDriver, lParam1, lParam2);
                case PIX_TAG_DEFAULT_DEVICE:
                    return OnSetDefaultDevice(hDriver, lParam1, lParam2);
                default:
                    break;
            }
            break;
        case PIX_MSG_SET_LONG:
            if (lParam1 == PIX_TAG_BRIGHTNESS) return OnSetBrightness(hDriver, lParam1, lParam2);
            break;
        case PIX_MSG_SET_RATIONAL:
            return OnSetRational(hDriver, lParam1, lParam2);
        case PIX_MSG_ZONE_PAPER:
            return OnZonePaper(hDriver, lParam1, lParam2);
        case PIX_MSG_OPEN:
            return OpenConnection(hDriver);
        case PIX_MSG_START_PAGE:
            return StartPage(hDriver);
        case PIX_MSG_CLOSE:
            return CloseConnection(hDriver, iMessage, lParam1, lParam2);
        case PIX_MSG_END_PAGE:
            return EndPage(hDriver, lParam1, lParam2);
        case PIX_MSG_READ_DATA:
            return ReadData(hDriver, lParam1, lParam2);
        case PIX_MSG_NEXT_PAGE:
            return NextPage(hDriver, lParam2);
        default:
            break;
    }
    return PixZoneDefaultMessage(hDriver, iMessage, lParam1, lParam2);
}
