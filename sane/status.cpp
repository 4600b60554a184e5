/*
 * Maps a library status code to a SANE status by walking one constant table, which the lookup and
 * the whole-table view share, so a row added there reaches both. Nothing changes at run time, so
 * calls need no order and no lock. The lookup is meant for calls already known to have failed:
 * code 0 gives SANE_STATUS_IO_ERROR, not SANE_STATUS_GOOD.
 */
#include "status.h"

#include <array>

#include "lmaspi32.h"

namespace lumedra_sane {

namespace {

// The array's length is deduced from its rows, so a new row needs no count changed, but it must
// name StatusRow for the deduction to work.
constexpr std::array kTable{
    // A call failed without a recorded reason (the last command succeeded).
    StatusRow{0, SANE_STATUS_IO_ERROR, "no reason recorded"},
    StatusRow{ERR_NOT_READY, SANE_STATUS_DEVICE_BUSY, "the scanner is not ready"},
    StatusRow{ERR_FEEDER_JAM, SANE_STATUS_JAMMED, "the feeder is jammed"},
    StatusRow{ERR_FEEDER_COVER_OPEN, SANE_STATUS_COVER_OPEN, "the feeder's cover is open"},
    StatusRow{ERR_VENDOR_80_03, SANE_STATUS_IO_ERROR, "scanner error 80/03"},
    StatusRow{ERR_VENDOR_80_04, SANE_STATUS_IO_ERROR, "scanner error 80/04"},
    StatusRow{ERR_VENDOR_80_05, SANE_STATUS_IO_ERROR, "scanner error 80/05"},
    StatusRow{ERR_VENDOR_80_06, SANE_STATUS_IO_ERROR, "scanner error 80/06"},
    StatusRow{ERR_TARGET_FAILURE, SANE_STATUS_IO_ERROR, "internal target failure"},
    StatusRow{ERR_LAMP_FAILURE, SANE_STATUS_IO_ERROR, "lamp failure"},
    StatusRow{ERR_POSITIONING, SANE_STATUS_IO_ERROR, "mechanical positioning error"},
    StatusRow{ERR_INVALID_COMMAND, SANE_STATUS_INVAL, "command or parameter list refused"},
    StatusRow{ERR_INVALID_CDB_FIELD, SANE_STATUS_INVAL, "invalid field in the command"},
    StatusRow{ERR_PARAMETER_NOT_SUPPORTED, SANE_STATUS_INVAL, "parameter not supported"},
    StatusRow{ERR_INVALID_PARAMETER, SANE_STATUS_INVAL, "invalid parameter value"},
    StatusRow{ERR_INVALID_WINDOWS, SANE_STATUS_INVAL, "invalid combination of windows"},
    StatusRow{ERR_MESSAGE, SANE_STATUS_IO_ERROR, "message error"},
    StatusRow{ERR_COMMAND_FAILED, SANE_STATUS_IO_ERROR, "the command failed"},
    StatusRow{ERR_NO_MEMORY, SANE_STATUS_NO_MEM, "out of memory"},
    StatusRow{ERR_NO_ASPI, SANE_STATUS_IO_ERROR, "the ASPI library is missing"},
    StatusRow{ERR_NO_SCANNER, SANE_STATUS_IO_ERROR, "no scanner found"},
    StatusRow{ERR_ASPI_INIT, SANE_STATUS_IO_ERROR, "the ASPI library does not work"},
    StatusRow{ERR_SCANNING, SANE_STATUS_DEVICE_BUSY, "a scan is in progress"},
    StatusRow{ERR_PARAMETERS_REFUSED, SANE_STATUS_INVAL, "the scan parameters were refused"},
    StatusRow{ERR_BUSY, SANE_STATUS_DEVICE_BUSY, "the library is busy with another call"},
};

}  // namespace

// The span views static storage, so it stays valid for the whole run and the caller frees nothing.
std::span<const StatusRow> StatusTable() { return kTable; }

SANE_Status StatusOf(int32_t code) {
    // The first match wins, so a second row with the same code would have no effect here.
    // ERR_FEEDER_JAM, for example, passes two rows and takes SANE_STATUS_JAMMED from the third.
    for (const StatusRow& row : kTable)
        if (row.code == code) return row.status;
    return SANE_STATUS_IO_ERROR;
}

}  // namespace lumedra_sane
