// The text controls of a device, parsed from words into a request. Input
// comes from outside (test scripts, tools), so every malformed form gets a
// reason and nothing is trusted.
//
//   fault <opcode|any> <kind> [count=N] [after=K]
//       kind: hang | late <ms> | check <kk/aa/qq> | host <hh> | short <bytes>
//             | busy | notready <N> | gone
//   fault clear     remove all faults
//   faults          list the active faults
//   clear           remove all faults and clear the log; device state stays
//   log             the command log, one line per command
//   log clear       clear the log
//   state           key=value lines of the device state
//
// Opcodes, sense bytes and host status are hexadecimal with or without 0x;
// milliseconds, byte counts, N and K are decimal.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "fault_plan.h"

namespace simscsi::control {

struct AddFault {
    FaultRule rule;
};
struct ClearFaults {};
struct ListFaults {};
struct ClearAll {};
struct ShowLog {};
struct ClearLog {};
struct ShowState {};

using Request =
    std::variant<AddFault, ClearFaults, ListFaults, ClearAll, ShowLog, ClearLog, ShowState>;

// The request, or false with the reason in error.
bool parse(const std::vector<std::string>& words, Request& request, std::string& error);

}  // namespace simscsi::control
