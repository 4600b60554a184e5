// Image data transfer: ReadScan with block reads, line alignment and host-side tone and colour
// correction. Not built yet: every operation here fails with 0.
#include "core/library_exports.h"

namespace lmaspi {

int32_t ReadScan(uint8_t* /*status*/, uint8_t* /*buffer*/, uint32_t /*count*/) { return 0; }

}  // namespace lmaspi
