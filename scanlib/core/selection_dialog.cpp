// The scanner selection dialog behind ChooseScanner. The dialog shows what
// the last InitializeScanner found (AdapterCount, AdapterName, DeviceName,
// DeviceKind) and changes SelectedAdapter and SelectedID only on OK; closing
// it from the system menu leaves the selection and lmdrv32.ini as they were.
// The procedure runs inside the one ChooseScanner call, so it uses the
// library's operations directly, never its exports.
#include "core/selection_dialog.h"

#include <array>
#include <cstring>
#include <string>

#include "core/buffers.h"
#include "core/discovery.h"
#include "core/library_exports.h"
#include "core/paths.h"
#include "core/state.h"

namespace lmaspi {

uint8_t DialogAdapter;
int32_t DialogID;

namespace {

constexpr const char* kTemplateName = "ChooseScanner";

// Set while the "not a scanner" box is open: a second one does not open.
bool ScannerBoxOpen;
// The procedure has seen WM_INITDIALOG of the current ChooseScanner call.
bool DialogStarted;

// A name entry of the tables up to its terminator (or its full size).
std::string EntryText(std::span<const uint8_t> entry) {
    const void* end = std::memchr(entry.data(), 0, entry.size());
    const size_t n =
        end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - entry.data()) : entry.size();
    return std::string(reinterpret_cast<const char*>(entry.data()), n);
}

// DeviceKind of a position, 0 outside the table.
uint32_t KindAt(uint32_t adapter, int32_t index) {
    if (adapter >= kMaxAdapters || index < 0 || index >= kTargetIndexes) return 0;
    return DeviceKind[adapter][static_cast<size_t>(index)];
}

// The highest target index of the adapter that holds a scanner, or -1.
int32_t HighestScanner(uint32_t adapter) {
    for (int32_t k = kTargetIndexes - 1; k >= 0; --k) {
        if (KindAt(adapter, k) != 0) return k;
    }
    return -1;
}

void CheckRadio(plat_window dialog, int32_t index) {
    if (index >= 0 && index < kTargetIndexes) {
        plat_check_dlg_button(dialog, kDialogFirstRadio + index, PLAT_BST_CHECKED);
    }
}

void UncheckAllRadios(plat_window dialog) {
    for (int32_t k = 0; k < kTargetIndexes; ++k) {
        plat_check_dlg_button(dialog, kDialogFirstRadio + k, PLAT_BST_UNCHECKED);
    }
}

// A click on the radio of target index k.
void PickPosition(plat_window dialog, int32_t k) {
    UncheckAllRadios(dialog);
    if (KindAt(DialogAdapter, k) != 0) {
        CheckRadio(dialog, k);
        DialogID = k;
        return;
    }
    if (!ScannerBoxOpen) {
        ScannerBoxOpen = true;
        plat_message_box(dialog, "This SCSI device is not a Lumedra scanner", "Error",
                         PLAT_MB_OK | PLAT_MB_ICONINFORMATION);
        ScannerBoxOpen = false;
    }
    CheckRadio(dialog, DialogID);
}

// "Next": the following adapter, wrapping to 0, that holds a scanner, with
// its highest scanner position on. One pass over all adapters at most: when
// none holds a scanner (or there are no adapters) nothing changes.
void NextAdapter(plat_window dialog) {
    const uint32_t count = AdapterCount;
    uint32_t adapter = DialogAdapter;
    int32_t id = -1;
    for (uint32_t pass = 0; pass < count && id < 0; ++pass) {
        adapter = adapter + 1 >= count ? 0 : adapter + 1;
        id = HighestScanner(adapter);
    }
    if (id < 0) return;
    DialogAdapter = static_cast<uint8_t>(adapter);
    DialogID = id;
    ShowAdapter(dialog, DialogAdapter, DialogID);
}

uint32_t LowWord(uintptr_t value) { return static_cast<uint32_t>(value & 0xFFFFu); }

}  // namespace

void ShowAdapter(plat_window dialog, uint8_t adapter, int32_t id) {
    const std::string line = "SCSI CARD : " + EntryText(AdapterNameAt(adapter));
    plat_set_dlg_item_text(dialog, kDialogAdapterLine, line.c_str());
    for (int32_t k = 0; k < kTargetIndexes; ++k) {
        std::string text = "ID 0: ";
        text[3] = static_cast<char>('0' + k);
        text += EntryText(DeviceNameAt(adapter, static_cast<uint32_t>(k)));
        plat_set_dlg_item_text(dialog, kDialogFirstRadio + k, text.c_str());
        plat_check_dlg_button(dialog, kDialogFirstRadio + k, PLAT_BST_UNCHECKED);
    }
    if (id >= 0) CheckRadio(dialog, id);
}

void SaveSelection(uint8_t adapter, int32_t id) {
    std::array<char, kPathChars> path{};
    if (!WindowsDirectoryPath(kSelectionFile, path)) return;
    std::array<char, 16> value{};
    plat_format_decimal(value.data(), value.size(), static_cast<int16_t>(adapter));
    plat_profile_write_string(kSelectionSection, kSelectAdapterKey, value.data(), path.data());
    plat_format_decimal(value.data(), value.size(), static_cast<int16_t>(id));
    plat_profile_write_string(kSelectionSection, kSelectIdKey, value.data(), path.data());
}

intptr_t ChooseScannerProc(plat_window dialog, uint32_t message, uintptr_t wparam,
                           intptr_t /*lparam*/) {
    switch (message) {
        case PLAT_WM_INITDIALOG:
            DialogStarted = true;
            ShowAdapter(dialog, SelectedAdapter, SelectedID);
            DialogAdapter = SelectedAdapter;
            DialogID = SelectedID;
            if (AdapterCount <= 1) plat_enable_window(plat_get_dlg_item(dialog, kDialogNext), 0);
            return 1;
        case PLAT_WM_COMMAND: {
            const int32_t id = static_cast<int32_t>(LowWord(wparam));
            if (id == PLAT_IDOK) {
                SelectedAdapter = DialogAdapter;
                SelectedID = DialogID;
                SaveSelection(SelectedAdapter, SelectedID);
                plat_end_dialog(dialog, 1);
                return 1;
            }
            if (id >= kDialogFirstRadio && id < kDialogFirstRadio + kTargetIndexes) {
                PickPosition(dialog, id - kDialogFirstRadio);
                return 1;
            }
            if (id == kDialogNext) {
                NextAdapter(dialog);
                return 1;
            }
            // Everything else, the cancel command of Escape too, is not handled:
            // Escape does not close the dialog.
            return 0;
        }
        case PLAT_WM_SYSCOMMAND:
            if ((wparam & 0xFFF0u) == PLAT_SC_CLOSE) {
                plat_end_dialog(dialog, 0);
                return 1;
            }
            return 0;
        default:
            return 0;
    }
}

int32_t ChooseScanner(LMASPI32_WINDOW parent) {
    ErrorRecord.ErrorCode = 0;
    DialogStarted = false;
    const intptr_t result = plat_dialog_box(ModuleHandle, kTemplateName,
                                            static_cast<plat_window>(parent), ChooseScannerProc, 0);
    // A dialog that never reached its procedure was not shown (Win32 gives 0,
    // not -1, for a parent window that does not exist).
    if (result == -1 || !DialogStarted) {
        plat_message_box(nullptr, "Unable to display dialog", "System Error",
                         PLAT_MB_SYSTEMMODAL | PLAT_MB_ICONSTOP);
        return 0;
    }
    return 1;
}

}  // namespace lmaspi
