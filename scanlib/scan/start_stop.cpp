// Scan start, stop and calibration, and the small controls around a scan.
// Not built yet: every operation here fails with 0.
#include "core/library_exports.h"

namespace lmaspi {

int32_t StartScan() { return 0; }
int32_t StopScan() { return 0; }
int32_t DoCalibration(uint8_t /*first*/, uint8_t /*second*/, uint8_t /*third*/) { return 0; }
int32_t FlatbedTransLightSwitch(uint8_t /*on*/) { return 0; }
int32_t SetSpeedMode(uint8_t /*mode*/) { return 0; }
int32_t SlowDownScanSpeed() { return 0; }
int32_t SpeedUpScanSpeed() { return 0; }

}  // namespace lmaspi
