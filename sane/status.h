// The one table from the scanner access library's status codes
// (GetScannerStatusEx: its own error codes and the codes of the scanner's
// sense data) to SANE statuses. Every failed library call goes through it.
#pragma once

#include <cstdint>
#include <span>

#include <sane/sane.h>

namespace lumedra_sane {

struct StatusRow {
    int32_t code;
    SANE_Status status;
    const char* meaning;
};

// Every code the library reports, in code order.
std::span<const StatusRow> StatusTable();

// The SANE status of a library status code; IO_ERROR for a code the table
// does not hold.
SANE_Status StatusOf(int32_t code);

}  // namespace lumedra_sane
