/*
 * Turns the status code of the library's last failure into a sentence for the user, with the bare
 * number kept for codes that have no text of their own.
 */
#include "scanlib.h"

namespace lmscan {

std::string ScannerLibrary::LastErrorText() const {
    const int32_t code = LastStatus();
    switch (code) {
        case 0:
            return "the scanner did not answer (no error recorded)";
        case ERR_NO_MEMORY:
            return "out of memory";
        case ERR_NO_ASPI:
        case ERR_ASPI_INIT:
            return "the ASPI layer is missing or not working (wnaspi32.dll)";
        case ERR_NO_SCANNER:
            return "no scanner found: check power, cable and SCSI ID";
        case ERR_SCANNING:
            return "a scan is in progress";
        case ERR_BUSY:
            return "the scanner access library is busy with another call";
        case ERR_NOT_READY:
            return "the scanner is not ready";
        default:
            // Only codes without a case above get here: those past ERR_NOT_READY up to
            // ERR_COMMAND_FAILED are put down to the scanner, others to the library.
            if (code > ERR_NOT_READY && code <= ERR_COMMAND_FAILED)
                return "the scanner reported an error (status " + std::to_string(code) + ")";
            return "the scanner access library reported status " + std::to_string(code);
    }
}

}  // namespace lmscan
