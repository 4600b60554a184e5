// Events: failure injection and the choice between a real and a virtual wait;
// the event objects themselves are the OS file's.
#include "internal.h"

using namespace lmplat;

extern "C" {

plat_event plat_event_create(int manual_reset, int initially_signaled) {
    if (take_event_failure()) return nullptr;
    return os_event_create(manual_reset != 0, initially_signaled != 0);
}

int plat_event_set(plat_event event) { return event ? os_event_set(event) : 0; }

int plat_event_reset(plat_event event) { return event ? os_event_reset(event) : 0; }

uint32_t plat_event_wait(plat_event event, uint32_t timeout_ms) {
    if (!event) return PLAT_WAIT_FAILED;
    if (clock_is_virtual()) {
        return clock_virtual_wait([event] { return os_event_poll(event); }, timeout_ms);
    }
    return os_event_wait_real(event, timeout_ms);
}

int plat_event_close(plat_event event) { return event ? os_event_close(event) : 0; }

}  // extern "C"
