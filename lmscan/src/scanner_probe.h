// lmscan's own look at a scanner on the bus, beside the scanner access
// library: whether it answers INQUIRY and has push buttons (INQUIRY byte 50
// bit 6), and whether a press is latched (READ data type 0xA1; reading does
// not change the latch). The push button watcher uses it to name the scanner
// that stopped answering and, with more than two scanners with buttons, the
// one a press came from.
#pragma once

#include "simbus.h"

namespace lmscan {

struct ProbeResult {
    bool answers = false;
    bool buttons = false;
};

ProbeResult ProbeScanner(AspiBus& bus, int adapter, int target);

// True when the scanner answers the button state with byte 0 bit 7 set.
bool ButtonLatched(AspiBus& bus, int adapter, int target);

}  // namespace lmscan
