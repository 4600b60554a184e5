#include "scanner_device.h"

#include "cdb_check.h"
#include "standard_commands.h"

namespace simscsi {

ScannerDevice::ScannerDevice(const ScannerModel& model, DeviceContext context)
    : DeviceCore(std::move(context)), model_(model), inquiry_(build_scanner_inquiry(model)) {
    register_command(kOpTestUnitReady, test_unit_ready);
    register_command(kOpInquiry,
                     [this](const Command& c) { return standard_inquiry(c, inquiry_); });
    register_command(kOpReserveUnit, [this](const Command& c) { return reserve_unit(c); });
    register_command(kOpReleaseUnit, [this](const Command& c) { return release_unit(c); });
}

// RESERVE UNIT and RELEASE UNIT: byte 1 holds third-party and extent bits
// besides the LUN, bytes 2-4 the reservation id and extent list length; the
// scanner supports neither, so all must be 0. One initiator: a second RESERVE
// succeeds, RELEASE of a free unit succeeds.
Reply ScannerDevice::reserve_unit(const Command& command) {
    if (auto bad = check_zero_bytes(command.cdb, {1, 2, 3, 4})) return Reply::check(*bad);
    if (auto bad = check_direction(command, Phase::None)) return Reply::check(*bad);
    // Set only after both checks pass, so a rejected command leaves the reservation as it was.
    reserved_ = true;
    return Reply::good();
}

Reply ScannerDevice::release_unit(const Command& command) {
    if (auto bad = check_zero_bytes(command.cdb, {1, 2, 3, 4})) return Reply::check(*bad);
    if (auto bad = check_direction(command, Phase::None)) return Reply::check(*bad);
    reserved_ = false;
    return Reply::good();
}

void ScannerDevice::describe_state(std::string& text) const {
    text += "model=" + std::string(model_.key) + '\n';
    text += "product=" + std::string(model_.product) + '\n';
    text += "reserved=" + std::string(reserved_ ? "1" : "0") + '\n';
}

}  // namespace simscsi
