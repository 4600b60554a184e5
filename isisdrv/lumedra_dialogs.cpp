// The driver's dialogs: the wait before the page start retries its scan
// parameters ("WAITDIALOG") and its procedure.
#include "lumedra.h"

namespace {

constexpr uintptr_t kWaitTimer = 1004;

}  // namespace

intptr_t TestScannerDlg(void* hDlg, uint32_t message, uintptr_t wParam, intptr_t) {
    switch (message) {
        case PLAT_WM_INITDIALOG:
        case PLAT_WM_TIMER:
            return 1;
        case PLAT_WM_COMMAND:
            if ((wParam & 0xFFFFu) == PLAT_IDCANCEL) {
                plat_send_message(hDlg, PLAT_WM_DESTROY, 0, 0);
            }
            return 1;
        case PLAT_WM_DESTROY:
            plat_kill_timer(hDlg, kWaitTimer);
            plat_enable_window(plat_get_parent(hDlg), 1);
            plat_destroy_window(hDlg);
            return 1;
        default:
            return 0;
    }
}

// "WAITDIALOG" is not among the module's resources: the call returns at once
// (-1) and the page start retries right away.
void ShowWaitDialog(void*) {
    plat_dialog_box(static_cast<plat_module>(PixDefaultInstance), "WAITDIALOG", nullptr,
                    TestScannerDlg, 0);
}
