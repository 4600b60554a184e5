/*
 * Owns the fixed working buffers as global memory and gives them out as spans. An empty span means
 * not allocated; the handle array runs parallel to kFixedBuffers, so both must be walked with the
 * same index.
 */
#include "core/buffers.h"

#include "lmplat/platform.h"

namespace lmaspi {

std::span<uint8_t> ImageBufferA;
std::span<uint8_t> ImageBufferB;
std::span<uint8_t> CommandBuffer;
std::span<uint8_t> WorkBufferA;
std::span<uint8_t> WorkBufferB;
std::span<uint8_t> DeviceGammaTables;
std::span<uint8_t> HostGammaTables;
std::span<uint8_t> DeviceName;
std::span<uint8_t> AdapterName;

namespace {

// The global-memory handle behind each buffer, in kFixedBuffers order.
std::array<plat_hglobal, kFixedBuffers.size()> BufferHandles{};

// Returns an empty span for a missing buffer or an index out of range, so callers must check
// before writing.
std::span<uint8_t> Slice(std::span<uint8_t> all, uint32_t index, uint32_t count, uint32_t bytes) {
    if (all.empty() || index >= count) return {};
    return all.subspan(static_cast<size_t>(index) * bytes, bytes);
}

}  // namespace

int32_t AllocateBuffers() {
    for (size_t i = 0; i < kFixedBuffers.size(); ++i) {
        const FixedBufferSlot& slot = kFixedBuffers[i];
        // Buffers already present are kept, so a repeated call fills only the gaps. A failure,
        // however, frees all of them, including those from earlier calls.
        if (!slot.buffer->empty()) continue;
        plat_hglobal handle = plat_global_alloc(PLAT_GMEM_FIXED | PLAT_GMEM_ZEROINIT, slot.bytes);
        void* data = handle ? plat_global_lock(handle) : nullptr;
        if (!data) {
            // This handle is not yet recorded, so FreeBuffers would miss it.
            if (handle) plat_global_free(handle);
            FreeBuffers();
            return 0;
        }
        BufferHandles[i] = handle;
        *slot.buffer = std::span<uint8_t>(static_cast<uint8_t*>(data), slot.bytes);
    }
    return 1;
}

void FreeBuffers() {
    for (size_t i = 0; i < kFixedBuffers.size(); ++i) {
        // Slots without a handle are skipped, which makes a second call or a partial allocation
        // harmless.
        if (!BufferHandles[i]) continue;
        plat_global_unlock(BufferHandles[i]);
        plat_global_free(BufferHandles[i]);
        BufferHandles[i] = nullptr;
        *kFixedBuffers[i].buffer = {};
    }
}

bool BuffersPresent() {
    for (const FixedBufferSlot& slot : kFixedBuffers) {
        if (slot.buffer->empty()) return false;
    }
    return true;
}

std::span<uint8_t> DeviceGammaTable(uint32_t channel) {
    return Slice(DeviceGammaTables, channel, kGammaChannels, kDeviceGammaEntries);
}

std::span<uint8_t> HostGammaTable(uint32_t channel) {
    return Slice(HostGammaTables, channel, kGammaChannels, kHostGammaEntries);
}

std::span<uint8_t> DeviceNameAt(uint32_t adapter, uint32_t targetIndex) {
    // Slice alone would miss this: adapter 0 with target 8 gives index 8, which belongs to adapter
    // 1, target 0.
    if (adapter >= 4 || targetIndex >= 8) return {};
    return Slice(DeviceName, adapter * 8 + targetIndex, 4 * 8, kDeviceNameBytes);
}

std::span<uint8_t> AdapterNameAt(uint32_t adapter) {
    return Slice(AdapterName, adapter, 4, kAdapterNameBytes);
}

}  // namespace lmaspi
