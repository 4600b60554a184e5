// Power saving (INQUIRY byte 52 bit 1): SEND data type 0xA2, qualifier 0,
// two bytes, the time in minutes most significant byte first (0: never
// sleep). The scanner keeps it; 15 at power-up. State: powersave=<n>.
#pragma once

#include "device_service.h"

namespace simscsi {

inline constexpr uint8_t kTypePowerSave = 0xA2;
inline constexpr uint16_t kDefaultPowerSaveMinutes = 15;

class PowerSave final : public DeviceService {
public:
    explicit PowerSave(TransferTables tables);
    void describe(std::string& text) const override;

private:
    Reply send(const Transfer& t);
    uint16_t minutes_ = kDefaultPowerSaveMinutes;
};

}  // namespace simscsi
