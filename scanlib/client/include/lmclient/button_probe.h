// A client's own look at a scanner's push buttons, beside the scanner access
// library: whether the scanner answers INQUIRY and has push buttons (INQUIRY
// byte 50 bit 6), and whether a press is latched (READ data type 0xA1;
// reading does not change the latch). The library reports presses of the
// selected scanner only; a client that watches several uses this to tell
// which one a press came from and which one stopped answering.
#pragma once

#include "lmclient/aspi_client.h"

namespace lmclient {

struct ProbeResult {
    bool answers = false;  // a scanner answered INQUIRY
    bool buttons = false;  // and it has push buttons
};

ProbeResult ProbeScanner(AspiClient& aspi, int adapter, int target);

// True when the scanner answers the button state with byte 0 bit 7 set.
bool ButtonLatched(AspiClient& aspi, int adapter, int target);

}  // namespace lmclient
