// The scanner selection dialog (CHOOSESCANNER) behind ChooseScanner.
// Not built yet: every operation here fails with 0.
#include "core/library_exports.h"

namespace lmaspi {

int32_t ChooseScanner(LMASPI32_WINDOW /*parent*/) { return 0; }

}  // namespace lmaspi
