// Resources, dialogs, windows and thread messages on Windows: the real API
// (message boxes and dialog scripts: dialog_script.cpp).
//
// Dialog procedures of the platform (plat_dialog_proc) use the C calling
// convention, Win32 calls DLGPROC and WNDPROC as stdcall: both reach them
// through stdcall thunks that find the procedure in the window.
#include <windows.h>

#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "lmplat/control.h"
#include "lmplat/resources.h"

namespace {

// What DialogBoxParamA carries to the thunk's WM_INITDIALOG.
struct DialogStart {
    plat_dialog_proc proc;
    intptr_t param;
};

INT_PTR CALLBACK DialogThunk(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        auto* start = reinterpret_cast<DialogStart*>(lparam);
        SetWindowLongPtrA(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(start->proc));
        return start->proc(hwnd, message, wparam, start->param);
    }
    auto proc = reinterpret_cast<plat_dialog_proc>(GetWindowLongPtrA(hwnd, DWLP_USER));
    // Messages before WM_INITDIALOG (WM_SETFONT and the like) are not the
    // procedure's yet.
    return proc ? proc(hwnd, message, wparam, lparam) : FALSE;
}

LRESULT CALLBACK WindowThunk(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto proc = reinterpret_cast<plat_dialog_proc>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (proc) {
        const intptr_t r = proc(hwnd, message, wparam, lparam);
        if (r) return r;
    }
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

// For the test windows of the test build's controls.
[[maybe_unused]] HINSTANCE OwnInstance() {
    HMODULE self = nullptr;
    GetModuleHandleExA(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCSTR>(&WindowThunk), &self);
    return self;
}

constexpr const char* kTestClass = "LmPlatTestWindow";

std::mutex Lock;
// Intervals of the timers set through plat_set_timer (for the probe).
std::map<std::pair<HWND, UINT_PTR>, UINT> TimerIntervals;
// Windows whose DestroyWindow is running on this thread.
thread_local std::set<HWND> Destroying;

}  // namespace

