// Global memory on Windows: the system's own.
#include <windows.h>

#include "internal.h"

namespace lmplat {

plat_hglobal os_global_alloc(uint32_t flags, uint32_t bytes) { return GlobalAlloc(flags, bytes); }

void* os_global_lock(plat_hglobal mem) { return GlobalLock(mem); }

int os_global_unlock(plat_hglobal mem) { return GlobalUnlock(mem) ? 1 : 0; }

plat_hglobal os_global_free(plat_hglobal mem) { return GlobalFree(mem); }

}  // namespace lmplat
