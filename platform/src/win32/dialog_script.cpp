// Message boxes and dialog scripts on Windows: the real dialog manager, with
// a script of the calling thread standing in for the user through window
// messages.
//
// plat_ctl_dialog_script installs a CBT hook on the thread. The first dialog
// window ("#32770": dialogs and message boxes alike) created after it takes
// the script and starts a thread timer; the timer's procedure, dispatched by
// whatever modal loop runs (the dialog's, or the loop of a message box or
// dialog opened from it), runs one step per tick on the innermost dialog
// window. The script ends when the window that took it is destroyed; the
// hook and the timer go with the last script.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "internal.h"
#include "lmplat/control.h"

namespace {

constexpr UINT kTickMs = 10;  // USER_TIMER_MINIMUM
constexpr UINT kMbTypeMask = 0x0000000Fu;
constexpr int kBoxTextId = 0xFFFF;  // the text of a message box

struct Script {
    plat_dialog_step* steps = nullptr;
    uint32_t count = 0;
    uint32_t next = 0;
    bool failed = false;
};

// A dialog window created on this thread while a script runs.
struct Open {
    HWND hwnd;
    bool box;       // a message box of plat_message_box
    uint32_t type;  // its MB_* flags
};

// A script that runs: the window that took it and the dialog windows
// created since, innermost last.
struct Running {
    std::unique_ptr<Script> script;
    HWND bound = nullptr;
    std::vector<Open> opened;
};

thread_local std::unique_ptr<Script> Pending;
// A dialog opened from a running script's dialog takes a script set
// meanwhile, and the outer script goes on after it: innermost last.
thread_local std::vector<Running> Scripts;
thread_local HHOOK Hook = nullptr;
thread_local UINT_PTR Ticker = 0;
thread_local int32_t StepsRun = -1;
// plat_message_box is about to open a box with these flags.
thread_local bool BoxComing = false;
thread_local uint32_t BoxType = 0;

// A step that cannot run as written: reported, and every dialog still open
// ends (with -1, a message box with 0).
void Fail(uint32_t at, const std::string& why) {
    Script& s = *Scripts.back().script;
    lmplat::report_script_failure(s.steps, s.count, at, why);
    s.failed = true;
}

// The window that took a script is gone: so is the script, and with the
// last one the timer and (unless a script waits) the hook.
void EndScript(HWND bound) {
    for (auto it = Scripts.begin(); it != Scripts.end(); ++it) {
        if (it->bound == bound) {
            Scripts.erase(it);
            break;
        }
    }
    if (!Scripts.empty()) return;
    if (Ticker) KillTimer(nullptr, Ticker);
    Ticker = 0;
    if (Hook && !Pending) {
        UnhookWindowsHookEx(Hook);
        Hook = nullptr;
    }
}

BOOL CALLBACK FindBoxText(HWND child, LPARAM out) {
    char cls[16] = "";
    GetClassNameA(child, cls, sizeof cls);
    const LONG style = GetWindowLongA(child, GWL_STYLE);
    if (lstrcmpiA(cls, "Static") != 0 || (style & SS_TYPEMASK) == SS_ICON) return TRUE;
    *reinterpret_cast<HWND*>(out) = child;
    return GetDlgCtrlID(child) != kBoxTextId;  // the box's text: stop looking
}

void Answer(const Open& box, plat_dialog_step& step) {
    GetWindowTextA(box.hwnd, step.caption, sizeof step.caption);
    HWND text = GetDlgItem(box.hwnd, kBoxTextId);
    if (!text) EnumChildWindows(box.hwnd, FindBoxText, reinterpret_cast<LPARAM>(&text));
    step.text[0] = '\0';
    if (text) GetWindowTextA(text, step.text, sizeof step.text);
    step.flags = box.type;
    step.answered = 1;
    const int id = (box.type & kMbTypeMask) == MB_OK || step.id == 0 ? IDOK : step.id;
    EndDialog(box.hwnd, id);
}

// Step `at` of the script on the dialog window `top`.
void RunStep(const Open& top, uint32_t at, plat_dialog_step& step) {
    const WPARAM id = static_cast<WPARAM>(static_cast<uint32_t>(step.id));
    switch (step.kind) {
        case PLAT_STEP_CLICK: {
            HWND control = GetDlgItem(top.hwnd, step.id);
            if (!control) {
                Fail(at, "the dialog has no control " + std::to_string(step.id));
                EndDialog(top.hwnd, -1);
            } else if (IsWindowEnabled(control)) {
                SendMessageA(control, BM_CLICK, 0, 0);
            }
            break;
        }
        case PLAT_STEP_COMMAND:
            SendMessageA(top.hwnd, WM_COMMAND, id, 0);
            break;
        case PLAT_STEP_CLOSE:
            SendMessageA(top.hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
        case PLAT_STEP_TIMER:
            SendMessageA(top.hwnd, WM_TIMER, id, 0);
            break;
        case PLAT_STEP_CALL:
            if (step.call) step.call(top.hwnd, step.context);
            break;
        case PLAT_STEP_ANSWER:
            Answer(top, step);
            break;
        default:
            Fail(at, "no such kind of step");
            EndDialog(top.hwnd, -1);
            break;
    }
}

// One step on the innermost dialog window.
void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (Scripts.empty() || Scripts.back().opened.empty()) return;
    const Open top = Scripts.back().opened.back();
    if (!IsWindow(top.hwnd)) return;
    Script& s = *Scripts.back().script;
    if (s.failed) {
        EndDialog(top.hwnd, top.box ? 0 : -1);
        return;
    }
    if (s.next >= s.count) {
        if (top.box) {
            Fail(s.next, "a message box opened, no ANSWER step for it");
            EndDialog(top.hwnd, 0);
        } else {
            EndDialog(top.hwnd, PLAT_SCRIPT_EXHAUSTED);
        }
        return;
    }
    const uint32_t at = s.next;
    plat_dialog_step& step = s.steps[at];
    if (top.box != (step.kind == PLAT_STEP_ANSWER)) {
        Fail(at,
             top.box ? "a message box opened, no ANSWER step for it" : "no message box is open");
        EndDialog(top.hwnd, top.box ? 0 : -1);
        return;
    }
    // Taken before it runs: a step that opens a nested loop lets the next
    // one run inside it.
    s.next = at + 1;
    StepsRun = static_cast<int32_t>(s.next);
    RunStep(top, at, step);
}

bool IsDialogWindow(HWND hwnd) {
    char cls[16] = "";
    GetClassNameA(hwnd, cls, sizeof cls);
    return std::strcmp(cls, "#32770") == 0;
}

// Installed by plat_ctl_dialog_script, of the test build only.
[[maybe_unused]] LRESULT CALLBACK CbtHook(int code, WPARAM wparam, LPARAM lparam) {
    const HHOOK self = Hook;
    HWND hwnd = reinterpret_cast<HWND>(wparam);
    if (code == HCBT_CREATEWND && IsDialogWindow(hwnd)) {
        const bool box = BoxComing;
        BoxComing = false;
        // A dialog takes a pending script; a box only when no script runs
        // (a running one answers it) and the script begins with its answer.
        if (Pending && (!box || (Scripts.empty() && Pending->count > 0 &&
                                 Pending->steps[0].kind == PLAT_STEP_ANSWER))) {
            Running r;
            r.script = std::move(Pending);
            r.bound = hwnd;
            Scripts.push_back(std::move(r));
            StepsRun = 0;
            if (!Ticker) Ticker = SetTimer(nullptr, 0, kTickMs, Tick);
        }
        if (!Scripts.empty()) Scripts.back().opened.push_back({hwnd, box, box ? BoxType : 0u});
    } else if (code == HCBT_DESTROYWND && !Scripts.empty()) {
        for (Running& r : Scripts) {
            for (auto it = r.opened.begin(); it != r.opened.end(); ++it) {
                if (it->hwnd == hwnd) {
                    r.opened.erase(it);
                    break;
                }
            }
        }
        EndScript(hwnd);
    }
    return CallNextHookEx(self, code, wparam, lparam);
}

}  // namespace

extern "C" {

int plat_message_box(plat_window owner, const char* text, const char* caption, uint32_t type) {
    BoxComing = true;
    BoxType = type;
    const int r = MessageBoxA(static_cast<HWND>(owner), text, caption, type);
    BoxComing = false;
    return r;
}

#if defined(LMPLAT_TEST_CONTROLS)
int plat_ctl_dialog_script(plat_dialog_step* steps, uint32_t count) {
    if (count == 0) {
        Pending.reset();
        if (Scripts.empty() && Hook) {
            UnhookWindowsHookEx(Hook);
            Hook = nullptr;
        }
        return 1;
    }
    if (!steps) return 0;
    if (!Hook) {
        Hook = SetWindowsHookExA(WH_CBT, CbtHook, nullptr, GetCurrentThreadId());
        if (!Hook) return 0;
    }
    lmplat::clear_script_answers(steps, count);
    auto s = std::make_unique<Script>();
    s->steps = steps;
    s->count = count;
    Pending = std::move(s);
    return 1;
}

int32_t plat_ctl_dialog_steps_run(void) { return StepsRun; }

void plat_ctl_dialog_terminal(int) {}
#endif

}  // extern "C"
