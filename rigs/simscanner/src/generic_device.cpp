/*
 * Builds a 36-byte INQUIRY answer once, in the constructor, and registers it with the shared TEST
 * UNIT READY handler as the device's commands. The state text gives the configured name and the
 * numeric type.
 */
#include "generic_device.h"

#include <cstdio>

#include "standard_commands.h"

namespace simscsi {
namespace {

std::string product_for(uint8_t type) {
    if (type == 0) return "SIMULATED DISK";
    char buf[17];
    // Type 5 gives "SIM DEVICE T05"; type 255 gives 15 characters, still within the 16-byte
    // product field.
    std::snprintf(buf, sizeof buf, "SIM DEVICE T%02u", static_cast<unsigned>(type));
    return buf;
}

}  // namespace

GenericDevice::GenericDevice(std::string name, uint8_t device_type, DeviceContext context)
    : DeviceCore(std::move(context)),
      name_(std::move(name)),
      type_(device_type),
      inquiry_(build_generic_inquiry(device_type, "SIMBUS", product_for(device_type), "1.00")) {
    register_command(kOpTestUnitReady, test_unit_ready);
    register_command(kOpInquiry,
                     [this](const Command& c) { return standard_inquiry(c, inquiry_); });
}

void GenericDevice::describe_state(std::string& text) const {
    text += "model=" + name_ + '\n';
    text += "type=" + std::to_string(type_) + '\n';
}

}  // namespace simscsi
