#include "library.h"

#include "lmplat/platform.h"

namespace lumedra_sane {

Library& Lib() {
    // Never destroyed: the libraries stay loaded until the process ends.
    static Library& library = *new Library;
    return library;
}

std::string WindowsDirectory() {
    char buf[1024];
    const uint32_t n = plat_windows_directory(buf, sizeof buf);
    return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string();
}

bool Library::Load(std::string* error) {
    return aspi.Load(error) && ScannerLibrary::Load(error, lmclient::Exports::Paired);
}

}  // namespace lumedra_sane
