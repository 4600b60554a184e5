// Tone tables: SetGammaTable and the download to the scanner.
// Not built yet: every operation here fails with 0.
#include "core/library_exports.h"

namespace lmaspi {

int32_t SetGammaTable(uint8_t* /*table*/, uint8_t /*channel*/, uint16_t /*size*/) { return 0; }

}  // namespace lmaspi
