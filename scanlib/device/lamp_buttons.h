// Lamp, push buttons and power saving, and what the flash exports share with
// the button exports.
#pragma once

#include <cstdint>

namespace lmaspi {

inline constexpr uint8_t kButtonPressed = 0x80;  // button state byte 0
inline constexpr uint16_t kButtonCount = 4;      // BUTTONINFO.Buttons of a scanner with buttons
inline constexpr uint32_t kButtonStateBytes = 16;
inline constexpr uint32_t kButtonPollBytes = 6;

// The target index of the selected scanner, or 0xFF (refused by every command
// routine) when SelectedID is out of range.
uint8_t SelectedTarget();

// When ScannerReady is 0: InitializeDriver, then InitializeScanner; ScannerReady
// becomes 1 when both succeed. False when either failed (ErrorCode as they left it).
bool EnsureScannerReady();

}  // namespace lmaspi
