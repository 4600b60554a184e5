/* Test controls of the platform layer: exported by the test build of the
 * platform only (lmplat_test, which test programs and the benchmark load in
 * place of the shipped library); nothing that ships calls them. They act on
 * the one process-wide instance every module of the process shares. */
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

/* Switch between the real clock (0, the default without LUMEDRA_CLOCK) and
 * the virtual clock (1).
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
/* SetTimer(window, id, ms); 1 on success. Natively the timer delivers
 * WM_TIMER only while the window is a dialog (or a control of one) whose
 * modal loop runs on the calling thread, as plat_set_timer. */
PLAT_API int plat_ctl_set_timer(plat_window window, uintptr_t id, uint32_t ms);
/* 1 while timer id of the window is set (neither killed nor gone with it). */
PLAT_API int plat_ctl_timer_active(plat_window window, uintptr_t id);
/* ---- dialog scripts --------------------------------------------------------
 * A script stands in for the user of the next modal dialog the calling
 * thread opens with plat_dialog_box, on both targets (natively instead of the
 * terminal; on Windows in the real dialog's own modal loop, through window
 * messages). Its steps run one after the other once the dialog has handled
 * WM_INITDIALOG; a step that opens a message box (for instance a click that
 * the procedure answers with one) leaves the box to the next step, which must
 * be PLAT_STEP_ANSWER. When the steps run out while the dialog is still open,
 * the platform ends it with PLAT_SCRIPT_EXHAUSTED. Message boxes opened while
 * a script runs never reach a screen or terminal. A message box opened while
 * no dialog runs (the box of a dialog that could not be created, say) takes
 * the pending script when its first step is PLAT_STEP_ANSWER; that script
 * ends with the box.
 *
 * A dialog opened from a step (a click, say) takes the steps that follow
 * inside its own modal loop, unless a script was set meanwhile: then that
 * script is the nested dialog's, and the outer one goes on after it.
 *
 * A step that does not fit ends the dialog with -1 and names the step on
 * stderr: PLAT_STEP_ANSWER with no box open, any other step (or none left)
 * while a box is open (the box then returns 0), a click on a control the
 * dialog does not have. */
typedef enum plat_step_kind {
    PLAT_STEP_CLICK = 1, /* click control `id` (ignored when it is disabled) */
    PLAT_STEP_COMMAND,   /* WM_COMMAND with wparam `id` (PLAT_IDCANCEL: Escape) */
    PLAT_STEP_CLOSE,     /* close from the system menu (WM_SYSCOMMAND SC_CLOSE) */
    PLAT_STEP_TIMER,     /* WM_TIMER with wparam `id` */
    PLAT_STEP_ANSWER,    /* press button `id` of the message box that is open */
    PLAT_STEP_CALL       /* call(dialog, context): read the dialog, take a picture */
} plat_step_kind;

typedef struct plat_dialog_step {
    plat_step_kind kind;
    int32_t id;
    void (*call)(plat_window dialog, void* context);
    void* context;
    /* Filled by PLAT_STEP_ANSWER: the box's caption and text (on Windows read
     * from the box itself), the flags given to plat_message_box; `answered`
     * 1 when a box was open. The box returns `id`, IDOK for a PLAT_MB_OK box
     * (or id 0). */
    char caption[64];
    char text[256];
    uint32_t flags;
    int32_t answered;
} plat_dialog_step;

#define PLAT_SCRIPT_EXHAUSTED (-2)

/* Take steps[0..count) for the next dialog of the calling thread (the array
 * must stay valid until that dialog ends; the ANSWER steps are written).
 * count 0 withdraws a script not yet taken. 1 on success. */
PLAT_API int plat_ctl_dialog_script(plat_dialog_step* steps, uint32_t count);
/* Steps taken by the last script that took a step, or was taken, on this
 * thread; -1 when none ran. */
PLAT_API int32_t plat_ctl_dialog_steps_run(void);
/* Natively: 0 keeps dialogs and message boxes off the terminal even when the
 * process has one (as if it had none), 1 (the default) allows it. No effect
 * on Windows. */
PLAT_API void plat_ctl_dialog_terminal(int allow);

/* The oldest message posted to the calling thread (plat_post_thread_message),
 * removed from its queue: 1 with the fields filled (any may be null), 0 when
 * there is none. On Windows PeekMessageA for thread messages. */
PLAT_API int plat_ctl_peek_thread_message(uint32_t* message, uintptr_t* wparam, intptr_t* lparam);

#ifdef __cplusplus
}
#endif

#endif
