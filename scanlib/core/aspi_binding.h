// The binding to ASPI for Win32: the library is loaded by path from the
// system directory and its two entry points bound by name.
#pragma once

#include <cstdint>

#include "aspi/wnaspi32.h"
#include "lmplat/platform.h"

namespace lmaspi {

extern plat_module AspiLibrary;  // null when not loaded
extern GetASPI32SupportInfoProc AspiSupportInfo;
extern SendASPI32CommandProc AspiSendCommand;

inline constexpr const char* kAspiLibraryName = "\\wnaspi32.dll";
inline constexpr const char* kAspiFallbackName = "\\wndtc32.dll";  // Windows NT only

// Load the system directory + name and bind both entry points, then count the
// adapters. On failure nothing stays loaded and ErrorCode tells why
// (ERR_NO_ASPI or ERR_ASPI_INIT).
int32_t LoadAspi(const char* name);
// Free the ASPI library if loaded and forget it and its entry points.
void UnloadAspi();
// Ask ASPI for its status and the number of host adapters: status 1 sets
// AdapterCount (at most kMaxAdapters) and returns 1; otherwise ErrorCode =
// ERR_ASPI_INIT and 0.
int32_t CountAdapters();

// Pure helpers over a GetASPI32SupportInfo result.
constexpr uint8_t SupportStatus(uint32_t info) { return static_cast<uint8_t>(info >> 8); }
constexpr uint8_t SupportAdapters(uint32_t info) { return static_cast<uint8_t>(info); }

}  // namespace lmaspi
