/*
 * Turns a Sense triple into zero-filled fixed-format bytes.
 */
#include "sense.h"

namespace simscsi {

std::vector<uint8_t> fixed_sense(const Sense& s) {
    std::vector<uint8_t> data(kFixedSenseLength, 0);
    data[0] = 0x70;
    // The mask keeps the flag bits above the key clear.
    data[2] = static_cast<uint8_t>(s.key & 0x0F);
    // Counts the bytes that follow byte 7.
    data[7] = static_cast<uint8_t>(kFixedSenseLength - 8);
    data[12] = s.asc;
    data[13] = s.ascq;
    return data;
}

}  // namespace simscsi
