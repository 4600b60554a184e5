/*
 * Keeps the last accepted SEND block and prints it as hex; a rejected transfer leaves the earlier
 * block in place.
 */
#include "colour_matrix.h"

#include <algorithm>

namespace simscsi {

ColourMatrix::ColourMatrix(TransferTables tables) {
    // The handler captures this, so the object must stay put while the table can call it.
    tables.send.add(kTypeColourMatrix, [this](const Transfer& t) { return send(t); });
}

Reply ColourMatrix::send(const Transfer& t) {
    if (auto bad = check_no_qualifier(t)) return Reply::check(*bad);
    if (auto bad = check_send_length(t, kColourMatrixLength)) return Reply::check(*bad);
    // std::copy checks no bounds, so the length test must come first.
    std::copy(t.data.begin(), t.data.end(), block_.begin());
    return Reply::good();
}

void ColourMatrix::describe(std::string& text) const {
    static constexpr char kDigits[] = "0123456789abcdef";
    text += "colormatrix=";
    for (uint8_t b : block_) {
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0F];
    }
    text += '\n';
}

}  // namespace simscsi
