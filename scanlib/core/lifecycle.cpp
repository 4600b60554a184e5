/*
 * Brings the library's process-wide state up and down. InitializeDriver sets up the event, the
 * buffers and ASPI in that order. TerminateDriver closes events but leaves ASPI loaded, so a later
 * InitializeDriver makes a new event and skips the load. Buffers and ASPI go when the process
 * detaches.
 */
#include "core/lifecycle.h"

#include "core/aspi_binding.h"
#include "core/buffers.h"
#include "core/command_set.h"
#include "core/execute.h"
#include "core/line_ring.h"
#include "core/probe_batch.h"
#include "core/state.h"
#include "scan/scan_state.h"

namespace lmaspi {

int32_t InitializeDriver() {
    // A failed version query counts as this platform, which rules out the fallback library.
    uint32_t platformId = PLAT_ID_WIN32_WINDOWS;
    if (!plat_get_version(&platformId)) platformId = PLAT_ID_WIN32_WINDOWS;

    // A missing event is not reported: each command then makes its own.
    if (!CompletionEvent) CompletionEvent = plat_event_create(1, 0);
    ErrorRecord.ErrorCode = 0;

    if (!AllocateBuffers()) {
        ErrorRecord.ErrorCode = ERR_NO_MEMORY;
        return 0;
    }
    if (AspiLibrary) return 1;
    if (LoadAspi(kAspiLibraryName)) return 1;

    // Kept because the second load can overwrite it: ERR_ASPI_INIT from the first library followed
    // by ERR_NO_ASPI from the second is reported as ERR_ASPI_INIT.
    const int32_t firstError = ErrorRecord.ErrorCode;
    if (platformId != PLAT_ID_WIN32_NT) return 0;
    if (LoadAspi(kAspiFallbackName)) return 1;
    // A usable-but-failing first library says more than a missing second one.
    if (ErrorRecord.ErrorCode == ERR_NO_ASPI && firstError != ERR_NO_ASPI) {
        ErrorRecord.ErrorCode = firstError;
    }
    return 0;
}

int32_t TerminateDriver() {
    ErrorRecord.ErrorCode = 0;
    CloseCompletionEvent();
    CloseProbeEvents();
    return 1;
}

// The completion event is left out, since ExecuteCommand makes a temporary one when it is missing.
bool DriverReady() { return BuffersPresent() && AspiLibrary && AspiSendCommand && AspiSupportInfo; }

int32_t DllEntryPoint(plat_module module, uint32_t reason, void* /*reserved*/) {
    if (!module) return 0;
    switch (reason) {
        case ENTRY_PROCESS_ATTACH:
            ModuleHandle = module;
            break;
        case ENTRY_PROCESS_DETACH:
            // The line ring's blocks and the event are left to the process's end.
            FreeBuffers();
            UnloadAspi();
            break;
        default:
            break;
    }
    return 1;
}

void ResetModuleStateForTest() {
    FreeBuffers();
    // Must run before LineRing is cleared below, which would lose the handles of its blocks.
    FreeLineRing();
    UnloadAspi();
    // Goes before ResetExecutionForTest, because it needs the note of an abandoned request to see
    // that its event must stay open.
    CloseCompletionEvent();
    CloseProbeEvents();
    ResetExecutionForTest();
    LineRing = {};
    CommandTemplates = {};
    ErrorRecord = {};
    AdapterCount = 0;
    SelectedAdapter = 0;
    SelectedID = 0;
    TargetIDTable = kTargetIDTableAtLoad;
    for (auto& adapter : DeviceKind) adapter.fill(0);
    InquiryData.fill(0);
    ModuleHandle = nullptr;
    ScannerCapability = 0;
    LineDistance = 0;
    DriverFunctionSupport = 0;
    ExtendedSupport = 0;
    FeatureFlags = 0;
    AsicType = 0;
    LineDistanceCode = 0;
    DeviceOpticalRes = 0;
    HalftoneCount = 0;
    ScannerReady = 0;
    ButtonOwner = kButtonOwnerAtLoad;
    ScanInProgress = 0;
    ActiveColorMatrix = {};
    LoadedColorMatrix.fill(0);
    ResetScanStateForTest();
}

}  // namespace lmaspi
