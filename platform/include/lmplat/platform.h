/* The platform layer (lmplat): the one narrow interface through which the
 * scanner access library, the ISIS driver module and the stand-ins reach the
 * operating system. On Windows every call is the real Win32 API; on POSIX it
 * is our own implementation with Win32 semantics. Nothing above this header
 * knows which one it runs on. The test build of the library adds the test
 * controls of control.h; the library that ships has only this interface.
 *
 * All modules of a process share one copy of this library (one clock, one
 * Windows directory, one set of settings).
 *
 * Settings (read once, at first use; control.h can override them):
 *   LUMEDRA_WINDIR       the Windows directory. POSIX default: the parent of
 *                        the folder that holds this library (it lives in
 *                        <windows>/system32, as the build lays it out).
 *                        On Windows the real Windows directory when unset.
 *   LUMEDRA_PLATFORM_ID  the platform identifier of the version query
 *                        (2 = Windows NT, 1 = Windows 9x, -1 = the query fails).
 *                        POSIX default 2; on Windows the real value when unset.
 *   LUMEDRA_CLOCK        "virtual": the process runs on the virtual clock,
 *                        which moves only when a wait or a sleep moves it, so
 *                        that time-outs pass at once (a simulated bus's runs,
 *                        lmscan --sim-virtual-clock). Otherwise the real clock.
 * The system directory is the Windows directory followed by "\system32" when
 * the platform identifier is 2 and by "\system" otherwise (the real one on
 * Windows when neither setting is given).
 *
 * Paths: callers build paths the Windows way, with backslashes; on POSIX every
 * backslash is taken as the path separator. File names are used as spelled. */
#ifndef LMPLAT_PLATFORM_H
#define LMPLAT_PLATFORM_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(LMPLAT_BUILDING)
#define PLAT_API __declspec(dllexport)
#else
#define PLAT_API __declspec(dllimport)
#endif
#else
#define PLAT_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- version and directories ------------------------------------------ */

#define PLAT_ID_WIN32_WINDOWS 1u
#define PLAT_ID_WIN32_NT 2u

/* The version query: 1 and *platform_id filled, or 0 when the query fails. */
PLAT_API int plat_get_version(uint32_t* platform_id);

/* GetWindowsDirectoryA / GetSystemDirectoryA semantics: when the path and its
 * terminating NUL fit into size bytes, copy it and return its length without
 * the NUL; otherwise leave buf untouched and return the size needed including
 * the NUL. Returns 0 on failure. */
PLAT_API uint32_t plat_windows_directory(char* buf, uint32_t size);
PLAT_API uint32_t plat_system_directory(char* buf, uint32_t size);

/* ---- libraries ---------------------------------------------------------- */

typedef struct plat_module_tag* plat_module;

/* Load a library by path (null on failure); loading the same file twice
 * returns the same module and counts a reference. */
PLAT_API plat_module plat_load_library(const char* path);
/* The address of an export by name, or null. */
PLAT_API void* plat_get_proc(plat_module module, const char* name);
/* Drop one reference; 1 on success. */
PLAT_API int plat_free_library(plat_module module);
/* The module that contains an address (for a library's own handle), or null. */
PLAT_API plat_module plat_module_of(const void* address);

/* ---- events ------------------------------------------------------------- */

/* On Windows a plat_event is the event HANDLE itself, so a handle created here
 * can be given to any Win32 component (for example as SRB_PostProc). */
typedef void* plat_event;

#define PLAT_INFINITE 0xFFFFFFFFu
#define PLAT_WAIT_SIGNALED 0u
#define PLAT_WAIT_TIMEOUT 0x102u
#define PLAT_WAIT_FAILED 0xFFFFFFFFu

/* An unnamed event; null on failure (also when failure is injected). */
PLAT_API plat_event plat_event_create(int manual_reset, int initially_signaled);
PLAT_API int plat_event_set(plat_event event);
PLAT_API int plat_event_reset(plat_event event);
/* Wait until the event is signalled or timeout_ms pass. On the virtual clock a
 * wait advances simulated time to the next due timer or to its deadline,
 * whichever comes first, running the timers that fall due on the way. */
