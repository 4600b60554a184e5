// lumedra.conf: where the backend finds the stack and which bus it uses.
//
// The file is a profile file (read with the platform's profile functions),
// section [lumedra], looked for in the folders of SANE_CONFIG_DIR (separated
// by ':'; a trailing ':' adds the system's /etc/sane.d) or else in
// /etc/sane.d, as SANE looks for every backend's file. Keys (relative paths
// count from the file's own folder):
//   windows=<dir>     the Windows directory of the stack (default: the
//                     platform's own, the folder above liblmplat.so's)
//   transport=sim|sg  sim (default): the simulated bus of `bus`; sg: real
//                     scanners through SG_IO, the bus configuration `sg-bus`
//   bus=<ini>         the simulated bus configuration loaded into the ASPI
//                     stand-in (default: the stand-in's own wnaspi32.ini)
//   sg-bus=<ini>      the bus configuration for transport=sg (default sg.ini,
//                     holding "[bus] transport=sg")
//   control1=<line> .. control64=<line>
//                     control lines for the simulated bus (standins/aspi/README.md,
//                     rigs/simscanner/README.md), sent in number order at every
//                     sane_init after the bus is loaded: documents on the
//                     glass, sheets in the feeder, faults (`dev 0 2 feeder
//                     load /abs/a.pnm /abs/b.pnm`); transport=sim only
// A file the backend cannot take whole (a value over 8191 characters, a bus
// file that is not there, a control line numbered past 64) is refused:
// sane_init logs why and returns SANE_STATUS_INVAL.
#pragma once

#include <string>
#include <vector>

namespace lumedra_sane {

struct Config {
    std::string file;  // the lumedra.conf read, empty when none was found
    std::string windows;
    std::string transport = "sim";
    std::string bus;  // the bus configuration to load, empty: none
    std::vector<std::string> controls;
    // What makes the file unusable (a value too long, a bus file that is not
    // there, a control line past the last one), empty when it is sound.
    std::string error;
};

// Find and read lumedra.conf; a missing file gives the defaults.
Config ReadConfig();

// The folders SANE_CONFIG_DIR names (or the system's), in search order.
std::string ConfigSearchPath();

}  // namespace lumedra_sane
