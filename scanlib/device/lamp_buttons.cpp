// Lamp, push buttons and power saving: one READ(10) or SEND(10) each, sent only
// when the abilities or the discovery recorded the service for the scanner.
#include "device/lamp_buttons.h"

#include <array>

#include "core/command_set.h"
#include "core/commands.h"
#include "core/library_exports.h"
#include "core/state.h"

namespace lmaspi {

namespace {

inline constexpr uint32_t kLampOnTimeout = 60000;
inline constexpr uint32_t kServiceTimeout = 3000;  // lamp off, buttons, power save

int32_t InquirySelected() { return Inquiry(SelectedAdapter, SelectedTarget()); }

int32_t SwitchLamp(uint8_t on, uint32_t timeoutMs) {
    if (!InquirySelected()) return 0;
    // Until the abilities have run, ScannerCapability is 0 and nothing is sent.
    if (!(ScannerCapability & kCapabilityLampControl)) return 1;
    const uint8_t data = on;
    return SendData(&data, 0, SEND_LAMP, 1, timeoutMs);
}

bool HasButtons(uint32_t deviceKind) { return (deviceKind & DK_BUTTONS) != 0; }

}  // namespace

uint8_t SelectedTarget() {
    return SelectedID >= 0 && SelectedID < kTargetIndexes ? static_cast<uint8_t>(SelectedID)
                                                          : uint8_t{0xFF};
}

bool EnsureScannerReady() {
    if (ScannerReady) return true;
    if (!InitializeDriver() || !InitializeScanner()) return false;
    ScannerReady = 1;
    return true;
}

int32_t LampOn() { return SwitchLamp(1, kLampOnTimeout); }
int32_t LampOff() { return SwitchLamp(0, kServiceTimeout); }

int32_t SetPowerSaveTime(uint16_t time) {
    std::array<uint8_t, 2> data{};
    PutBE16(data, time);
    if (!(ScannerCapability & kCapabilityPowerSave)) return 1;
    return SendData(data.data(), 0, SEND_POWER_SAVE_TIME, data.size(), kServiceTimeout);
}

int32_t ResetPushButton() {
    // No scanner answering is not a failure here.
    if (!InquirySelected()) return 1;
    if (!HasButtons(SelectedDeviceKind())) return 1;
    const uint8_t data = 1;
    return SendData(&data, 0, SEND_PUSH_BUTTON_RESET, 1, kServiceTimeout);
}

int32_t ReadPushButton(uint8_t* data) {
    if (!data) return 0;
    data[0] = 0;
    if (!InquirySelected()) return 0;
    if (HasButtons(SelectedDeviceKind())) {
        // The result is ignored: data holds what the transfer left.
        ReadData(data, 0, kButtonStateBytes, READ_PUSH_BUTTON, kServiceTimeout, SelectedAdapter,
                 SelectedTarget());
    }
    return 1;
}

int32_t CheckPushButton(uint16_t* code) {
    if (!code) return 0;
    if (ScanInProgress == 1) {
        *code = 0;
        return 1;
    }
    if (!EnsureScannerReady()) return 0;

    if (HasButtons(SelectedDeviceKind())) {
        if (!InquirySelected()) return 0;
        std::array<uint8_t, kButtonStateBytes> state{};
        if (ReadPushButton(state.data())) {
            if (state[0] & kButtonPressed) {
                *code = ButtonOwner;
                return 1;
            }
            *code = 0;
        }
    }

    // Poll every scanner with buttons, the selected one included.
    for (uint16_t a = 0; a < AdapterCount && a < kMaxAdapters; ++a) {
        for (uint8_t i = 1; i < kTargetIndexes; ++i) {
            if (!HasButtons(DeviceKind[a][i])) continue;
            const auto adapter = static_cast<uint8_t>(a);
            if (!Inquiry(adapter, i)) return 0;
            std::array<uint8_t, kButtonPollBytes> state{};
            if (!ReadData(state.data(), 0, kButtonPollBytes, READ_PUSH_BUTTON, kServiceTimeout,
                          adapter, i) ||
                !(state[0] & kButtonPressed)) {
                continue;
            }
            if (adapter != SelectedAdapter || i != SelectedID) {
                // The pressed scanner takes over the selection (not written to lmdrv32.ini).
                SelectedAdapter = adapter;
                SelectedID = i;
                ButtonOwner = ButtonOwner == 1 ? 2 : 1;
            }
            *code = ButtonOwner;
            return 1;
        }
    }
    *code = 0;
    return 1;
}

int32_t InitialButton(BUTTONINFO* info) {
    ErrorRecord.ErrorCode = 0;
    if (ScanInProgress == 1) {
        ErrorRecord.ErrorCode = ERR_SCANNING;
        return 0;
    }
    if (!info) return 0;
    info->Status = 0;
    if (!EnsureScannerReady()) return 0;
    info->Status = 1;
    if (HasButtons(SelectedDeviceKind())) {
        info->Status |= 2;
        info->Buttons = kButtonCount;
    }
    return 1;
}

}  // namespace lmaspi
