// The scanners on the SCSI buses, how lmscan names them, and which one the
// driver opens.
//
// The list comes from an INQUIRY of every target (0-6) of every adapter
// through the process's ASPI library (real or simulated alike), joined with
// the driver's own device listing (message 259, tag 1538) where the driver
// lists the device. A device is named lumedra:<adapter>:<id>. The scanner
// access library opens the scanner that lmdrv32.ini names; lmscan writes the
// chosen one there for its own open and puts the earlier entry back once the
// scanner is open, unless the device is to be remembered (--set-default,
// message 800 on tag 1538, which also stores it in lmdrv32.ini). Both run
// under the selection lock between processes (lmclient/scanner_selection.h).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "errors.h"
#include "isis/host.h"
#include "lmclient/scanner_selection.h"
#include "simbus.h"

namespace lmscan {

struct Device {
    int adapter = 0;
    int target = 0;
    std::string adapter_name;
    std::string vendor, product, revision;  // blanks trimmed
    std::string display;                    // the driver's device text
    bool listed = false;                    // in the driver's device listing
    std::string Name() const;               // lumedra:A:T
    std::string Description() const;        // vendor product revision
};

struct Position {
    int adapter = 0;
    int target = 0;
};

// The position a -d name gives by number (lumedra:A:T or A:T); none for a
// name that is a device's text.
std::optional<Position> NamedPosition(const std::string& name);

// Every scanner (peripheral type 6) at targets 1-6 of every adapter, in
// adapter order, then target order, or only the one at `only`; `listing`
// are the texts of tag 1538. The INQUIRYs of one adapter go out together.
std::vector<Device> FindScanners(AspiBus& bus, const std::vector<std::string>& listing,
                                 std::optional<Position> only = std::nullopt);

// One line per device for -L, the remembered default marked.
std::string ListText(const std::vector<Device>& devices, const std::string& remembered);

// -d: lumedra:A:T, A:T, or the beginning of a device's text (the driver's, or
// vendor and product). Null when none fits.
const Device* FindDevice(const std::vector<Device>& devices, const std::string& name);

// The remembered default (message 786 on tag 1538), else the first scanner.
const Device* DefaultDevice(const std::vector<Device>& devices, const std::string& remembered);

// -d `name` when given (FindDevice), else DefaultDevice; null with the
// message and exit status in *failure when there is none.
const Device* ChooseDevice(const std::vector<Device>& devices, const std::string& name,
                           const std::string& remembered, Failure* failure);

// lmdrv32.ini's selection for the scanner access library, for the library's
// calls that open the scanner it names: Choose before them writes the entry
// under the selection lock between processes (lmclient/scanner_selection.h),
// Restore (or the end of the object) puts the earlier entry back and
// releases the lock.
class Selection {
public:
    void Choose(const Device& device);
    void Restore();

private:
    std::unique_ptr<lmclient::ScopedSelection> held_;
};

}  // namespace lmscan
