// Resources, dialogs, windows and thread messages on Windows: the real API.
#include <windows.h>

#include "lmplat/platform.h"

extern "C" {

int plat_load_string(plat_module module, uint32_t id, char* buf, int size) {
    if (!buf || size <= 0) return 0;
    buf[0] = '\0';
    int n = LoadStringA(reinterpret_cast<HINSTANCE>(module), id, buf, size);
    if (n <= 0) buf[0] = '\0';
    return n > 0 ? n : 0;
}

intptr_t plat_dialog_box(plat_module module, const char* name, plat_window owner,
                         plat_dialog_proc proc, intptr_t param) {
    return DialogBoxParamA(reinterpret_cast<HINSTANCE>(module), name,
                           static_cast<HWND>(owner), reinterpret_cast<DLGPROC>(proc), param);
}

intptr_t plat_send_message(plat_window window, uint32_t message, uintptr_t wparam,
                           intptr_t lparam) {
    return SendMessageA(static_cast<HWND>(window), message, wparam, lparam);
}

plat_window plat_get_parent(plat_window window) {
    return GetParent(static_cast<HWND>(window));
}

int plat_enable_window(plat_window window, int enable) {
    return EnableWindow(static_cast<HWND>(window), enable ? TRUE : FALSE) ? 1 : 0;
}

int plat_destroy_window(plat_window window) {
    return DestroyWindow(static_cast<HWND>(window)) ? 1 : 0;
}

int plat_kill_timer(plat_window window, uintptr_t id) {
    return KillTimer(static_cast<HWND>(window), id) ? 1 : 0;
}

uint32_t plat_current_thread_id(void) { return GetCurrentThreadId(); }

int plat_post_thread_message(uint32_t thread_id, uint32_t message, uintptr_t wparam,
                             intptr_t lparam) {
    return PostThreadMessageA(thread_id, message, wparam, lparam) ? 1 : 0;
}

}  // extern "C"
