// The stack as the backend reaches it: the ASPI library of the Windows
// directory (<system>\wnaspi32.dll, whose SimControl entry sets up the
// simulated bus when it is the stand-in) and the scanner access library
// <windows>\ZIVADOR\SCANDRV\LMASPI32.DLL, both loaded through the platform
// layer and bound by name, as every client of the library does. Both stay
// loaded for the life of the process.
#pragma once

#include <string>

#include "aspi/simcontrol.h"
#include "aspi/wnaspi32.h"
#include "lmaspi32.h"

namespace lumedra_sane {

struct Library {
    // Load and bind ASPI and then the scanner access library; false with the
    // reason. Loading again after a success does nothing.
    bool Load(std::string* error);
    bool Loaded() const { return StartScan != nullptr; }

    // The library's status code of the last failure (GetScannerStatusEx).
    int32_t LastStatus() const;

    // A control line for the simulated bus; false (with the reason) when the
    // ASPI library is not the stand-in or refuses the line.
    bool Control(const std::string& line, std::string* reply) const;

#define LUMEDRA_SANE_POINTER(ret, name, params, args) LMASPI32_##name##_PROC name = nullptr;
    LMASPI32_EXPORTS_PAIRED(LUMEDRA_SANE_POINTER)
#undef LUMEDRA_SANE_POINTER

    GetASPI32SupportInfoProc AspiSupport = nullptr;
    SendASPI32CommandProc AspiSend = nullptr;
    SimControlProc SimControl = nullptr;

    std::string library_path, aspi_path;
    bool driver_ready = false;  // InitializeDriver succeeded
};

// The one instance of the process.
Library& Lib();

// The Windows directory the platform layer uses, without a trailing slash.
std::string WindowsDirectory();

}  // namespace lumedra_sane
