// Push buttons (INQUIRY byte 50 bit 6): four buttons on the front. A press
// (the control "press <1-4>") is latched until the host resets it.
//
// READ data type 0xA1, byte 3 = 0, 16 or 6 bytes (other lengths: 05/24/00):
//   byte 0  bit 7 set while a press is latched; other bits 0
//   byte 1  the button last pressed (1-4), 0 when none is latched
//   byte 2  presses since the last reset, at most 255
//   byte 3  the buttons pressed since the last reset, bit n-1 for button n
//   byte 4  number of buttons (4)
//   bytes 5-15  0
// Reading does not change the latch.
// SEND data type 0xA1, qualifier 0, one byte of value 1: clears the latch
// and the counts; any other value is an invalid parameter (05/26/00).
// State: button=<last pressed, 0 when none latched>, button_presses=<n>.
#pragma once

#include <cstdint>

#include "device_service.h"

namespace simscsi {

inline constexpr uint8_t kTypePushButton = 0xA1;
inline constexpr uint8_t kButtonCount = 4;

class PushButtons final : public DeviceService {
public:
    explicit PushButtons(TransferTables tables);
    void describe(std::string& text) const override;
    // "press <n>"
    bool control(const std::vector<std::string>& words, std::string& reply, bool& ok) override;

private:
    Reply read(const Transfer& t) const;
    Reply reset(const Transfer& t);

    uint8_t last_ = 0;  // 0: no press latched
    uint32_t presses_ = 0;
    uint8_t pressed_mask_ = 0;
};

}  // namespace simscsi
