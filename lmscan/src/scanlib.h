// The scanner access library bound directly, for the tools that talk to it
// without the ISIS driver (push buttons, flash memory, the selection
// dialog): <windows>\ZIVADOR\SCANDRV\LMASPI32.DLL, loaded and bound by name
// as every client of the library does.
#pragma once

#include <string>

#include "lmaspi32.h"

namespace lmscan {

class ScannerLibrary {
public:
    ScannerLibrary() = default;
    ScannerLibrary(const ScannerLibrary&) = delete;
    ScannerLibrary& operator=(const ScannerLibrary&) = delete;
    ~ScannerLibrary();

    // Load the library and bind every export by its plain name; false with
    // the reason (not found, or an export missing).
    bool Load(std::string* error);
    const std::string& Path() const { return path_; }

    // The library's status code of the last failure (GetScannerStatusEx), and
    // a sentence for it that says what to do.
    int32_t LastError() const;
    std::string LastErrorText() const;

#define LMSCAN_SCANLIB_POINTER(ret, name, params, args) LMASPI32_##name##_PROC name = nullptr;
    LMASPI32_EXPORTS_PAIRED(LMSCAN_SCANLIB_POINTER)
    LMASPI32_EXPORTS_PLAIN(LMSCAN_SCANLIB_POINTER)
#undef LMSCAN_SCANLIB_POINTER

private:
    void* module_ = nullptr;
    std::string path_;
};

}  // namespace lmscan
