// Colour matrix: loading from cm3.ini, SetColorMatrix and the download block.
// Not built yet: every operation here fails with 0.
#include "core/library_exports.h"

namespace lmaspi {

int32_t SetColorMatrix(COLORMATRIX* /*matrix*/) { return 0; }

}  // namespace lmaspi
