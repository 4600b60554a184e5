// The scanner access library binding (LoadDrvDll, FreeDrvDll), the abilities
// the choices are built from (GetAbilityForUIEx), the tone curve
// (BuildGammaTable) and the library status codes as ISIS error numbers
// (MapStatusCode, CheckErrorMessage).
//
// Decisions:
// - A library that lacks one of the entry points the driver calls is refused
//   at open (-4428, unloaded again) rather than called through a null
//   address later. Two may be missing: GetScannerStatusEx (the status then
//   comes from GetScannerStatus's byte) and ResetScanner (never called).
// - A library path that does not fit into szFile (144 bytes), or a Windows
//   directory that cannot be read, fails the load; nothing is cut.
// - GetAbilityForUIEx returns 0 when the library cannot report the abilities
//   (GetScannerAbility or GetScannerAbilityEx fails): the open fails then.
// - BuildGammaTable takes brightness and contrast outside 0..255 as the
//   nearest end of that range.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "lumedra.h"

namespace {

template <typename Proc>
Proc Bind(const char* name) {
    return reinterpret_cast<Proc>(plat_get_proc(hInterface, name));
}

void ClearBinding() {
    lpfnTerminateDriver = nullptr;
    lpfnInitializeDriver = nullptr;
    lpfnInitializeScanner = nullptr;
    lpfnSetGammaTable = nullptr;
    lpfnGetADFStatus = nullptr;
    lpfnResetScanner = nullptr;
    lpfnSetScanParameter = nullptr;
    lpfnReadScan = nullptr;
    lpfnStopScan = nullptr;
    lpfnStartScan = nullptr;
    lpfnGetScannerAbility = nullptr;
    lpfnGetScannerStatus = nullptr;
    lpfnGetScannerStatusEx = nullptr;
    lpfnLampOn = nullptr;
    lpfnGetScannerAbilityEx = nullptr;
}

template <typename... Procs>
bool AllBound(Procs... procs) {
    return ((procs != nullptr) && ...);
}

}  // namespace

int LoadDrvDll(void* lpDriverIn) {
    const uint32_t length = plat_windows_directory(szFile, sizeof szFile);
    if (length == 0 || length >= sizeof szFile) {
        szFile[0] = '\0';
        return 0;
    }
    // The string is loaded in full first, so that a path too long for szFile
    // is seen as such rather than cut into another path.
    char name[2 * kFileSize];
    const int32_t nameLength = LoadDrvString(lpDriverIn, IDS_LIBRARY_PATH, name, sizeof name);
    if (nameLength <= 0 || static_cast<size_t>(nameLength) >= sizeof name - 1 ||
        length + static_cast<size_t>(nameLength) >= sizeof szFile) {
        return 0;
    }
    std::memcpy(szFile + length, name, static_cast<size_t>(nameLength) + 1);

    hInterface = plat_load_library(szFile);
    if (!hInterface) return 0;

    lpfnTerminateDriver = Bind<LMASPI32_TerminateDriver_PROC>("TerminateDriver");
    lpfnInitializeDriver = Bind<LMASPI32_InitializeDriver_PROC>("InitializeDriver");
    lpfnInitializeScanner = Bind<LMASPI32_InitializeScanner_PROC>("InitializeScanner");
    lpfnSetGammaTable = Bind<LMASPI32_SetGammaTable_PROC>("SetGammaTable");
    lpfnGetADFStatus = Bind<LMASPI32_GetADFStatus_PROC>("GetADFStatus");
    lpfnResetScanner = Bind<LMASPI32_ResetScanner_PROC>("ResetScanner");
    lpfnSetScanParameter = Bind<LMASPI32_SetScanParameter_PROC>("SetScanParameter");
    lpfnReadScan = Bind<LMASPI32_ReadScan_PROC>("ReadScan");
    lpfnStopScan = Bind<LMASPI32_StopScan_PROC>("StopScan");
    lpfnStartScan = Bind<LMASPI32_StartScan_PROC>("StartScan");
    lpfnGetScannerAbility = Bind<LMASPI32_GetScannerAbility_PROC>("GetScannerAbility");
    lpfnGetScannerStatus = Bind<LMASPI32_GetScannerStatus_PROC>("GetScannerStatus");
    lpfnGetScannerStatusEx = Bind<LMASPI32_GetScannerStatusEx_PROC>("GetScannerStatusEx");
    lpfnLampOn = Bind<LMASPI32_LampOn_PROC>("LampOn");
    lpfnGetScannerAbilityEx = Bind<LMASPI32_GetScannerAbilityEx_PROC>("GetScannerAbilityEx");

    const bool complete = AllBound(lpfnTerminateDriver, lpfnInitializeDriver, lpfnInitializeScanner,
                                   lpfnSetGammaTable, lpfnGetADFStatus, lpfnSetScanParameter,
                                   lpfnReadScan, lpfnStopScan, lpfnStartScan, lpfnGetScannerAbility,
                                   lpfnGetScannerStatus, lpfnLampOn, lpfnGetScannerAbilityEx);
    if (!complete) {
        plat_free_library(hInterface);
        hInterface = nullptr;
        ClearBinding();
        return 0;
    }
    return 1;
}

