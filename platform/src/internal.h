// Internal interface between the portable core of lmplat and its per-OS
// files. Nothing here crosses the library boundary.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "lmplat/control.h"
#include "lmplat/platform.h"

namespace lmplat {

// ---- settings and their test overrides (settings.cpp) ----
// The Windows directory from an override or LUMEDRA_WINDIR, if any.
std::optional<std::string> windows_directory_setting();
// The platform identifier from an override or LUMEDRA_PLATFORM_ID; 0 if none.
int32_t platform_id_setting();
// LUMEDRA_CLOCK=virtual: the process runs on the virtual clock.
bool virtual_clock_setting();
// One plat_global_alloc / plat_event_create call: true when it must fail.
bool take_allocation_failure();
bool take_event_failure();
void count_allocation(int delta);

// ---- directories (os) ----
// The system's own values, used when no setting is given.
bool os_windows_directory(std::string& out);
bool os_system_directory(std::string& out);
int32_t os_platform_id();  // -1 when the query fails

// ---- time (os) ----
uint32_t os_real_tick();
// Sleep until the real tick count has had time to move on from `tick`: to
// the next millisecond boundary of the monotonic clock where the system can
// sleep to one, otherwise for the shortest sleep it offers.
void os_sleep_to_next_tick(uint32_t tick);
// Called once before the timer thread starts: keeps the library mapped as
// long as the thread may run (Windows), nothing on POSIX.
void os_keep_loaded();

// ---- dialog scripts (script_report.cpp) ----
// Report the script step `at` (at >= count: past the last step) that could
// not run as written, and why, on stderr.
void report_script_failure(const plat_dialog_step* steps, uint32_t count, uint32_t at,
                           const std::string& why);
// Clear what the ANSWER steps of a script about to be taken will be filled
// with (caption, text, flags, answered).
void clear_script_answers(plat_dialog_step* steps, uint32_t count);

// ---- clock (clock.cpp) ----
enum class Poll { signaled, unsignaled, failed };
bool clock_is_virtual();
// Move the virtual clock on by ms, running every timer due by then (nothing
// on the real clock).
void clock_advance(uint32_t ms);
// A wait on the virtual clock: poll() checks (and for auto-reset events
// consumes) the event; simulated time moves to due timers or the deadline.
uint32_t clock_virtual_wait(const std::function<Poll()>& poll, uint32_t timeout_ms);

// ---- events (os) ----
plat_event os_event_create(bool manual_reset, bool initially_signaled);
int os_event_set(plat_event event);
int os_event_reset(plat_event event);
int os_event_close(plat_event event);
Poll os_event_poll(plat_event event);
uint32_t os_event_wait_real(plat_event event, uint32_t timeout_ms);

// ---- global memory (os) ----
plat_hglobal os_global_alloc(uint32_t flags, uint32_t bytes);
void* os_global_lock(plat_hglobal mem);
int os_global_unlock(plat_hglobal mem);
plat_hglobal os_global_free(plat_hglobal mem);  // null on success

// ---- profile files (os); arguments are checked by profile.cpp ----
uint32_t os_profile_get_int(const char* section, const char* key, int32_t def, const char* file);
uint32_t os_profile_get_string(const char* section, const char* key, const char* def, char* buf,
                               uint32_t size, const char* file);
int os_profile_write_string(const char* section, const char* key, const char* value,
                            const char* file);

}  // namespace lmplat
