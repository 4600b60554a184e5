// Global memory on POSIX. A fixed block's handle is its address; a movable
// block has a separate handle. Every handle is looked up in the table of live
// blocks, so a foreign or freed handle fails instead of crashing.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "internal.h"

namespace lmplat {
namespace {

struct Block {
    void* data;
    bool moveable;
    uint32_t locks;
};

struct Heap {
    std::mutex lock;
    std::unordered_map<void*, Block> blocks;  // by handle
};

Heap& heap() {
    static Heap* h = new Heap;
    return *h;
}

constexpr uint32_t kMaxBlock = 0x7FFFFFFFu;  // what a 32-bit process could ask for

}  // namespace

plat_hglobal os_global_alloc(uint32_t flags, uint32_t bytes) {
    if (bytes > kMaxBlock) return nullptr;
    const size_t n = bytes ? bytes : 1;
    void* data = (flags & PLAT_GMEM_ZEROINIT) ? std::calloc(1, n) : std::malloc(n);
    if (!data) return nullptr;
    const bool moveable = (flags & PLAT_GMEM_MOVEABLE) != 0;
    void* handle = data;
    if (moveable) {
        handle = std::malloc(1);  // a distinct address serves as the handle
        if (!handle) {
            std::free(data);
            return nullptr;
        }
    }
    Heap& h = heap();
    std::lock_guard g(h.lock);
    h.blocks.emplace(handle, Block{data, moveable, 0});
    return handle;
}

void* os_global_lock(plat_hglobal mem) {
    Heap& h = heap();
    std::lock_guard g(h.lock);
    auto it = h.blocks.find(mem);
    if (it == h.blocks.end()) return nullptr;
    if (it->second.moveable) ++it->second.locks;
    return it->second.data;
}

int os_global_unlock(plat_hglobal mem) {
    Heap& h = heap();
    std::lock_guard g(h.lock);
    auto it = h.blocks.find(mem);
    if (it == h.blocks.end()) return 0;
    Block& b = it->second;
    if (!b.moveable) return 1;
    if (b.locks > 0) --b.locks;
    return b.locks > 0 ? 1 : 0;  // 0: no longer locked
}

plat_hglobal os_global_free(plat_hglobal mem) {
    Block b{};
    {
        Heap& h = heap();
        std::lock_guard g(h.lock);
        auto it = h.blocks.find(mem);
        if (it == h.blocks.end()) return mem;
        b = it->second;
        h.blocks.erase(it);
    }
    std::free(b.data);
    if (b.moveable) std::free(mem);
    return nullptr;
}

}  // namespace lmplat
