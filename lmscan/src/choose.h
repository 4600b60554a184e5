// lmscan --choose-scanner: the scanner access library's own selection dialog
// (ChooseScanner), with the library bound directly (scanlib.h). The dialog
// stores the choice in lmdrv32.ini itself when the user presses OK; the run
// then goes on with the chosen scanner as its device.
#pragma once

#include <string>
#include <vector>

#include "devices.h"
#include "errors.h"

namespace lmscan {

// Runs the dialog (InitializeDriver, InitializeScanner, ChooseScanner with no
// parent, TerminateDriver). True with the chosen position as "lumedra:A:T";
// false with the failure: the library cannot start or finds no scanner, the
// dialog cannot be shown (natively: no terminal), or it was closed without a
// choice. A closed dialog leaves lmdrv32.ini as it was.
bool RunSelectionDialog(std::string* device, Failure* failure);

// The -L text of `devices` with `chosen` marked " [chosen]".
std::string MarkChosen(const std::string& list, const std::vector<Device>& devices,
                       const Device* chosen);

}  // namespace lmscan
