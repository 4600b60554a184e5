// The driver's dialogs: the wait for a busy scanner ("WAITDIALOG") while the
// page start holds parameters that the scanner did not take yet, and its
// procedure TestScannerDlg.
//
// Choices of our own:
// - The dialog waits by itself: WM_INITDIALOG starts timer 1004 (one second)
//   and every tick sends the page's parameters again. When the scanner takes
//   them the dialog ends and the page goes on without another attempt; while
//   the library still answers code 164 (busy) it keeps waiting, for as long
//   as it takes (Cancel ends it); any other failure ends it, and the page
//   start reports that failure.
// - Cancel (also Escape and the close box, which Windows turns into Cancel)
//   stops the wait: the page start tries once more at once, and a scanner
//   still busy fails the page with -4501. The dialog cannot be shown (no
//   template, no terminal natively): the same single retry follows at once.
// - Every failed attempt runs CheckErrorMessage, so the batch state is gone
//   after a wait as after any other error: the next sheet is set up in full.
#include "lumedra.h"

namespace {

constexpr uintptr_t kWaitTimer = 1004;
constexpr uint32_t kWaitIntervalMs = 1000;

// EndDialog results of the wait (a dialog destroyed by Cancel returns 0,
// one that cannot be shown -1).
constexpr intptr_t kParametersSet = 1;
constexpr intptr_t kWaitFailed = 3;

// What the page start hands the dialog (its parameter at WM_INITDIALOG).
struct PendingPage {
    SCANPARAMETER* parameter;
    int32_t error;  // the failure that ended the wait
};
PendingPage* Pending = nullptr;  // while a wait runs

// One more attempt on a tick; true when the wait is over.
bool TryAgain(void* hDlg) {
    if (!Pending || !Pending->parameter || !lpfnSetScanParameter) return false;
    intptr_t result = kParametersSet;
    if (!lpfnSetScanParameter(Pending->parameter)) {
        const int32_t error = CheckErrorMessage();
        if (error == LM_ERR_WAIT_RETRY) return false;  // still busy
        Pending->error = error;
        result = kWaitFailed;
    }
    Pending->parameter = nullptr;  // no attempt after this one
    plat_kill_timer(hDlg, kWaitTimer);
    plat_end_dialog(hDlg, result);
    return true;
}

}  // namespace

intptr_t TestScannerDlg(void* hDlg, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
        case PLAT_WM_INITDIALOG:
            Pending = reinterpret_cast<PendingPage*>(lParam);
            if (Pending) plat_set_timer(hDlg, kWaitTimer, kWaitIntervalMs);
            return 1;
        case PLAT_WM_TIMER:
            if (wParam == kWaitTimer) TryAgain(hDlg);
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

int32_t ShowWaitDialog(SCANPARAMETER* parameter) {
    PendingPage page{parameter, 0};
    const intptr_t result =
        plat_dialog_box(static_cast<plat_module>(PixDefaultInstance), "WAITDIALOG", nullptr,
                        TestScannerDlg, reinterpret_cast<intptr_t>(&page));
    Pending = nullptr;
    if (result == kParametersSet) return 0;
    if (result == kWaitFailed) return page.error;
    return LM_ERR_WAIT_RETRY;
}
