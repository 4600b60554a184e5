// Scanner status: the error record turned into one status code. Neither export
// sends a command or changes state; the first three arguments are never written.
#include "device/status.h"

#include "core/library_exports.h"

namespace lmaspi {

int32_t GetScannerStatus(uint8_t* /*Addres*/, uint8_t* /*PType*/, uint8_t* /*SMode*/,
                         uint8_t* ErrByte) {
    // Callers must pass ErrByte; a null one is skipped rather than written.
    if (ErrByte) *ErrByte = static_cast<uint8_t>(StatusCodeOf(ErrorRecord));
    return 0;
}

int32_t GetScannerStatusEx(uint8_t* /*Addres*/, uint8_t* /*PType*/, uint8_t* /*SMode*/,
                           int32_t* ErrCode) {
    if (ErrCode) *ErrCode = StatusCodeOf(ErrorRecord);
    return 1;
}

}  // namespace lmaspi