int FreeDrvDll() {
    if (hInterface) {
        if (lpfnTerminateDriver) lpfnTerminateDriver();
        plat_free_library(hInterface);
        hInterface = nullptr;
    }
    ClearBinding();
    return 1;
}

int GetAbilityForUIEx(SCANNERABILITYEX* ability) {
    if (!ability || !lpfnGetScannerAbility) return 0;
    if (!lpfnGetScannerAbility(&ScannerAbility)) return 0;
    if (ScannerAbility.HasExtendAbility != 0) {
        if (!lpfnGetScannerAbilityEx || !lpfnGetScannerAbilityEx(ability)) return 0;
    } else {
        std::memcpy(ability->Model, ScannerAbility.Model, sizeof ScannerAbility.Model);
        std::memcpy(ability->FirmwareVersion, ScannerAbility.FirmwareVersion,
                    sizeof ScannerAbility.FirmwareVersion);
        std::memcpy(ability->PortType, "None", 4);
        std::memcpy(ability->PortAddress, "None", 4);
        ability->ScannerCapability = 0;
        ability->DriverFunctionSupport = 0;
        ability->FlatbedMaxWidth = ScannerAbility.FlatbedMaxWidth;
        ability->FlatbedMaxLength = ScannerAbility.FlatbedMaxLength;
        ability->ADFMaxWidth = ScannerAbility.ADFMaxWidth;
        ability->ADFMaxLength = ScannerAbility.ADFMaxLength;
        ability->OpticalRes = ScannerAbility.OpticalRes;
        ability->MaxGrayXRes = ScannerAbility.MaxXRes;
        ability->MaxColorXRes = ScannerAbility.MaxXRes;
        ability->MaxGrayYRes = ScannerAbility.MaxYRes;
        ability->MaxColorYRes = ScannerAbility.MaxYRes;
        ability->ImageType = ScannerAbility.ImageType;
        ability->ScanMethod = ScannerAbility.ScanMethod;
        ability->HalftoneNum = ScannerAbility.HalftoneNum;
    }
    ability->FlatbedMaxWidth = 2552;
    ability->ADFMaxWidth = 2552;
    return 1;
}

void BuildGammaTable(uint8_t* GammaTable, int32_t Brightness, int32_t Contrast, int32_t InvertTag) {
    if (!GammaTable) return;
    Brightness = std::clamp<int32_t>(Brightness, 0, 255);
    Contrast = std::clamp<int32_t>(Contrast, 0, 255);
    int32_t table[256];
    for (int32_t i = 0; i < 256; ++i) table[i] = i;

    const int32_t d = InvertTag ? 128 - Brightness : Brightness - 128;
    const int32_t k = Contrast - 128;
    if (k >= 0) {
        const int32_t s = k;
        for (int32_t i = 0; i < 256; ++i) {
            if (i < s) {
                table[i] = 0;
            } else if (i < 255 - s) {
                table[i] = (i - s) * 255 / (255 - 2 * s);
            } else {
                table[i] = 255;
            }
        }
    } else {
        int32_t work[256];
        for (int32_t i = 0; i < 256; ++i) work[i] = (2 * k + 255) * i / 255 - k;
        for (int32_t& e : table) e = work[e];
    }
    if (d != 0) {
        for (int32_t& e : table) e = std::clamp<int32_t>(e + d, 0, 255);
    }
    if (InvertTag) std::reverse(std::begin(table), std::end(table));
    for (int32_t i = 0; i < 256; ++i) GammaTable[i] = static_cast<uint8_t>(table[i]);
}

int32_t MapStatusCode(int32_t code) {
    switch (code) {
        case 1:
        case 3:
            return LM_ERR_STATUS_1_3;
        case 103:
            return LM_ERR_FEEDER_STATUS;
        case 104:
            return LM_ERR_FEEDER_COVER;
        case 108:
            return LM_ERR_FEEDER_FAULT;
        case 124:
        case 125:
            return LM_ERR_NO_ASPI;
        case ERR_NO_MEMORY:
            return LM_ERR_NO_MEMORY;
        case ERR_NO_ASPI:
        case ERR_NO_SCANNER:
        case ERR_ASPI_INIT:
            return LM_ERR_SCANNER_NOT_FOUND;
        case 131:
            return LM_ERR_STATUS_131;
        case 132:
            return LM_ERR_STATUS_132;
        case 164:
            return LM_ERR_WAIT_RETRY;
        default:
            return LM_ERR_NO_SCANNER;
    }
}

int32_t CheckErrorMessage() {
    uint8_t address = 0, portType = 0, scanMode = 0;
    int32_t code = 0;
    if (lpfnGetScannerStatusEx) {
        lpfnGetScannerStatusEx(&address, &portType, &scanMode, &code);
    } else if (lpfnGetScannerStatus) {
        uint8_t byte = 0;
        lpfnGetScannerStatus(&address, &portType, &scanMode, &byte);
        code = byte;
    }
    nFunction = 0;
    return MapStatusCode(code);
}
