// The scanner access library bound as its clients bind it:
// <windows>\ZIVADOR\SCANDRV\LMASPI32.DLL, loaded through the platform layer
// and every export bound by its plain name, with the status code of the last
// failure (GetScannerStatusEx).
#pragma once

#include <string>

#include "lmaspi32.h"

namespace lmclient {

// The library's place below the Windows directory.
inline constexpr const char* kScannerLibraryPath = "\\ZIVADOR\\SCANDRV\\LMASPI32.DLL";

// Which exports a client needs: those with an underscore form, or those and
// the flash exports.
enum class Exports { Paired, All };

class ScannerLibrary {
public:
    ScannerLibrary() = default;
    ScannerLibrary(const ScannerLibrary&) = delete;
    ScannerLibrary& operator=(const ScannerLibrary&) = delete;
    ~ScannerLibrary();  // frees the module

    // Load the library and bind the exports; false with the reason (not
    // found, or an export missing: then nothing stays bound). Loading again
    // after a success does nothing.
    bool Load(std::string* error, Exports exports = Exports::All);
    bool Loaded() const { return module_ != nullptr; }
    const std::string& Path() const { return path_; }

    // The library's status code of the last failure (GetScannerStatusEx); 0
    // before the library is bound.
    int32_t LastStatus() const;

#define LMCLIENT_EXPORT_POINTER(ret, name, params, args) LMASPI32_##name##_PROC name = nullptr;
    LMASPI32_EXPORTS_PAIRED(LMCLIENT_EXPORT_POINTER)
    LMASPI32_EXPORTS_PLAIN(LMCLIENT_EXPORT_POINTER)
#undef LMCLIENT_EXPORT_POINTER

private:
    void Unbind();
    void* module_ = nullptr;
    std::string path_;
};

// GetScannerStatusEx's code through a bound entry; 0 when there is none.
int32_t LastStatusOf(LMASPI32_GetScannerStatusEx_PROC status_ex);

// <windows>\ZIVADOR\SCANDRV\LMASPI32.DLL; empty when the Windows directory is
// not known.
std::string ScannerLibraryPath();

}  // namespace lmclient