PLAT_API uint32_t plat_event_wait(plat_event event, uint32_t timeout_ms);
PLAT_API int plat_event_close(plat_event event);

/* ---- time --------------------------------------------------------------- */

/* Milliseconds since an arbitrary start, wrapping at 2^32 (GetTickCount). */
PLAT_API uint32_t plat_tick_count(void);
/* Sleep; on the virtual clock it advances simulated time (running due timers). */
PLAT_API void plat_sleep(uint32_t ms);
/* Return once the tick count differs from `tick` (at once if it already
 * does). On the real clock it sleeps only to the tick's next change, not a
 * whole millisecond past it; on the virtual clock it advances to that change. */
PLAT_API void plat_sleep_past_tick(uint32_t tick);

/* Timers: run proc(context) once, delay_ms from now. On the real clock the
 * call comes from the platform's timer thread; on the virtual clock from the
 * thread that advances simulated time past the due time (a wait, a sleep or
 * plat_ctl_clock_advance). Returns a non-zero id, 0 on failure. */
typedef void (*plat_timer_proc)(void* context);
PLAT_API uint32_t plat_timer_start(uint32_t delay_ms, plat_timer_proc proc, void* context);
/* 1 when the timer was removed before it ran (proc will never be called);
 * 0 when it already ran or is unknown. When proc is running on another
 * thread, waits until it has returned. */
PLAT_API int plat_timer_cancel(uint32_t id);

/* ---- global memory ------------------------------------------------------ */

#define PLAT_GMEM_FIXED 0x0000u
#define PLAT_GMEM_MOVEABLE 0x0002u
#define PLAT_GMEM_ZEROINIT 0x0040u

typedef void* plat_hglobal;

/* GlobalAlloc / GlobalLock / GlobalUnlock / GlobalFree. */
PLAT_API plat_hglobal plat_global_alloc(uint32_t flags, uint32_t bytes);
PLAT_API void* plat_global_lock(plat_hglobal mem);
PLAT_API int plat_global_unlock(plat_hglobal mem);
/* Null on success, mem on failure. */
PLAT_API plat_hglobal plat_global_free(plat_hglobal mem);

/* ---- locks between processes ------------------------------------------- */
/* An exclusive lock that every process of the machine takes by the same
 * name, for a step of several calls that others must not come between (a
 * file written, then read by another module). `name` is a path: natively
 * the lock is an flock() on that file, made when missing and left in place;
 * on Windows a named mutex whose name is made from the path, in the global
 * namespace when the process may create one there, else in the session's.
 * The call waits until the lock is held and returns its handle, or null
 * when it cannot be taken (a name refused, a file that cannot be made).
 * Taking a lock the caller holds already is not allowed (natively it waits
 * for ever). Release ends it; so does the end of the process. Locks are no
 * profile lock: a profile's own writes take "<file>.lock", so a lock held
 * across profile writes needs a name of its own. */
typedef struct plat_lock_tag* plat_lock;
PLAT_API plat_lock plat_lock_acquire(const char* name);
PLAT_API void plat_lock_release(plat_lock lock);

/* ---- profile files ------------------------------------------------------ */
/* On Windows the system's own profile functions. Natively a profile is the
 * regular file at its name (a link, FIFO, device or folder there reads as a
 * missing file and is never written). A read opens the file once and reads it
 * whole; a write is one step against every other writer, thread or process:
 * under an flock() on "<file>.lock" beside it, the file is read, changed and
 * its new content written to a fresh file in the same folder, flushed and
 * renamed over it, keeping its permissions. A reader so sees the old file or
 * the new one, never a part, and needs no lock. */

/* GetPrivateProfileIntA: the key's value parsed as a leading integer, or def
 * when the file, section or key is missing or the value is empty. */
