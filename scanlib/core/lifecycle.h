// The driver lifecycle: InitializeDriver, TerminateDriver and what happens
// when the library is loaded into and unloaded from a process.
#pragma once

#include <cstdint>

#include "lmplat/platform.h"

namespace lmaspi {

// Create the completion event, allocate the buffers and load ASPI
// ("\wnaspi32.dll", on Windows NT also "\wndtc32.dll"). 1 on success; 0 with
// ErrorCode ERR_NO_MEMORY, ERR_NO_ASPI or ERR_ASPI_INIT.
int32_t InitializeDriver();
// Clear ErrorCode and close the completion event; buffers and ASPI stay.
// Always 1.
int32_t TerminateDriver();

// InitializeDriver has succeeded: the buffers exist and ASPI is bound. Exports
// that need either fail with 0 before it.
bool DriverReady();

// The reasons the system gives DllEntryPoint.
enum EntryReason : uint32_t {
    ENTRY_PROCESS_DETACH = 0,
    ENTRY_PROCESS_ATTACH = 1,
    ENTRY_THREAD_ATTACH = 2,
    ENTRY_THREAD_DETACH = 3,
};
// Attach keeps the module handle; detach frees the buffers and unloads ASPI.
// 1, or 0 when module is null.
int32_t DllEntryPoint(plat_module module, uint32_t reason, void* reserved);

}  // namespace lmaspi
