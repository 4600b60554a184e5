// lmscan's exit statuses, one per kind of outcome (listed in --help).
#pragma once

namespace lmscan {

enum ExitStatus : int {
    kExitOk = 0,
    kExitFailure = 1,       // the scanner refused a command, or it or the driver failed otherwise
    kExitUsage = 2,         // bad command line, or a value the scanner does not offer
    kExitNoDevice = 3,      // no such device, no scanner, or it cannot be opened
    kExitOutput = 4,        // the output file cannot be written
    kExitNoPaper = 5,       // the feeder is empty before the first page
    kExitPaperPath = 6,     // paper jam or open cover
    kExitDeviceLost = 7,    // the scanner stopped answering once it was open
    kExitInterrupted = 130  // SIGINT: the page was ended cleanly
};

}  // namespace lmscan
