/*
 * Registers a one-byte SEND handler and keeps the lamp state it sets; the checks come before the
 * assignment, so a refused transfer leaves the lamp as it was.
 */
#include "lamp.h"

namespace simscsi {

Lamp::Lamp(TransferTables tables) {
    tables.send.add(kTypeLamp, [this](const Transfer& t) { return send(t); });
}

Reply Lamp::send(const Transfer& t) {
    if (auto bad = check_no_qualifier(t)) return Reply::check(*bad);
    if (auto bad = check_send_length(t, 1)) return Reply::check(*bad);
    if (t.data[0] > 1) return Reply::check(sense::kInvalidParameter);
    on_ = t.data[0] == 1;
    return Reply::good();
}

void Lamp::describe(std::string& text) const { text += on_ ? "lamp=on\n" : "lamp=off\n"; }

}  // namespace simscsi
