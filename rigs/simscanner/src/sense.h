// Sense data as the device reports it after CHECK CONDITION: fixed format,
// 18 bytes, handed to the host as autosense.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace simscsi {

struct Sense {
    uint8_t key = 0;
    uint8_t asc = 0;
    uint8_t ascq = 0;
    friend bool operator==(const Sense&, const Sense&) = default;
};

namespace sense {
inline constexpr Sense kInvalidOpcode{0x05, 0x20, 0x00};     // ILLEGAL REQUEST
inline constexpr Sense kInvalidField{0x05, 0x24, 0x00};      // ILLEGAL REQUEST
inline constexpr Sense kListLength{0x05, 0x1A, 0x00};        // parameter list length error
inline constexpr Sense kInvalidParameter{0x05, 0x26, 0x00};  // invalid field in parameter list
inline constexpr Sense kNotReadyBecoming{0x02, 0x04, 0x01};  // NOT READY, becoming ready
inline constexpr Sense kWriteError{0x03, 0x0C, 0x00};        // MEDIUM ERROR, write error
inline constexpr Sense kInvalidValue{0x05, 0x26, 0x02};      // parameter value invalid
inline constexpr Sense kSequenceError{0x05, 0x2C, 0x00};     // command sequence error
inline constexpr Sense kInvalidWindows{0x05, 0x2C, 0x02};    // invalid combination of windows
inline constexpr Sense kNoPaper{0x02, 0x3A, 0x00};           // NOT READY, medium not present
inline constexpr Sense kPaperJam{0x03, 0x80, 0x01};          // MEDIUM ERROR, feeder jam
inline constexpr Sense kCoverOpen{0x02, 0x80, 0x02};         // NOT READY, feeder cover open
}  // namespace sense

inline constexpr size_t kFixedSenseLength = 18;

// 0x70 (current error, fixed format), key at byte 2, additional length 10 at
// byte 7, ASC at byte 12, ASCQ at byte 13; all other bytes 0.
std::vector<uint8_t> fixed_sense(const Sense& s);

}  // namespace simscsi
