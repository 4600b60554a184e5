// Colour matrix download (INQUIRY byte 52 bit 4): SEND data type 0x83,
// qualifier 0, 18 bytes, nine 16-bit words c11..c33 as the scanner takes
// them (low byte first, sign and magnitude, 10 fraction bits). The scanner
// stores the block as it came, without judging the coefficients; at
// power-up it holds the identity (0x0400 on the diagonal).
// State: colormatrix=<36 hex digits, the block in byte order>.
#pragma once

#include <array>

#include "device_service.h"

namespace simscsi {

inline constexpr uint8_t kTypeColourMatrix = 0x83;
inline constexpr size_t kColourMatrixLength = 18;

class ColourMatrix final : public DeviceService {
public:
    explicit ColourMatrix(TransferTables tables);
    void describe(std::string& text) const override;

private:
    Reply send(const Transfer& t);
    std::array<uint8_t, kColourMatrixLength> block_{0x00, 0x04, 0, 0, 0, 0, 0, 0,    0x00,
                                                    0x04, 0,    0, 0, 0, 0, 0, 0x00, 0x04};
};

}  // namespace simscsi
