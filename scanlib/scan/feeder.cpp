// Document feeder and page status.
// Not built yet: every operation here fails with 0.
#include "core/library_exports.h"

namespace lmaspi {

int32_t GetADFStatus(uint8_t* /*status*/) { return 0; }
int32_t DoPaperFeed() { return 0; }
int32_t GetEOPStatus() { return 0; }
int32_t GetEOPStatusEx(uint8_t* /*status*/) { return 0; }
int32_t SetPrintPortMode(uint8_t /*mode*/) { return 0; }

}  // namespace lmaspi
