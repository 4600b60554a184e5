// Scanner discovery and initialisation: InitializeScanner probes every adapter and selects the
// scanner; ResetScanner fills a default parameter record. Not built yet: every operation here fails
// with 0.
#include "core/library_exports.h"

namespace lmaspi {

int32_t InitializeScanner() { return 0; }
int32_t ResetScanner(SCANPARAMETER* /*parameter*/) { return 0; }

}  // namespace lmaspi
