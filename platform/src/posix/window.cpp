// Windows and thread messages on POSIX: the window object model
// (window_registry.h) with Win32 semantics; the dialog manager (dialogs.cpp)
// runs dialogs on it.
#include <algorithm>
#include <vector>

#include "lmplat/control.h"
#include "posix/window_registry.h"

namespace lmplat::windows {

// Resolves window handles against one process-wide map and runs creation, ownership, sending,
// timers and destruction on it. Functions taking a handle lock the registry and look the handle up
// through Live, which hides destroyed entries. Window procedures are called only after the lock is
// released. Posted messages travel separately, through one queue per thread, which exists once
// that thread has obtained its id here.
Registry& R() {
    static Registry* r = new Registry;  // outlives every thread's last call
    return *r;
}

// A window in the middle of its destruction still counts as live, so calls made from its
// WM_DESTROY handler keep working on it.
Window* Live(uintptr_t k) {
    auto it = R().windows.find(k);
    if (it == R().windows.end() || it->second.life == Life::destroyed) return nullptr;
    return &it->second;
}

uintptr_t NewWindow(uintptr_t parent) {
    const uintptr_t k = R().next_window;
    R().next_window += 4;
    R().windows[k].parent = parent;
    return k;
}

// With duplicate ids the first control in template order wins. `key` is written only on a match.
Window* Item(uintptr_t dialog, int32_t id, uintptr_t* key) {
    Window* d = Live(dialog);
    if (!d || !d->is_dialog) return nullptr;
    for (uintptr_t c : d->dialog.controls) {
        Window* w = Live(c);
        if (w && w->control.id == id) {
            if (key) *key = c;
            return w;
        }
    }
    return nullptr;
}

}  // namespace lmplat::windows

namespace {

using namespace lmplat::windows;

// Posted messages a thread's queue holds at most (as on Windows).
constexpr size_t kQueueLimit = 10000;
// The shortest timer interval (USER_TIMER_MINIMUM).
constexpr uint32_t kTimerMinimum = 10;

// The calling thread's identifier and queue; the queue goes with the thread.
struct ThreadSlot {
    uint32_t id = 0;
    ~ThreadSlot() {
        // Id 0 means the thread never asked for one and so has no queue to remove.
        if (!id) return;
        std::lock_guard<std::mutex> g(R().lock);
        R().queues.erase(id);
    }
};
thread_local ThreadSlot Slot;

// Must be called without the registry lock, because the first call on a thread takes that
// non-recursive mutex itself. Slot belongs to the calling thread, so testing it needs no lock.
uint32_t CurrentThread() {
    if (!Slot.id) {
        std::lock_guard<std::mutex> g(R().lock);
        Slot.id = R().next_thread++;
        // Indexing creates the empty queue; posting to a thread fails until this entry exists.
        R().queues[Slot.id];
    }
    return Slot.id;
}

}  // namespace

