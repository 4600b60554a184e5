// Lamp, push buttons and power saving.
// Not built yet: every operation here fails with 0.
#include "core/library_exports.h"

namespace lmaspi {

int32_t LampOn() { return 0; }
int32_t LampOff() { return 0; }
int32_t ResetPushButton() { return 0; }
int32_t ReadPushButton(uint8_t* /*data*/) { return 0; }
int32_t InitialButton(BUTTONINFO* /*info*/) { return 0; }
int32_t CheckPushButton(uint16_t* /*code*/) { return 0; }
int32_t SetPowerSaveTime(uint16_t /*time*/) { return 0; }

}  // namespace lmaspi
