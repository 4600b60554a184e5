// Libraries on Windows: the loader itself.
#include <windows.h>

#include "lmplat/platform.h"

extern "C" {

// Wraps the Windows loader, turning null arguments into a null or 0 result before any system call
// is made.
plat_module plat_load_library(const char* path) {
    if (!path || !*path) return nullptr;
    return reinterpret_cast<plat_module>(LoadLibraryA(path));
}

void* plat_get_proc(plat_module module, const char* name) {
    if (!module || !name) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(module), name));
}

int plat_free_library(plat_module module) {
    if (!module) return 0;
    return FreeLibrary(reinterpret_cast<HMODULE>(module)) ? 1 : 0;
}

plat_module plat_module_of(const void* address) {
    if (!address) return nullptr;
    HMODULE module = nullptr;
    // Finds the module that contains the address. The reference count stays as it is, so the
    // result is borrowed and must not be given to plat_free_library.
    if (!GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCSTR>(address), &module)) {
        return nullptr;
    }
    return reinterpret_cast<plat_module>(module);
}

}  // extern "C"
