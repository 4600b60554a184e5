/*
 * Loads the ASPI library and then the scanner access library, and binds their entry points into
 * the one Library of the process. Load must succeed before the pointers are used; StartScan
 * doubles as the mark of that success. LastStatus and Control check the pointer they need, so they
 * can be called earlier.
 */
#include "library.h"

#include "lmplat/platform.h"

namespace lumedra_sane {

namespace {

constexpr const char* kLibraryPath = "\\ZIVADOR\\SCANDRV\\LMASPI32.DLL";
constexpr const char* kAspiPath = "\\wnaspi32.dll";

std::string Directory(uint32_t (*query)(char*, uint32_t)) {
    char buf[1024];
    const uint32_t n = query(buf, sizeof buf);
    // A length of 0 or one that does not fit the buffer yields an empty string, which Load reports
    // as an unknown directory.
    return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string();
}

}  // namespace

Library& Lib() {
    static Library library;
    return library;
}

std::string WindowsDirectory() { return Directory(plat_windows_directory); }

bool Library::Load(std::string* error) {
    if (Loaded()) return true;
    const std::string windows = WindowsDirectory();
    const std::string system = Directory(plat_system_directory);
    if (windows.empty() || system.empty()) {
        *error = "the Windows directory is not known";
        return false;
    }
    aspi_path = system + kAspiPath;
    // Already bound when an earlier Load failed only at the access library; a retry then goes
    // straight to that step.
    if (!AspiSupport) {
        const plat_module aspi = plat_load_library(aspi_path.c_str());
        if (!aspi) {
            *error = "the ASPI library " + aspi_path + " cannot be loaded";
            return false;
        }
        AspiSupport =
            reinterpret_cast<GetASPI32SupportInfoProc>(plat_get_proc(aspi, "GetASPI32SupportInfo"));
        AspiSend =
            reinterpret_cast<SendASPI32CommandProc>(plat_get_proc(aspi, "SendASPI32Command"));
        // May stay null: an ASPI library without this entry is accepted, and Control reports its
        // absence.
        SimControl = reinterpret_cast<SimControlProc>(plat_get_proc(aspi, "SimControl"));
        if (!AspiSupport || !AspiSend) {
            *error = aspi_path + " is not an ASPI library";
            // A set AspiSupport marks ASPI as bound, so it is cleared to make the next Load try
            // again.
            AspiSupport = nullptr;
            return false;
        }
    }
    library_path = windows + kLibraryPath;
    const plat_module module = plat_load_library(library_path.c_str());
    if (!module) {
        *error = "the scanner access library " + library_path + " cannot be loaded";
        return false;
    }
    // Collects every missing name instead of stopping at the first, so the error lists them all,
    // separated by commas.
    std::string missing;
#define LUMEDRA_SANE_BIND(ret, name, params, args)                                 \
    name = reinterpret_cast<LMASPI32_##name##_PROC>(plat_get_proc(module, #name)); \
    if (!name) missing += (missing.empty() ? "" : ", ") + std::string(#name);
    LMASPI32_EXPORTS_PAIRED(LUMEDRA_SANE_BIND)
#undef LUMEDRA_SANE_BIND
    if (!missing.empty()) {
        *error = "the scanner access library " + library_path + " lacks " + missing;
        // Loaded() tests only this pointer, so it must be null even if StartScan itself was found.
        StartScan = nullptr;
        return false;
    }
    return true;
}

int32_t Library::LastStatus() const {
    if (!GetScannerStatusEx) return 0;
    uint8_t address = 0, port = 0, mode = 0;
    int32_t code = 0;
    GetScannerStatusEx(&address, &port, &mode, &code);
    return code;
}

bool Library::Control(const std::string& line, std::string* reply) const {
    if (!SimControl) {
        *reply = "the ASPI library " + aspi_path + " has no simulated bus";
        return false;
    }
    char buf[4096] = {};
    const int ok = SimControl(line.c_str(), buf, sizeof buf);
    *reply = buf;
    return ok == 1;
}

}  // namespace lumedra_sane
