// Scan parameters: SetScanParameter builds the window descriptor, line counts and colour alignment.
// Not built yet: every operation here fails with 0.
#include "core/library_exports.h"

namespace lmaspi {

int32_t SetScanParameter(SCANPARAMETER* /*parameter*/) { return 0; }

}  // namespace lmaspi