extern "C" {

intptr_t plat_send_message(plat_window window, uint32_t message, uintptr_t wparam,
                           intptr_t lparam) {
    plat_dialog_proc proc = nullptr;
    {
        std::lock_guard<std::mutex> g(R().lock);
        Window* w = Live(Key(window));
        if (!w) return 0;
        proc = w->proc;
    }
    // The procedure runs without the lock: it may call back into windows.
    return proc ? proc(window, message, wparam, lparam) : 0;
}

plat_window plat_get_parent(plat_window window) {
    std::lock_guard<std::mutex> g(R().lock);
    Window* w = Live(Key(window));
    // Key 0, the parent of an unowned window, is never handed out (numbering starts at 0x10010),
    // so this lookup covers both no parent and a destroyed one.
    if (!w || !Live(w->parent)) return nullptr;
    return Handle(w->parent);
}

int plat_enable_window(plat_window window, int enable) {
    std::lock_guard<std::mutex> g(R().lock);
    Window* w = Live(Key(window));
    if (!w) return 0;
    // The result describes the state before the call: disabling a fresh window returns 0, and
    // enabling it afterwards returns 1.
    const bool wasDisabled = !w->enabled;
    w->enabled = enable != 0;
    return wasDisabled ? 1 : 0;
}

int plat_destroy_window(plat_window window) {
    const uintptr_t k = Key(window);
    plat_dialog_proc proc = nullptr;
    {
        std::lock_guard<std::mutex> g(R().lock);
        Window* w = Live(k);
        if (!w) return 0;
        // Destroying it again from its own WM_DESTROY: it is on its way, and
        // WM_DESTROY is sent once.
        if (w->life == Life::destroying) return 1;
        // Set before the lock is released, so a nested call from the procedure takes the early
        // return above instead of recursing.
        w->life = Life::destroying;
        proc = w->proc;
    }
    if (proc) proc(window, PLAT_WM_DESTROY, 0, 0);
    // Then the windows it owns, as DestroyWindow does.
    std::vector<uintptr_t> owned;
    {
        // Collected after WM_DESTROY, so windows the procedure created or destroyed are accounted
        // for. Only keys are kept, since the recursive calls below need the lock and change the
        // entries.
        std::lock_guard<std::mutex> g(R().lock);
        for (const auto& [key, w] : R().windows) {
            if (w.parent == k && w.life == Life::alive) owned.push_back(key);
        }
    }
    for (uintptr_t o : owned) plat_destroy_window(Handle(o));
    std::lock_guard<std::mutex> g(R().lock);
    Window& w = R().windows[k];
    // The entry stays in the map, marked destroyed; only its timers and procedure are dropped.
    w.life = Life::destroyed;
    w.timers.clear();
    w.proc = nullptr;
    return 1;
}

int plat_set_timer(plat_window window, uintptr_t id, uint32_t ms) {
    const uint32_t now = plat_tick_count();  // the clock's lock is not taken under ours
    std::lock_guard<std::mutex> g(R().lock);
    Window* w = Live(Key(window));
    if (!w || id == 0) return 0;
    // Setting an id that already exists reuses its entry and restarts the countdown.
    Timer& t = w->timers[id];
    t.interval = std::max(ms, kTimerMinimum);
    // Unsigned arithmetic wraps with the tick count: at tick 0xFFFFFFFB a request for 3 ms becomes
    // 10 and falls due at 5, numerically below now.
    t.due = now + t.interval;
    return 1;
}

int plat_kill_timer(plat_window window, uintptr_t id) {
    std::lock_guard<std::mutex> g(R().lock);
    Window* w = Live(Key(window));
    if (!w) return 0;
    return w->timers.erase(id) ? 1 : 0;
}

uint32_t plat_current_thread_id(void) { return CurrentThread(); }

int plat_post_thread_message(uint32_t thread_id, uint32_t message, uintptr_t wparam,
                             intptr_t lparam) {
    std::lock_guard<std::mutex> g(R().lock);
    auto it = R().queues.find(thread_id);
    if (it == R().queues.end() || it->second.size() >= kQueueLimit) return 0;
    it->second.push_back({message, wparam, lparam});
    return 1;
}

// ---- test controls (the test build of the platform only) ---------------------
#if defined(LMPLAT_TEST_CONTROLS)

plat_window plat_ctl_window_create(plat_window parent) {
    std::lock_guard<std::mutex> g(R().lock);
    if (parent && !Live(Key(parent))) return nullptr;
    return Handle(NewWindow(Key(parent)));
}

int plat_ctl_window_set_proc(plat_window window, plat_dialog_proc proc) {
    std::lock_guard<std::mutex> g(R().lock);
    Window* w = Live(Key(window));
    if (!w) return 0;
    w->proc = proc;
    return 1;
}

int plat_ctl_window_exists(plat_window window) {
    std::lock_guard<std::mutex> g(R().lock);
    return Live(Key(window)) ? 1 : 0;
}

int plat_ctl_window_enabled(plat_window window) {
    std::lock_guard<std::mutex> g(R().lock);
    Window* w = Live(Key(window));
    return w && w->enabled ? 1 : 0;
}

int plat_ctl_set_timer(plat_window window, uintptr_t id, uint32_t ms) {
    return plat_set_timer(window, id, ms);
}

int plat_ctl_timer_active(plat_window window, uintptr_t id) {
    std::lock_guard<std::mutex> g(R().lock);
    Window* w = Live(Key(window));
    return w && w->timers.count(id) ? 1 : 0;
}

int plat_ctl_peek_thread_message(uint32_t* message, uintptr_t* wparam, intptr_t* lparam) {
    const uint32_t self = CurrentThread();
    std::lock_guard<std::mutex> g(R().lock);
    auto& q = R().queues[self];
    if (q.empty()) return 0;
    const Message m = q.front();
    q.pop_front();
    if (message) *message = m.message;
    if (wparam) *wparam = m.wparam;
    if (lparam) *lparam = m.lparam;
    return 1;
}
#endif

}  // extern "C"
