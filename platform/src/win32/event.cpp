// Events on Windows: a plat_event is the event HANDLE.
#include <windows.h>

#include "internal.h"

namespace lmplat {

// Maps events straight onto Win32 calls, holding no state of its own; who creates an event must
// close it.
plat_event os_event_create(bool manual_reset, bool initially_signaled) {
    return CreateEventA(nullptr, manual_reset, initially_signaled, nullptr);
}

int os_event_set(plat_event event) { return SetEvent(event) ? 1 : 0; }

int os_event_reset(plat_event event) { return ResetEvent(event) ? 1 : 0; }

int os_event_close(plat_event event) { return CloseHandle(event) ? 1 : 0; }

Poll os_event_poll(plat_event event) {
    // A zero timeout returns at once, but finding an auto-reset event signaled still resets it.
    switch (WaitForSingleObject(event, 0)) {
        case WAIT_OBJECT_0:
            return Poll::signaled;
        case WAIT_TIMEOUT:
            return Poll::unsignaled;
        default:
            return Poll::failed;
    }
}

uint32_t os_event_wait_real(plat_event event, uint32_t timeout_ms) {
    // The raw WAIT_* code goes back, unlike the Poll value above.
    return WaitForSingleObject(event, timeout_ms);
}

}  // namespace lmplat
