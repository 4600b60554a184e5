// The scanner selection dialog (template CHOOSESCANNER of the library's own
// module): the seven target positions of one host adapter at a time, "Next"
// to the next adapter that holds a scanner, OK to make the choice current and
// store it in lmdrv32.ini.
#pragma once

#include <cstdint>

#include "lmplat/platform.h"

namespace lmaspi {

// Control identifiers of the template.
inline constexpr int32_t kDialogAdapterLine = 1011;  // "SCSI CARD : <adapter>"
inline constexpr int32_t kDialogFirstRadio = 1000;   // radio of target index k: 1000 + k
inline constexpr int32_t kDialogNext = 1010;

// The adapter shown and the target index whose radio is on (-1: none) while
// the dialog is open; they become SelectedAdapter and SelectedID on OK only.
extern uint8_t DialogAdapter;
extern int32_t DialogID;

// Fill the dialog for adapter a: the adapter line, the seven "ID k: <device>"
// radios all off, then radio id on when id >= 0.
void ShowAdapter(plat_window dialog, uint8_t adapter, int32_t id);
// Write adapter and id to section "SCSI" of <windows>\lmdrv32.ini (the low
// 16 bits of each as a signed decimal). Nothing is written when the Windows
// directory is longer than the library's paths allow.
void SaveSelection(uint8_t adapter, int32_t id);
// The dialog procedure.
intptr_t ChooseScannerProc(plat_window dialog, uint32_t message, uintptr_t wparam, intptr_t lparam);

}  // namespace lmaspi
