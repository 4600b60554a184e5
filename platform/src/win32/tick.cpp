// The real tick count on Windows, and keeping the library loaded while its
// timer thread may run.
#include <windows.h>

#include "internal.h"

namespace lmplat {

uint32_t os_real_tick() { return GetTickCount(); }

// GetTickCount moves in the system's timer steps; Sleep(1) is the shortest
// sleep that lets it move.
void os_sleep_to_next_tick(uint32_t) { Sleep(1); }

void os_keep_loaded() {
    // One extra reference that is never dropped: the detached timer thread
    // runs code of this library until the system ends it at process exit.
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCSTR>(&os_keep_loaded), &self);
}

}  // namespace lmplat
