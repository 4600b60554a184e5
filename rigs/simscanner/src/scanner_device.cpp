/*
 * Assembles a simulated scanner from one model record: the constructor patches the INQUIRY data,
 * registers the command handlers and creates a service object for each feature the model has. The
 * services all get the same pair of data type tables, and READ(10) and SEND(10) are answered
 * through those tables. Imaging commands go straight to the scan unit by a raw pointer, while
 * services_ owns it. Text controls and state reports walk services_ in creation order, with the
 * scan unit last.
 */
#include "scanner_device.h"

#include <span>

#include "cdb_check.h"
#include "colour_matrix.h"
#include "flash_memory.h"
#include "lamp.h"
#include "power_save.h"
#include "push_buttons.h"
#include "standard_commands.h"

namespace simscsi {

ScannerDevice::ScannerDevice(const ScannerModel& model, DeviceContext context,
                             const ScanOptions& options)
    : DeviceCore(std::move(context)), model_(model), inquiry_(build_scanner_inquiry(model)) {
    // A negative batch keeps the model's own bits. Otherwise only the batch bits of byte 50 are
    // replaced, and stray bits of the option are masked off.
    if (options.batch >= 0 && model.has_extended) {
        constexpr uint8_t kBatchBits = inq::kBatchTone | inq::kBatchWindow;
        inquiry_[50] =
            static_cast<uint8_t>((inquiry_[50] & ~kBatchBits) | (options.batch & kBatchBits));
    }
    // Width 0 keeps the model's flatbed size, even if a length is given. High byte first: a width
    // of 2550 (0x09F6) is stored as 0x09, 0xF6.
    if (options.flatbed_width != 0 && model.has_extended) {
        inquiry_[81] = static_cast<uint8_t>(options.flatbed_width >> 8);
        inquiry_[82] = static_cast<uint8_t>(options.flatbed_width);
        inquiry_[83] = static_cast<uint8_t>(options.flatbed_length >> 8);
        inquiry_[84] = static_cast<uint8_t>(options.flatbed_length);
    }
    register_command(kOpTestUnitReady, test_unit_ready);
    register_command(kOpInquiry, [this](const Command& c) {
        return standard_inquiry(c, std::span(inquiry_).first(model_.inquiry_length));
    });
    register_command(kOpReserveUnit, [this](const Command& c) { return reserve_unit(c); });
    register_command(kOpReleaseUnit, [this](const Command& c) { return release_unit(c); });
    // The table is looked at when a command arrives, not here, so it can be filled by the services
    // created below.
    register_command(kOpRead10, [this](const Command& c) { return read10(c, read_types_); });
    register_command(kOpSend10, [this](const Command& c) { return send10(c, send_types_); });

    const TransferTables tables{read_types_, send_types_};
    if (has_lamp_control(model)) services_.push_back(std::make_unique<Lamp>(tables));
    if (has_push_buttons(model)) services_.push_back(std::make_unique<PushButtons>(tables));
    if (has_power_save(model)) services_.push_back(std::make_unique<PowerSave>(tables));
    if (has_matrix_download(model)) services_.push_back(std::make_unique<ColourMatrix>(tables));
    if (has_flash(model)) {
        // The parameter context was moved from in the initialiser list, so the base class's copy
        // must be used.
        services_.push_back(std::make_unique<FlashMemory>(tables, model, this->context()));
    }
    auto unit = std::make_unique<ScanUnit>(model, tables, options);
    // Must be taken before the move, which leaves unit null; the object itself stays at the same
    // address.
    scan_unit_ = unit.get();
    services_.push_back(std::move(unit));
    register_command(kOpSetWindow, [this](const Command& c) { return scan_unit_->set_window(c); });
    register_command(kOpScan, [this](const Command& c) { return scan_unit_->scan(c); });
    register_command(kOpObjectPosition,
                     [this](const Command& c) { return scan_unit_->object_position(c); });
    register_command(kOpFeederStatus,
                     [this](const Command& c) { return scan_unit_->feeder_status(c); });
}

// RESERVE UNIT and RELEASE UNIT: byte 1 holds third-party and extent bits
// besides the LUN, bytes 2-4 the reservation id and extent list length; the
// scanner supports neither, so all must be 0. One initiator: a second RESERVE
// succeeds, RELEASE of a free unit succeeds.
Reply ScannerDevice::reserve_unit(const Command& command) {
    if (auto bad = check_zero_bytes(command.cdb, {1, 2, 3, 4})) return Reply::check(*bad);
    if (auto bad = check_direction(command, Phase::None)) return Reply::check(*bad);
    reserved_ = true;
    return Reply::good();
}

Reply ScannerDevice::release_unit(const Command& command) {
    if (auto bad = check_zero_bytes(command.cdb, {1, 2, 3, 4})) return Reply::check(*bad);
    if (auto bad = check_direction(command, Phase::None)) return Reply::check(*bad);
    reserved_ = false;
    return Reply::good();
}

// The result says whether the words were claimed, ok whether they succeeded. The first service to
// claim them ends the search.
bool ScannerDevice::device_control(const std::vector<std::string>& words, std::string& reply,
                                   bool& ok) {
    for (const auto& service : services_) {
        if (service->control(words, reply, ok)) return true;
    }
    // Reached only when no service claimed the words, so "press" gets a specific error here
    // instead of passing as an unknown control.
    if (!words.empty() && words[0] == "press") {
        reply = "model " + std::string(model_.key) + " has no push buttons";
        ok = false;
        return true;
    }
    return false;
}

void ScannerDevice::describe_state(std::string& text) const {
    text += "model=" + std::string(model_.key) + '\n';
    text += "product=" + std::string(model_.product) + '\n';
    text += "reserved=" + std::string(reserved_ ? "1" : "0") + '\n';
    for (const auto& service : services_) service->describe(text);
}

}  // namespace simscsi
