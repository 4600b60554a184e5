// The stack as the backend reaches it, through the client kit: the ASPI
// library of the Windows directory (<system>\wnaspi32.dll, whose SimControl
// entry sets up the simulated bus when it is the stand-in) and the scanner
// access library <windows>\ZIVADOR\SCANDRV\LMASPI32.DLL with the exports
// that have an underscore form. Both stay loaded for the life of the process.
#pragma once

#include <string>

#include "lmclient/aspi_client.h"
#include "lmclient/scanner_library.h"

namespace lumedra_sane {

struct Library : lmclient::ScannerLibrary {
    // Load and bind ASPI and then the scanner access library; false with the
    // reason. Loading again after a success does nothing.
    bool Load(std::string* error);

    // A control line for the simulated bus; false (with the reason) when the
    // ASPI library is not the stand-in or refuses the line.
    bool Control(const std::string& line, std::string* reply) const {
        return aspi.Control(line, reply);
    }

    lmclient::AspiClient aspi;
    bool driver_ready = false;  // InitializeDriver succeeded
};

// The one instance of the process.
Library& Lib();

// The Windows directory the platform layer uses, without a trailing slash.
std::string WindowsDirectory();

}  // namespace lumedra_sane
