// Flash memory: the information block and reading and writing the contents in pieces.
// Not built yet: every operation here fails with 0.
#include "core/library_exports.h"

namespace lmaspi {

int32_t ReadFlashRAMInfo(FLASHRAMINFO* /*info*/) { return 0; }
int32_t ReadFlashRAMData(uint8_t* /*data*/, uint32_t /*length*/, uint8_t /*select*/) { return 0; }
int32_t WriteFlashRAMData(uint8_t* /*data*/, uint32_t /*length*/, uint8_t /*select*/) { return 0; }

}  // namespace lmaspi
