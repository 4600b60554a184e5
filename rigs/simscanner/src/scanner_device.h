// A scanner of the Lumedra/Quillon family: INQUIRY from its model record,
// TEST UNIT READY, RESERVE UNIT, RELEASE UNIT, and READ(10) / SEND(10) with
// the data types of the device services the model offers (lamp, push
// buttons, power saving, flash memory, colour matrix), and the imaging
// commands of its scan unit: SET WINDOW, SCAN, OBJECT POSITION, the feeder
// status command, image data, calibration and tone tables.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "data_transfer.h"
#include "device_core.h"
#include "device_service.h"
#include "inquiry_builder.h"
#include "model_table.h"
#include "scan_unit.h"

namespace simscsi {

class ScannerDevice : public DeviceCore {
public:
    ScannerDevice(const ScannerModel& model, DeviceContext context,
                  const ScanOptions& options = {});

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
    ScanUnit* scan_unit_ = nullptr;  // owned by services_
};

}  // namespace simscsi
