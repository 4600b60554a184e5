// The command log a device keeps (the "log" control, lmscan's --sim-log),
// read back: one record per line, as the log's writer (src/command_log.cpp)
// formats it, for tools that replay or measure what a host sent.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "simscanner/sim_device.h"

namespace simscsi {

struct LoggedCommand {
    std::vector<uint8_t> cdb;
    DataDir dir = DataDir::None;
    uint32_t len = 0;           // the host's buffer length
    std::vector<uint8_t> data;  // what the host sent; empty when nothing
};

// One line "<cdb hex> dir=... len=... ... [data=<hex>]"; false for a line
// that holds no command (empty, or not hex where the CDB or the data goes).
bool parse_log_line(std::string_view line, LoggedCommand* out);

// Every command of a log text, in order; lines without a command are skipped.
std::vector<LoggedCommand> parse_log(std::string_view text);

}  // namespace simscsi