extern "C" {

int plat_load_string(plat_module module, uint32_t id, char* buf, int size) {
    if (!buf || size <= 0) return 0;
    buf[0] = '\0';
    int n = LoadStringA(reinterpret_cast<HINSTANCE>(module), id, buf, size);
    if (n <= 0) buf[0] = '\0';
    return n > 0 ? n : 0;
}

const lmplat_resource_table* plat_resource_table(plat_module) { return nullptr; }
const lmplat_dialog_resource* plat_find_dialog(plat_module, const char*) { return nullptr; }

intptr_t plat_dialog_box(plat_module module, const char* name, plat_window owner,
                         plat_dialog_proc proc, intptr_t param) {
    // No procedure, or an owner that is no window: nothing is created.
    if (!proc || (owner && !IsWindow(static_cast<HWND>(owner)))) return -1;
    DialogStart start{proc, param};
    return DialogBoxParamA(reinterpret_cast<HINSTANCE>(module), name, static_cast<HWND>(owner),
                           DialogThunk, reinterpret_cast<LPARAM>(&start));
}

intptr_t plat_send_message(plat_window window, uint32_t message, uintptr_t wparam,
                           intptr_t lparam) {
    return SendMessageA(static_cast<HWND>(window), message, wparam, lparam);
}

plat_window plat_get_parent(plat_window window) { return GetParent(static_cast<HWND>(window)); }

int plat_enable_window(plat_window window, int enable) {
    return EnableWindow(static_cast<HWND>(window), enable ? TRUE : FALSE) ? 1 : 0;
}

int plat_destroy_window(plat_window window) {
    HWND hwnd = static_cast<HWND>(window);
    // A second DestroyWindow from the window's own WM_DESTROY would send it
    // WM_DESTROY again: the window is on its way already.
    if (Destroying.count(hwnd)) return IsWindow(hwnd) ? 1 : 0;
    Destroying.insert(hwnd);
    const BOOL ok = DestroyWindow(hwnd);
    Destroying.erase(hwnd);
    {
        std::lock_guard<std::mutex> g(Lock);
        for (auto it = TimerIntervals.begin(); it != TimerIntervals.end();) {
            it = it->first.first == hwnd && ok ? TimerIntervals.erase(it) : std::next(it);
        }
    }
    return ok ? 1 : 0;
}

int plat_kill_timer(plat_window window, uintptr_t id) {
    return KillTimer(static_cast<HWND>(window), id) ? 1 : 0;
}

int plat_set_timer(plat_window window, uintptr_t id, uint32_t ms) {
    HWND hwnd = static_cast<HWND>(window);
    if (!IsWindow(hwnd) || id == 0 || !SetTimer(hwnd, id, ms, nullptr)) return 0;
    std::lock_guard<std::mutex> g(Lock);
    TimerIntervals[{hwnd, id}] = ms;
    return 1;
}

plat_window plat_get_dlg_item(plat_window dialog, int32_t id) {
    return GetDlgItem(static_cast<HWND>(dialog), id);
}

int plat_set_dlg_item_text(plat_window dialog, int32_t id, const char* text) {
    return SetDlgItemTextA(static_cast<HWND>(dialog), id, text ? text : "") ? 1 : 0;
}

uint32_t plat_get_dlg_item_text(plat_window dialog, int32_t id, char* buf, int32_t size) {
    if (!buf || size <= 0) return 0;
    buf[0] = '\0';
    return GetDlgItemTextA(static_cast<HWND>(dialog), id, buf, size);
}

int plat_check_dlg_button(plat_window dialog, int32_t id, uint32_t check) {
    return CheckDlgButton(static_cast<HWND>(dialog), id, check) ? 1 : 0;
}

uint32_t plat_is_dlg_button_checked(plat_window dialog, int32_t id) {
    return IsDlgButtonChecked(static_cast<HWND>(dialog), id) == BST_CHECKED ? PLAT_BST_CHECKED
                                                                            : PLAT_BST_UNCHECKED;
}

int plat_end_dialog(plat_window dialog, intptr_t result) {
    return EndDialog(static_cast<HWND>(dialog), result) ? 1 : 0;
}

uint32_t plat_current_thread_id(void) {
    // The thread's message queue, so that PostThreadMessageA finds it.
    MSG msg;
    PeekMessageA(&msg, reinterpret_cast<HWND>(-1), WM_USER, WM_USER, PM_NOREMOVE);
    return GetCurrentThreadId();
}

int plat_post_thread_message(uint32_t thread_id, uint32_t message, uintptr_t wparam,
                             intptr_t lparam) {
    return PostThreadMessageA(thread_id, message, wparam, lparam) ? 1 : 0;
}

// ---- test controls (the test build of the platform only) ---------------------
#if defined(LMPLAT_TEST_CONTROLS)

plat_window plat_ctl_window_create(plat_window parent) {
    static const ATOM registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = WindowThunk;
        wc.hInstance = OwnInstance();
        wc.lpszClassName = kTestClass;
        return RegisterClassA(&wc);
    }();
    if (!registered) return nullptr;
    if (parent && !IsWindow(static_cast<HWND>(parent))) return nullptr;
    // A hidden popup owned by parent: GetParent gives the owner.
    return CreateWindowExA(0, kTestClass, "", WS_POPUP, 0, 0, 10, 10, static_cast<HWND>(parent),
                           nullptr, OwnInstance(), nullptr);
}

int plat_ctl_window_set_proc(plat_window window, plat_dialog_proc proc) {
    HWND hwnd = static_cast<HWND>(window);
    if (!IsWindow(hwnd)) return 0;
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(proc));
    return 1;
}

int plat_ctl_window_exists(plat_window window) {
    return IsWindow(static_cast<HWND>(window)) ? 1 : 0;
}

int plat_ctl_window_enabled(plat_window window) {
    return IsWindowEnabled(static_cast<HWND>(window)) ? 1 : 0;
}

int plat_ctl_set_timer(plat_window window, uintptr_t id, uint32_t ms) {
    return plat_set_timer(window, id, ms);
}

int plat_ctl_timer_active(plat_window window, uintptr_t id) {
    // Win32 cannot be asked; a timer that KillTimer removes was set, and is
    // set again at once with its interval.
    HWND hwnd = static_cast<HWND>(window);
    if (!KillTimer(hwnd, id)) return 0;
    UINT ms = 60000;
    {
        std::lock_guard<std::mutex> g(Lock);
        auto it = TimerIntervals.find({hwnd, id});
        if (it != TimerIntervals.end()) ms = it->second;
    }
    SetTimer(hwnd, id, ms, nullptr);
    return 1;
}

int plat_ctl_peek_thread_message(uint32_t* message, uintptr_t* wparam, intptr_t* lparam) {
    MSG msg;
    if (!PeekMessageA(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE)) return 0;
    if (message) *message = msg.message;
    if (wparam) *wparam = msg.wParam;
    if (lparam) *lparam = msg.lParam;
    return 1;
}
#endif

}  // extern "C"
