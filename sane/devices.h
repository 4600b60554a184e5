// The scanners on the bus and the one the scanner access library talks to.
//
// Discovery: every position (adapter, target 1-6) where a scanner (peripheral
// type 6) answers INQUIRY through the process's ASPI library, the INQUIRYs of
// one adapter sent together. The list shows vendor, model and type from the
// INQUIRY data; only a scanner without the extended ability block, whose
// scan methods the library derives from its model's class, is made the
// library's selected scanner (Select) to be described. Everything else
// (InitializeScanner, the push buttons, the ability records) waits for
// sane_open of that scanner. A device is named "<adapter>:<target>"; SANE's
// dll loader shows it as lumedra:<adapter>:<target>.
//
// Selection: the library opens the scanner lmdrv32.ini names (section SCSI,
// SelectAdapter and SelectID, in the Windows directory). Select writes that
// entry, runs InitializeScanner and puts the earlier entry back, so the
// user's default stays as it was, all under the selection lock between
// processes (lmclient/scanner_selection.h): saned's children and other
// programs select in the same file. A scanner other than the named one (the
// library's fallback when none answers there) is refused.
#pragma once

#include <string>
#include <vector>

#include "lmaspi32.h"

namespace lumedra_sane {

struct Device {
    int adapter = 0;
    int target = 0;
    std::string name;    // "A:T"
    std::string vendor;  // blanks trimmed
    std::string model;   // the product identification
    std::string type;    // "flatbed scanner" or "sheetfed scanner"
    SCANNERABILITY ability{};
    SCANNERABILITYEX abilityEx{};
    int buttons = 0;  // push buttons (InitialButton), 0 when none
};

// Every scanner on the bus, in adapter, then target order; name, vendor,
// model and type filled (the rest by Select).
std::vector<Device> Discover();

// Make (adapter, target) the library's selected scanner and fill `device`
// from its abilities, for an open also its push buttons (InitialButton);
// false when no scanner answers there.
enum class Purpose { List, Open };
bool Select(int adapter, int target, Device* device, Purpose purpose = Purpose::Open);

// The position the library talks to now (-1, -1: none, or unknown).
bool IsSelected(int adapter, int target);
void ForgetSelection();

// "A:T" or "lumedra:A:T" into its numbers; false for anything else.
bool ParseName(const std::string& name, int* adapter, int* target);

}  // namespace lumedra_sane
