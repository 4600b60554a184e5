/* Test controls of the platform layer. Tests, the simulated-scanner tools and
 * the host program use them; the scanner access library and the driver module
 * never do. They act on the one process-wide instance every module shares. */
#ifndef LMPLAT_CONTROL_H
#define LMPLAT_CONTROL_H

#include "lmplat/platform.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Override the Windows directory (null: back to the setting or default). */
PLAT_API void plat_ctl_set_windows_directory(const char* dir);
/* Override the platform identifier; -1 makes the version query fail;
 * 0 goes back to the setting or default. */
PLAT_API void plat_ctl_set_platform_id(int32_t id);

/* Switch between the real clock (0, the default) and the virtual clock (1).
 * Switch only while no timer is pending. The virtual clock starts at the real
 * tick count of the moment it is switched on and moves only when a wait, a
 * sleep or plat_ctl_clock_advance moves it. */
PLAT_API void plat_ctl_clock_virtual(int on);
PLAT_API int plat_ctl_clock_is_virtual(void);
/* Advance the virtual clock by ms, running every timer that falls due. */
PLAT_API void plat_ctl_clock_advance(uint32_t ms);
/* Number of timers started and neither run nor cancelled. */
PLAT_API uint32_t plat_ctl_pending_timers(void);

/* Allocation failure: let the next `after` calls of plat_global_alloc succeed,
 * then fail the following `count` calls (count 0 ends the injection). */
PLAT_API void plat_ctl_fail_allocations(uint32_t after, uint32_t count);
/* Blocks from plat_global_alloc not yet freed (all modules together). */
PLAT_API uint32_t plat_ctl_live_allocations(void);
/* Make the next `count` calls of plat_event_create fail. */
PLAT_API void plat_ctl_fail_events(uint32_t count);

/* ---- windows and thread messages ---------------------------------------- */

/* A window for tests of window and dialog procedures, owned by parent (may be
 * null): natively a platform window object, on Windows a real hidden popup
 * window (CreateWindowExA) of the platform's own class, so that one test runs
 * on both. Null on failure (also for a parent that does not exist). */
PLAT_API plat_window plat_ctl_window_create(plat_window parent);
/* Attach a procedure: what is sent to the window goes to it (null detaches).
 * 1 on success. */
PLAT_API int plat_ctl_window_set_proc(plat_window window, plat_dialog_proc proc);
/* IsWindow: 0 once the window is destroyed. */
PLAT_API int plat_ctl_window_exists(plat_window window);
/* IsWindowEnabled. */
PLAT_API int plat_ctl_window_enabled(plat_window window);
/* SetTimer(window, id, ms); 1 on success. Natively the timer is recorded but
 * never delivers WM_TIMER (there is no message loop). */
PLAT_API int plat_ctl_set_timer(plat_window window, uintptr_t id, uint32_t ms);
/* 1 while timer id of the window is set (neither killed nor gone with it). */
PLAT_API int plat_ctl_timer_active(plat_window window, uintptr_t id);
/* The oldest message posted to the calling thread (plat_post_thread_message),
 * removed from its queue: 1 with the fields filled (any may be null), 0 when
 * there is none. On Windows PeekMessageA for thread messages. */
PLAT_API int plat_ctl_peek_thread_message(uint32_t* message, uintptr_t* wparam, intptr_t* lparam);

#ifdef __cplusplus
}
#endif

#endif
