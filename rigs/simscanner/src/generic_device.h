// A device of another type on the bus (a disk, or any peripheral type): it
// answers INQUIRY with its type and TEST UNIT READY with GOOD, nothing else.
#pragma once

#include <array>
#include <string>

#include "device_core.h"
#include "inquiry_builder.h"

namespace simscsi {

class GenericDevice : public DeviceCore {
public:
    // name is the configuration value it was made from ("disk", "device:5").
    GenericDevice(std::string name, uint8_t device_type, DeviceContext context);

private:
    void describe_state(std::string& text) const override;

    std::string name_;
    uint8_t type_;
    std::array<uint8_t, kGenericInquiryLength> inquiry_;
};

}  // namespace simscsi
