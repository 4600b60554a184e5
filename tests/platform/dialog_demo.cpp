// A program with one dialog, for the terminal tests: dialog_demo MODULE runs
// the template TERMDLG of the fixture module MODULE on the terminal and then
// prints "result=N", the value the dialog ended with (-1: not shown).
// dialog_demo MODULE catch-int first installs a SIGINT handler that only
// counts, as a program that goes on after an interrupt has, and prints
// "interrupts=N" after the result. dialog_demo MODULE box shows a message
// box without a dialog and prints "box=N", the button pressed.
// dialog_demo MODULE nohup ignores SIGHUP, as a program started by nohup
// does, and exits with status 10 when the dialog ended with -1 (the terminal
// hung up under it, say, where nothing can be printed).
//
// The procedure: "Slot 1" is on at the start and "Next" disabled; the line
// at the top says "Wait" until a timer of 20 ms has run once. A click on
// "Slot 1" or "Slot 2" turns that one on ("Slot 2" also enables "Next"); a
// click on "Slot 0" is answered with a message box and the previous choice
// comes back. "Next" sets the line at the top to "Next pressed" and disables
// itself. OK ends the dialog with 100 + the slot; the system menu's close
// with 7. Escape (IDCANCEL) is ignored.
#include <signal.h>

#include <cstdio>
#include <cstring>

#include "lmplat/platform.h"

namespace {

constexpr int32_t kLine = 201, kSlot0 = 210, kWide = 220, kNext = 230;
int g_slot = 1;
volatile sig_atomic_t g_interrupts = 0;

void OnInterrupt(int) { g_interrupts = g_interrupts + 1; }

void ShowSlot(plat_window dialog) {
    for (int k = 0; k < 3; ++k) {
        plat_check_dlg_button(dialog, kSlot0 + k, k == g_slot ? PLAT_BST_CHECKED : 0);
    }
}

intptr_t Proc(plat_window dialog, uint32_t message, uintptr_t wparam, intptr_t) {
    if (message == PLAT_WM_INITDIALOG) {
        plat_set_dlg_item_text(dialog, kLine, "Wait");
        ShowSlot(dialog);
        plat_enable_window(plat_get_dlg_item(dialog, kNext), 0);
        plat_set_timer(dialog, 1, 20);
        return 1;
    }
    if (message == PLAT_WM_TIMER) {
        plat_kill_timer(dialog, 1);
        plat_set_dlg_item_text(dialog, kLine, "Choose where the page goes");
        return 1;
    }
    if (message == PLAT_WM_SYSCOMMAND && (wparam & 0xFFF0u) == PLAT_SC_CLOSE) {
        plat_end_dialog(dialog, 7);
        return 1;
    }
    if (message != PLAT_WM_COMMAND) return 0;
    const int32_t id = static_cast<int32_t>(wparam & 0xFFFFu);
    if (id == PLAT_IDOK) {
        plat_end_dialog(dialog, 100 + g_slot);
    } else if (id == kSlot0) {
        for (int k = 0; k < 3; ++k) plat_check_dlg_button(dialog, kSlot0 + k, 0);
        plat_message_box(dialog, "Slot 0 is reserved for the cover sheet of every batch", "Error",
                         PLAT_MB_OK | PLAT_MB_ICONINFORMATION);
        ShowSlot(dialog);
    } else if (id > kSlot0 && id < kSlot0 + 3) {
        g_slot = id - kSlot0;
        ShowSlot(dialog);
        if (g_slot == 2) plat_enable_window(plat_get_dlg_item(dialog, kNext), 1);
    } else if (id == kNext) {
        plat_set_dlg_item_text(dialog, kLine, "Next pressed");
        plat_enable_window(plat_get_dlg_item(dialog, kNext), 0);
    } else if (id == kWide) {
        return 1;  // an automatic check box: nothing to do
    } else {
        return 0;  // IDCANCEL among them
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const char* option = argc == 3 ? argv[2] : "";
    const bool catch_int = std::strcmp(option, "catch-int") == 0;
    const bool nohup = std::strcmp(option, "nohup") == 0;
    if (argc < 2 || argc > 3 ||
        (argc == 3 && !catch_int && !nohup && std::strcmp(option, "box") != 0)) {
        std::fprintf(stderr, "usage: dialog_demo MODULE [catch-int|box|nohup]\n");
        return 2;
    }
    if (nohup) signal(SIGHUP, SIG_IGN);
    if (std::strcmp(option, "box") == 0) {
        const int box = plat_message_box(nullptr, "Unable to display dialog", "System Error",
                                         PLAT_MB_OK | PLAT_MB_ICONSTOP | PLAT_MB_SYSTEMMODAL);
        std::printf("box=%d\n", box);
        return 0;
    }
    if (catch_int) {
        struct sigaction sa {};
        sa.sa_handler = OnInterrupt;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, nullptr);
    }
    plat_module module = plat_load_library(argv[1]);
    if (!module) {
        std::fprintf(stderr, "dialog_demo: cannot load %s\n", argv[1]);
        return 2;
    }
    const intptr_t result = plat_dialog_box(module, "TERMDLG", nullptr, Proc, 0);
    std::printf("result=%ld\n", static_cast<long>(result));
    if (catch_int) std::printf("interrupts=%d\n", static_cast<int>(g_interrupts));
    return nohup && result == -1 ? 10 : 0;
}
