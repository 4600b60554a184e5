/*
 * Maps library status codes to SANE statuses through one constant table. StatusOf searches it for
 * a single code, and StatusTable exposes the same rows, so both give the same answers.
 */
#include "status.h"

#include <array>

#include "lmaspi32.h"

namespace lumedra_sane {

namespace {

// The array's length is deduced from its rows, which must all be written as StatusRow for that to
// work. A new code needs only a new row.
constexpr std::array kTable{
    // A call failed without a recorded reason (the last command succeeded).
    StatusRow{0, SANE_STATUS_IO_ERROR, "no reason recorded"},
    StatusRow{101, SANE_STATUS_DEVICE_BUSY, "the scanner is not ready"},
    StatusRow{103, SANE_STATUS_JAMMED, "the feeder is jammed"},
    StatusRow{104, SANE_STATUS_COVER_OPEN, "the feeder's cover is open"},
    StatusRow{105, SANE_STATUS_IO_ERROR, "scanner error 80/03"},
    StatusRow{106, SANE_STATUS_IO_ERROR, "scanner error 80/04"},
    StatusRow{107, SANE_STATUS_IO_ERROR, "scanner error 80/05"},
    StatusRow{108, SANE_STATUS_IO_ERROR, "scanner error 80/06"},
    StatusRow{109, SANE_STATUS_IO_ERROR, "internal target failure"},
    StatusRow{112, SANE_STATUS_IO_ERROR, "lamp failure"},
    StatusRow{114, SANE_STATUS_IO_ERROR, "mechanical positioning error"},
    StatusRow{116, SANE_STATUS_INVAL, "command or parameter list refused"},
    StatusRow{117, SANE_STATUS_INVAL, "invalid field in the command"},
    StatusRow{118, SANE_STATUS_INVAL, "parameter not supported"},
    StatusRow{119, SANE_STATUS_INVAL, "invalid parameter value"},
    StatusRow{120, SANE_STATUS_INVAL, "invalid combination of windows"},
    StatusRow{121, SANE_STATUS_IO_ERROR, "message error"},
    StatusRow{123, SANE_STATUS_IO_ERROR, "the command failed"},
    StatusRow{ERR_NO_MEMORY, SANE_STATUS_NO_MEM, "out of memory"},
    StatusRow{ERR_NO_ASPI, SANE_STATUS_IO_ERROR, "the ASPI library is missing"},
    StatusRow{ERR_NO_SCANNER, SANE_STATUS_IO_ERROR, "no scanner found"},
    StatusRow{ERR_ASPI_INIT, SANE_STATUS_IO_ERROR, "the ASPI library does not work"},
    StatusRow{ERR_SCANNING, SANE_STATUS_DEVICE_BUSY, "a scan is in progress"},
    StatusRow{ERR_PARAMETERS_REFUSED, SANE_STATUS_INVAL, "the scan parameters were refused"},
    StatusRow{ERR_BUSY, SANE_STATUS_DEVICE_BUSY, "the library is busy with another call"},
};

}  // namespace

// The span points into constant static storage, so it stays valid for the whole run and the caller
// frees nothing.
std::span<const StatusRow> StatusTable() { return kTable; }

// Meant for use after a failed call: code 0 also gives IO_ERROR, not GOOD. 103 gives JAMMED, while
// 102 has no row and falls through to IO_ERROR. If a code appeared twice, the first row would win.
SANE_Status StatusOf(int32_t code) {
    for (const StatusRow& row : kTable)
        if (row.code == code) return row.status;
    return SANE_STATUS_IO_ERROR;
}

}  // namespace lumedra_sane
