// A scanner of the Lumedra/Quillon family: INQUIRY from its model record,
// TEST UNIT READY, RESERVE UNIT and RELEASE UNIT; more commands register here
// as the model grows.
#pragma once

#include <array>

#include "device_core.h"
#include "inquiry_builder.h"
#include "model_table.h"

namespace simscsi {

class ScannerDevice : public DeviceCore {
public:
    ScannerDevice(const ScannerModel& model, DeviceContext context);

private:
    void describe_state(std::string& text) const override;
    Reply reserve_unit(const Command& command);
    Reply release_unit(const Command& command);

    const ScannerModel& model_;
    std::array<uint8_t, kScannerInquiryLength> inquiry_;
    bool reserved_ = false;
};

}  // namespace simscsi
