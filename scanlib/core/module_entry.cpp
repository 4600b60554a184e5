// The module entry point: the system's load and unload notifications reach
// DllEntryPoint with the library's own module handle.
#include <cstdint>

#include "core/lifecycle.h"

#if defined(_WIN32)

// Called by the runtime's DLL start-up code (HINSTANCE, DWORD, LPVOID).
extern "C" int __stdcall DllMain(void* instance, uint32_t reason, void* reserved) {
    return lmaspi::DllEntryPoint(static_cast<plat_module>(instance), reason, reserved);
}

#else

namespace {

const char kModuleAnchor = 0;  // an address inside this library

__attribute__((constructor)) void LibraryAttach() {
    lmaspi::DllEntryPoint(plat_module_of(&kModuleAnchor), lmaspi::ENTRY_PROCESS_ATTACH, nullptr);
}

__attribute__((destructor)) void LibraryDetach() {
    lmaspi::DllEntryPoint(plat_module_of(&kModuleAnchor), lmaspi::ENTRY_PROCESS_DETACH, nullptr);
}

}  // namespace

#endif
