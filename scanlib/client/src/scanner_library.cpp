#include "lmclient/scanner_library.h"

#include "lmplat/platform.h"

namespace lmclient {

std::string ScannerLibraryPath() {
    char windows[1024] = {};
    const uint32_t length = plat_windows_directory(windows, sizeof windows);
    if (length == 0 || length >= sizeof windows) return {};
    return std::string(windows, length) + kScannerLibraryPath;
}

int32_t LastStatusOf(LMASPI32_GetScannerStatusEx_PROC status_ex) {
    if (!status_ex) return 0;
    uint8_t address = 0, port = 0, mode = 0;
    int32_t code = 0;
    status_ex(&address, &port, &mode, &code);
    return code;
}

ScannerLibrary::~ScannerLibrary() {
    if (module_) plat_free_library(static_cast<plat_module>(module_));
}

void ScannerLibrary::Unbind() {
#define LMCLIENT_UNBIND(ret, name, params, args) name = nullptr;
    LMASPI32_EXPORTS_PAIRED(LMCLIENT_UNBIND)
    LMASPI32_EXPORTS_PLAIN(LMCLIENT_UNBIND)
#undef LMCLIENT_UNBIND
}

bool ScannerLibrary::Load(std::string* error, Exports exports) {
    if (module_) return true;
    path_ = ScannerLibraryPath();
    if (path_.empty()) {
        *error = "the Windows directory is not known";
        return false;
    }
    const plat_module module = plat_load_library(path_.c_str());
    if (!module) {
        *error = "the scanner access library " + path_ + " cannot be loaded";
        return false;
    }
    std::string missing;
#define LMCLIENT_BIND(ret, name, params, args)                                     \
    name = reinterpret_cast<LMASPI32_##name##_PROC>(plat_get_proc(module, #name)); \
    if (!name) missing += (missing.empty() ? "" : ", ") + std::string(#name);
    LMASPI32_EXPORTS_PAIRED(LMCLIENT_BIND)
    if (exports == Exports::All) {
        LMASPI32_EXPORTS_PLAIN(LMCLIENT_BIND)
    }
#undef LMCLIENT_BIND
    if (!missing.empty()) {
        *error = "the scanner access library " + path_ + " lacks " + missing;
        Unbind();
        plat_free_library(module);
        return false;
    }
    module_ = module;
    return true;
}

int32_t ScannerLibrary::LastStatus() const { return LastStatusOf(GetScannerStatusEx); }

}  // namespace lmclient
