/*
 * Latches button presses made through the text control and lets the host poll and clear them.
 * control updates the last button, the count and the mask together; read copies them out without
 * changing them; an accepted reset clears all three.
 */
#include "push_buttons.h"

#include <algorithm>

namespace simscsi {

PushButtons::PushButtons(TransferTables tables) {
    tables.read.add(kTypePushButton, [this](const Transfer& t) { return read(t); });
    tables.send.add(kTypePushButton, [this](const Transfer& t) { return reset(t); });
}

Reply PushButtons::read(const Transfer& t) const {
    if (auto bad = check_no_qualifier(t)) return Reply::check(*bad);
    if (auto bad = check_read_length(t, {16, 6})) return Reply::check(*bad);
    // The zero fill supplies the unused tail. Five bytes are written below, so even the 6-byte
    // form has room.
    std::vector<uint8_t> data(t.length, 0);
    data[0] = last_ ? 0x80 : 0x00;
    data[1] = last_;
    // The full count is kept in 32 bits and only the reported byte stops at 255.
    data[2] = static_cast<uint8_t>(std::min<uint32_t>(presses_, 255));
    data[3] = pressed_mask_;
    data[4] = kButtonCount;
    return Reply::good_with(std::move(data));
}

Reply PushButtons::reset(const Transfer& t) {
    if (auto bad = check_no_qualifier(t)) return Reply::check(*bad);
    if (auto bad = check_send_length(t, 1)) return Reply::check(*bad);
    if (t.data[0] != 1) return Reply::check(sense::kInvalidParameter);
    last_ = 0;
    presses_ = 0;
    pressed_mask_ = 0;
    return Reply::good();
}

bool PushButtons::control(const std::vector<std::string>& words, std::string& reply, bool& ok) {
    if (words.empty() || words[0] != "press") return false;
    // Returning true with ok false tells the caller that the word was recognised but the command
    // failed.
    ok = false;
    if (words.size() != 2 || words[1].size() != 1 || words[1][0] < '1' ||
        words[1][0] > '0' + kButtonCount) {
        reply = "usage: press <button 1-4>";
        return true;
    }
    last_ = static_cast<uint8_t>(words[1][0] - '0');
    ++presses_;
    // Button 3 sets 1 << 2 = 0x04; the range check above keeps the shift within 0 to 3.
    pressed_mask_ |= static_cast<uint8_t>(1u << (last_ - 1));
    reply = "ok";
    ok = true;
    return true;
}

void PushButtons::describe(std::string& text) const {
    text += "button=" + std::to_string(last_) + '\n';
    text += "button_presses=" + std::to_string(presses_) + '\n';
}

}  // namespace simscsi
