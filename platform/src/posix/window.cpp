// Resources, dialogs, windows and thread messages on POSIX.
// (First stage: no resources and no dialog manager yet.)
#include "lmplat/platform.h"

extern "C" {

int plat_load_string(plat_module, uint32_t, char* buf, int size) {
    if (buf && size > 0) buf[0] = '\0';
    return 0;
}

intptr_t plat_dialog_box(plat_module, const char*, plat_window, plat_dialog_proc, intptr_t) {
    return -1;
}

intptr_t plat_send_message(plat_window, uint32_t, uintptr_t, intptr_t) { return 0; }
plat_window plat_get_parent(plat_window) { return nullptr; }
int plat_enable_window(plat_window, int) { return 0; }
int plat_destroy_window(plat_window) { return 0; }
int plat_kill_timer(plat_window, uintptr_t) { return 0; }
uint32_t plat_current_thread_id(void) { return 1; }
int plat_post_thread_message(uint32_t, uint32_t, uintptr_t, intptr_t) { return 0; }

}  // extern "C"
