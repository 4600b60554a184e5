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

#ifdef __cplusplus
}
#endif

#endif
