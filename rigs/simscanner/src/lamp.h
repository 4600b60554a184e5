// Lamp control (INQUIRY byte 50 bit 7): SEND data type 0xA0, qualifier 0,
// one byte, 1 switches the lamp on and 0 off; any other value is an invalid
// parameter (05/26/00). The lamp is off at power-up. State: lamp=on|off.
#pragma once

#include "device_service.h"

namespace simscsi {

inline constexpr uint8_t kTypeLamp = 0xA0;

class Lamp final : public DeviceService {
public:
    explicit Lamp(TransferTables tables);
    void describe(std::string& text) const override;

private:
    Reply send(const Transfer& t);
    bool on_ = false;
};

}  // namespace simscsi
