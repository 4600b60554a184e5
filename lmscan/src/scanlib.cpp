/*
 * Loads the scanner access library from below the Windows directory and fills one function pointer
 * per export, then turns the library's status codes into sentences. Load has to succeed before the
 * pointers are called; LastErrorText builds on LastError, which copes with an unbound library.
 */
#include "scanlib.h"

#include "lmplat/platform.h"

namespace lmscan {

namespace {

// The library's place below the Windows directory, where its clients find it.
constexpr const char* kLibraryPath = "\\ZIVADOR\\SCANDRV\\LMASPI32.DLL";

}  // namespace

ScannerLibrary::~ScannerLibrary() {
    if (module_) plat_free_library(static_cast<plat_module>(module_));
}

bool ScannerLibrary::Load(std::string* error) {
    char windows[260] = {};
    const uint32_t length = plat_windows_directory(windows, sizeof windows);
    // A length that reaches the buffer size means the name did not fit, so it is refused like 0
    // rather than used to build a wrong path.
    if (length == 0 || length >= sizeof windows) {
        *error = "the Windows directory is not known";
        return false;
    }
    path_ = std::string(windows, length) + kLibraryPath;
    const plat_module module = plat_load_library(path_.c_str());
    if (!module) {
        *error = "the scanner access library " + path_ + " cannot be loaded";
        return false;
    }
    // Stored before the exports are bound, so the destructor also frees a library that turns out
    // to lack some of them.
    module_ = module;
    std::string missing;
// The export's name serves as member, as part of the type and as lookup string. Missing names are
// collected, so one message lists them all.
#define LMSCAN_SCANLIB_BIND(ret, name, params, args)                               \
    name = reinterpret_cast<LMASPI32_##name##_PROC>(plat_get_proc(module, #name)); \
    if (!name) missing += (missing.empty() ? "" : ", ") + std::string(#name);
    LMASPI32_EXPORTS_PAIRED(LMSCAN_SCANLIB_BIND)
    LMASPI32_EXPORTS_PLAIN(LMSCAN_SCANLIB_BIND)
#undef LMSCAN_SCANLIB_BIND
    if (!missing.empty()) {
        *error = "the scanner access library " + path_ + " lacks " + missing;
        return false;
    }
    return true;
}

int32_t ScannerLibrary::LastError() const {
    if (!GetScannerStatusEx) return 0;
    uint8_t address = 0, port = 0, mode = 0;
    int32_t code = 0;
    GetScannerStatusEx(&address, &port, &mode, &code);
    return code;
}

std::string ScannerLibrary::LastErrorText() const {
    const int32_t code = LastError();
    switch (code) {
        case 0:
            return "the scanner did not answer (no error recorded)";
        case ERR_NO_MEMORY:
            return "out of memory";
        case ERR_NO_ASPI:
        case ERR_ASPI_INIT:
            return "the ASPI layer is missing or not working (wnaspi32.dll)";
        case ERR_NO_SCANNER:
            return "no scanner found: check power, cable and SCSI ID";
        case ERR_SCANNING:
            return "a scan is in progress";
        case ERR_BUSY:
            return "the scanner access library is busy with another call";
        case 101:
            return "the scanner is not ready";
        default:
            // Status 110 is worded as the scanner's own error, 130 as the library's.
            if (code >= 102 && code <= 123)
                return "the scanner reported an error (status " + std::to_string(code) + ")";
            return "the scanner access library reported status " + std::to_string(code);
    }
}

}  // namespace lmscan
