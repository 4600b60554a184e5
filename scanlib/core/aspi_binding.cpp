/*
 * Loads the ASPI library, binds its two entry points and checks that it works before LoadAspi
 * reports success. The module and both pointers are process-wide and are set and cleared together.
 */
#include "core/aspi_binding.h"

#include <algorithm>
#include <array>

#include "core/paths.h"
#include "core/state.h"

namespace lmaspi {

plat_module AspiLibrary;
GetASPI32SupportInfoProc AspiSupportInfo;
SendASPI32CommandProc AspiSendCommand;

namespace {

template <typename Proc>
Proc Bind(plat_module module, const char* name) {
    return reinterpret_cast<Proc>(plat_get_proc(module, name));
}

}  // namespace

int32_t LoadAspi(const char* name) {
    std::array<char, kPathChars> path{};
    // A system directory too long for the path buffer counts as a missing library.
    plat_module module = SystemDirectoryPath(name, path) ? plat_load_library(path.data()) : nullptr;
    if (!module) {
        ErrorRecord.ErrorCode = ERR_NO_ASPI;
        return 0;
    }
    AspiLibrary = module;
    AspiSupportInfo = Bind<GetASPI32SupportInfoProc>(module, "GetASPI32SupportInfo");
    AspiSendCommand = Bind<SendASPI32CommandProc>(module, "SendASPI32Command");
    // Both entry points are required; with one missing, the module is released and the pointers
    // cleared, so no half-bound library remains.
    if (!AspiSupportInfo || !AspiSendCommand) {
        UnloadAspi();
        ErrorRecord.ErrorCode = ERR_NO_ASPI;
        return 0;
    }
    // Needs AspiSupportInfo bound already. CountAdapters records its own error code, so none is
    // set here.
    if (!CountAdapters()) {
        UnloadAspi();
        return 0;
    }
    return 1;
}

void UnloadAspi() {
    if (AspiLibrary) plat_free_library(AspiLibrary);
    AspiLibrary = nullptr;
    AspiSupportInfo = nullptr;
    AspiSendCommand = nullptr;
}

int32_t CountAdapters() {
    if (!AspiSupportInfo) {
        ErrorRecord.ErrorCode = ERR_ASPI_INIT;
        return 0;
    }
    const uint32_t info = AspiSupportInfo();
    if (SupportStatus(info) != SS_COMP) {
        ErrorRecord.ErrorCode = ERR_ASPI_INIT;
        return 0;
    }
    // The low byte holds the count, capped at kMaxAdapters. AdapterCount keeps its former value
    // when the status check fails.
    AdapterCount = std::min<uint16_t>(SupportAdapters(info), kMaxAdapters);
    return 1;
}

}  // namespace lmaspi
