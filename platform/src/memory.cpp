// Global memory: failure injection and the count of live blocks around the
// OS file's allocator.
#include "internal.h"

using namespace lmplat;

extern "C" {

plat_hglobal plat_global_alloc(uint32_t flags, uint32_t bytes) {
    if (take_allocation_failure()) return nullptr;
    plat_hglobal mem = os_global_alloc(flags, bytes);
    if (mem) count_allocation(+1);
    return mem;
}

void* plat_global_lock(plat_hglobal mem) { return mem ? os_global_lock(mem) : nullptr; }

int plat_global_unlock(plat_hglobal mem) { return mem ? os_global_unlock(mem) : 0; }

plat_hglobal plat_global_free(plat_hglobal mem) {
    if (!mem) return nullptr;
    plat_hglobal result = os_global_free(mem);
    if (!result) count_allocation(-1);
    return result;
}

}  // extern "C"
