// Scanner status: the error record turned into one status code.
// Not built yet: every operation here fails with 0.
#include "core/library_exports.h"

namespace lmaspi {

int32_t GetScannerStatus(uint8_t* /*Addres*/, uint8_t* /*PType*/, uint8_t* /*SMode*/,
                         uint8_t* /*ErrByte*/) {
    return 0;
}
int32_t GetScannerStatusEx(uint8_t* /*Addres*/, uint8_t* /*PType*/, uint8_t* /*SMode*/,
                           int32_t* /*ErrCode*/) {
    return 0;
}

}  // namespace lmaspi
