// Scanner ability: the ability records and the library's scanner description (ScannerCapability,
// FeatureFlags, ...). The model classification and model table go beside it. Not built yet: every
// operation here fails with 0.
#include "core/library_exports.h"

namespace lmaspi {

int32_t GetScannerAbility(SCANNERABILITY* /*ability*/) { return 0; }
int32_t GetScannerAbilityEx(SCANNERABILITYEX* /*ability*/) { return 0; }

}  // namespace lmaspi
