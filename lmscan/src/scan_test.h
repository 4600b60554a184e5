// -T: a test of the data flow from the scanner to the program. One page is
// started and read through in the sizes of request programs make (a whole
// line, a single byte, then steps growing to the driver's largest read);
// every answer is checked against what was asked and the page's geometry,
// and the end of the page must come where the geometry says. What it finds
// goes to standard error; nothing is written to a file.
#pragma once

#include "devices.h"
#include "errors.h"
#include "isis/host.h"
#include "options.h"
#include "session.h"
#include "simbus.h"

namespace lmscan {

// OpenDevice, the test page, Close: kExitOk when every check passed, else
// the exit status with *failure. *opened as for OpenDevice.
int TestScanOnce(isis::Driver& driver, AspiBus& bus, const Options& options, const Device& device,
                 Opened* opened, Failure* failure);

}  // namespace lmscan
