/*
 * Keeps the power-save time the host sends: the constructor registers the handler, an accepted
 * SEND replaces the value and describe prints it.
 */
#include "power_save.h"

namespace simscsi {

PowerSave::PowerSave(TransferTables tables) {
    tables.send.add(kTypePowerSave, [this](const Transfer& t) { return send(t); });
}

Reply PowerSave::send(const Transfer& t) {
    if (auto bad = check_no_qualifier(t)) return Reply::check(*bad);
    if (auto bad = check_send_length(t, 2)) return Reply::check(*bad);
    // The length check must come first, as both bytes are read: 01 2C gives 300.
    minutes_ = static_cast<uint16_t>(t.data[0] << 8 | t.data[1]);
    return Reply::good();
}

void PowerSave::describe(std::string& text) const {
    text += "powersave=" + std::to_string(minutes_) + '\n';
}

}  // namespace simscsi
