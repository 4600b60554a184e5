// A scanner of the Lumedra/Quillon family: INQUIRY from its model record,
// TEST UNIT READY, RESERVE UNIT, RELEASE UNIT, and READ(10) / SEND(10) with
// the data types of the device services the model offers (lamp, push
// buttons, power saving, flash memory, colour matrix). More commands and
// data types register here as the model grows.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "data_transfer.h"
#include "device_core.h"
#include "device_service.h"
#include "inquiry_builder.h"
#include "model_table.h"

namespace simscsi {

class ScannerDevice : public DeviceCore {
public:
    ScannerDevice(const ScannerModel& model, DeviceContext context);

private:
    void describe_state(std::string& text) const override;
    bool device_control(const std::vector<std::string>& words, std::string& reply,
                        bool& ok) override;
    Reply reserve_unit(const Command& command);
    Reply release_unit(const Command& command);

    const ScannerModel& model_;
    std::array<uint8_t, kScannerInquiryLength> inquiry_;
    bool reserved_ = false;
    DataTypeTable read_types_;
    DataTypeTable send_types_;
    std::vector<std::unique_ptr<DeviceService>> services_;
};

}  // namespace simscsi
