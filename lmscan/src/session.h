// One scan as lmscan runs it, for the program's own run and for the push
// button watcher's scans: the driver opened on a device, the settings
// applied, the pages scanned, the driver closed again.
#pragma once

#include "devices.h"
#include "errors.h"
#include "isis/host.h"
#include "options.h"
#include "page_loop.h"
#include "simbus.h"

namespace lmscan {

// Hand the platform its settings for this run, before anything else uses it:
// the Windows build lives in <windows>\system32 of its layout, so without
// LUMEDRA_WINDIR the folder above the program is the Windows directory when
// it holds the driver (natively the platform finds the layout itself); and
// --sim-virtual-clock runs the process on the platform's virtual clock.
void SetUpPlatform(const Options& options);

// Load the process's ASPI library into `bus` and, when `simulated`, set up
// the simulated bus of the --sim-* options: kExitOk, or the exit status with
// *failure.
int OpenBus(AspiBus& bus, const Options& options, bool simulated, Failure* failure);

// The driver's device listing (message 259, needed before a SCSI scanner
// opens) joined with the scanners on the bus, and the remembered default
// device: kExitOk, or the exit status with *failure. With `only` the bus is
// asked about that position alone and no default is looked up (-d A:T
// needs neither the other scanners nor the remembered device).
int ListDevices(isis::Driver& driver, AspiBus& bus, std::vector<Device>* devices,
                std::string* remembered, Failure* failure,
                std::optional<Position> only = std::nullopt);

// How far OpenDevice came.
enum class Opened { No, Yes };

// Open the driver on `device` (the scanner access library's selection points
// at it for the open and is put back after it, unless options.set_default,
// under the selection lock between processes) and apply the scan settings of
// `options`. A scanner other than `device` opened (the library's fallback
// when none answers there) is refused. kExitOk, or the exit status with
// *failure; *opened says whether the driver is open (then the caller closes
// it, also after a refused setting or scanner).
int OpenDevice(isis::Driver& driver, AspiBus& bus, const Device& device, const Options& options,
               Opened* opened, Failure* failure);

// OpenDevice, the pages of `plan`, Close: kExitOk or the exit status with
// *failure. *opened as for OpenDevice (the driver is closed again here).
int ScanOnce(isis::Driver& driver, AspiBus& bus, const Options& options, const Device& device,
             const OutputPlan& plan, Opened* opened, Failure* failure);

}  // namespace lmscan