PLAT_API uint32_t plat_profile_get_int(const char* section, const char* key, int32_t def,
                                       const char* file);
/* GetPrivateProfileStringA for a given section and key: the value (blanks and
 * one pair of surrounding quotes trimmed) or def, truncated to size - 1
 * characters and NUL-terminated; returns the characters copied. */
PLAT_API uint32_t plat_profile_get_string(const char* section, const char* key, const char* def,
                                          char* buf, uint32_t size, const char* file);
/* WritePrivateProfileStringA: set section/key to value (a null value deletes
 * the key), creating the file and section as needed and keeping all other
 * content. 1 on success; 0 when the file cannot be written (folder missing or
 * read-only, disk full, name refused), the old file then left as it was. */
PLAT_API int plat_profile_write_string(const char* section, const char* key, const char* value,
                                       const char* file);

/* ---- resources ------------------------------------------------------------ */

/* LoadStringA: string `id` of the module's string table into buf, cut to
 * size - 1 characters and terminated; returns the characters copied, 0 when
 * the module has no such string (buf then holds ""). On Windows the module's
 * own resources; natively the table the build generated from the same
 * resource script and linked into the module. */
PLAT_API int plat_load_string(plat_module module, uint32_t id, char* buf, int size);

/* ---- windows and dialogs ------------------------------------------------------ */

/* On Windows a plat_window is the HWND itself. Natively the platform keeps
 * its own window objects (created by dialogs, or by plat_ctl_window_create). */
typedef void* plat_window;
typedef intptr_t (*plat_dialog_proc)(plat_window dialog, uint32_t message, uintptr_t wparam,
                                     intptr_t lparam);

#define PLAT_WM_DESTROY 0x0002u
#define PLAT_WM_CLOSE 0x0010u
#define PLAT_WM_INITDIALOG 0x0110u
#define PLAT_WM_COMMAND 0x0111u
#define PLAT_WM_TIMER 0x0113u
#define PLAT_IDOK 1
#define PLAT_IDCANCEL 2

/* DialogBoxParamA: run the dialog template `name` of `module` modally with
 * proc; the value given to EndDialog, or -1 when it cannot be shown (no such
 * template, no procedure, an owner that is no window, or no way to present
 * it). The owner is disabled while the dialog runs; ending the dialog enables
 * it (also an owner that was disabled before). WM_INITDIALOG carries the
 * first enabled, visible tab-stop control in wparam and param in lparam. */
PLAT_API intptr_t plat_dialog_box(plat_module module, const char* name, plat_window owner,
                                  plat_dialog_proc proc, intptr_t param);
/* SendMessageA: the window's procedure's result; 0 for a window that does not
 * exist (or, natively, has no procedure). */
PLAT_API intptr_t plat_send_message(plat_window window, uint32_t message, uintptr_t wparam,
                                    intptr_t lparam);
/* GetParent: the parent or owner, null when none. */
PLAT_API plat_window plat_get_parent(plat_window window);
/* EnableWindow: 1 when the window was disabled before the call, else 0. */
PLAT_API int plat_enable_window(plat_window window, int enable);
/* DestroyWindow: sends WM_DESTROY to the window (once: a call from within its
 * own WM_DESTROY sends no second one), then destroys the windows it owns;
 * its timers go with it. A running modal dialog destroyed so ends its loop:
 * plat_dialog_box returns 0 and leaves the owner disabled (the procedure
 * enables it). 1 on success, 0 for a window that does not exist. */
PLAT_API int plat_destroy_window(plat_window window);
/* KillTimer: 1 when the timer was set and is now gone. */
PLAT_API int plat_kill_timer(plat_window window, uintptr_t id);
/* SetTimer(window, id, ms, null): the timer sends WM_TIMER (wparam id) to the
 * window every ms (at least 10) while the window's modal loop runs (natively
 * the dialog manager's loop, on the platform clock: on the virtual clock only
 * when something advances it). Setting it again restarts it. 1 on success,
 * 0 for a window that does not exist or id 0. */
