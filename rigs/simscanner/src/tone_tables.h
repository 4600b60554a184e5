// Tone tables (SEND 0x81, qualifier 0, 1, 2 = the table of channel 1, 2, 3;
// grey modes use the table of their channel, luminance the one of channel
// 2), 4096 bytes each, on models that take downloaded tables. The scanner
// reads them in the form set by `tone form 8|16` (configuration option
// `tone16`):
//   8-bit form: entry s x v maps the 8-bit value v, s = 16 on ASIC type 3,
//               else 8 (the entries past 2048 are not read);
//   16-bit form: little-endian word s x v maps v to its high byte, s = 8 on
//               ASIC type 3, else 4.
// So the host's expansion of an identity table is the identity. Tables are
// the identity at power-up; a table takes effect at the next SCAN. In
// bilevel modes a downloaded table is read inverted (255 - t), as the host
// inverts line-art tables, unless descriptor byte 57 bit 6 says it sent it
// plain; the power-up tables leave every mode unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "data_transfer.h"

namespace simscsi {

inline constexpr uint8_t kTypeToneTable = 0x81;
inline constexpr uint32_t kToneTableLength = 4096;

using ToneMap = std::array<uint8_t, 256>;

class ToneTables {
public:
    ToneTables(uint8_t asic, bool sixteen_bit);

    // SEND 0x81 with qualifier 0, 1 or 2.
    Reply send(const Transfer& t);
    // The 256-entry map for channel 0, 1 or 2 as the last table sent gives it.
    const ToneMap& map(int channel) const { return maps_[static_cast<size_t>(channel)]; }
    // Whether the host sent the table of a channel since power-up.
    bool downloaded(int channel) const { return downloaded_[static_cast<size_t>(channel)]; }

    void set_sixteen_bit(bool on) { sixteen_bit_ = on; }
    bool sixteen_bit() const { return sixteen_bit_; }
    void describe(std::string& text) const;

private:
    uint8_t asic_;
    bool sixteen_bit_;
    std::array<ToneMap, 3> maps_{};
    std::array<bool, 3> identity_{true, true, true};
    std::array<bool, 3> downloaded_{};
};

}  // namespace simscsi