PLAT_API int plat_set_timer(plat_window window, uintptr_t id, uint32_t ms);

/* ---- dialog manager --------------------------------------------------------
 * A dialog run by plat_dialog_box has one child window per control line of
 * its template, found by the line's identifier. Natively the platform builds
 * them from the template the resource compiler generated and presents the
 * dialog in the terminal (see below); on Windows these are the real calls.
 *
 * A click on a button sends WM_COMMAND to the dialog with wparam
 * MAKEWPARAM(id, BN_CLICKED) and lparam the control; a disabled control
 * takes no clicks. Radio buttons and check boxes change their check state
 * by themselves only when they are of an automatic kind. Escape sends
 * WM_COMMAND IDCANCEL; the system menu's close sends WM_SYSCOMMAND SC_CLOSE,
 * which, when the procedure does not handle it, becomes WM_CLOSE and then
 * WM_COMMAND IDCANCEL, as the default dialog procedure does. A dialog ends
 * only through plat_end_dialog or plat_destroy_window.
 *
 * Native presentation: on the process's controlling terminal (/dev/tty),
 * when there is one; without a terminal plat_dialog_box returns -1 (cannot
 * be shown) and plat_message_box returns 0. Test scripts (control.h) take
 * the terminal's place. */

#define PLAT_WM_SYSCOMMAND 0x0112u
#define PLAT_SC_CLOSE 0xF060u
#define PLAT_BN_CLICKED 0u
#define PLAT_BST_UNCHECKED 0u
#define PLAT_BST_CHECKED 1u

/* GetDlgItem: the control with that identifier, null when none. */
PLAT_API plat_window plat_get_dlg_item(plat_window dialog, int32_t id);
/* SetDlgItemTextA: 1 on success. */
PLAT_API int plat_set_dlg_item_text(plat_window dialog, int32_t id, const char* text);
/* GetDlgItemTextA: the text cut to size - 1 characters and terminated; the
 * characters copied (0 and "" for no such control). */
PLAT_API uint32_t plat_get_dlg_item_text(plat_window dialog, int32_t id, char* buf, int32_t size);
/* CheckDlgButton with PLAT_BST_*: 1 on success. */
PLAT_API int plat_check_dlg_button(plat_window dialog, int32_t id, uint32_t check);
/* IsDlgButtonChecked: PLAT_BST_CHECKED or PLAT_BST_UNCHECKED. */
PLAT_API uint32_t plat_is_dlg_button_checked(plat_window dialog, int32_t id);
/* EndDialog: the modal loop of dialog ends and plat_dialog_box returns
 * result. 1 on success, 0 for a window that is not a running dialog. */
PLAT_API int plat_end_dialog(plat_window dialog, intptr_t result);

/* MessageBoxA: flags as Win32 (PLAT_MB_*). Returns the button pressed
 * (PLAT_IDOK ...), 0 when the box cannot be shown. */
#define PLAT_MB_OK 0x0000u
#define PLAT_MB_ICONSTOP 0x0010u
#define PLAT_MB_ICONINFORMATION 0x0040u
#define PLAT_MB_SYSTEMMODAL 0x1000u
PLAT_API int plat_message_box(plat_window owner, const char* text, const char* caption,
                              uint32_t type);

/* ---- thread messages ------------------------------------------------------ */

/* GetCurrentThreadId; the calling thread also gets its message queue, so that
 * messages can be posted to it from then on. */
PLAT_API uint32_t plat_current_thread_id(void);
/* PostThreadMessageA; 1 on success. */
PLAT_API int plat_post_thread_message(uint32_t thread_id, uint32_t message, uintptr_t wparam,
                                      intptr_t lparam);

/* ---- formatting --------------------------------------------------------- */

/* wsprintfA(buf, "%d", value) bounded by size; returns the length written. */
PLAT_API int plat_format_decimal(char* buf, uint32_t size, int32_t value);

#ifdef __cplusplus
}
#endif

#endif
