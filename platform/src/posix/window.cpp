// Windows, dialogs and thread messages on POSIX: a small window object model
// with Win32 semantics (no display, no message loop yet; the native dialog
// manager builds on it).
//
// A window has a parent (its owner), an optional dialog procedure that
// receives what is sent to it, an enabled flag and the timers set on it.
// Handles look like HWNDs: small non-null numbers, never reused, and a
// destroyed window stays known as destroyed so that later calls on its handle
// fail the way they fail on Windows.
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "lmplat/control.h"
#include "lmplat/resources.h"

namespace {

enum class Life { alive, destroying, destroyed };

struct Window {
    uintptr_t parent = 0;
    plat_dialog_proc proc = nullptr;
    bool enabled = true;
    Life life = Life::alive;
    std::set<uintptr_t> timers;
};

struct Message {
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
};

// Posted messages a thread's queue holds at most (as on Windows).
constexpr size_t kQueueLimit = 10000;

struct Registry {
    std::mutex lock;
    std::map<uintptr_t, Window> windows;
    uintptr_t next_window = 0x10010;
    std::map<uint32_t, std::deque<Message>> queues;
    uint32_t next_thread = 0x100;
};

Registry& R() {
    static Registry* r = new Registry;  // outlives every thread's last call
    return *r;
}

uintptr_t Key(plat_window w) { return reinterpret_cast<uintptr_t>(w); }
plat_window Handle(uintptr_t k) { return reinterpret_cast<plat_window>(k); }

// Only under R().lock: the window while it is not destroyed.
Window* Live(uintptr_t k) {
    auto it = R().windows.find(k);
    if (it == R().windows.end() || it->second.life == Life::destroyed) return nullptr;
    return &it->second;
}

// The calling thread's identifier and queue; the queue goes with the thread.
struct ThreadSlot {
    uint32_t id = 0;
    ~ThreadSlot() {
        if (!id) return;
        std::lock_guard<std::mutex> g(R().lock);
        R().queues.erase(id);
    }
};
thread_local ThreadSlot Slot;

uint32_t CurrentThread() {
    if (!Slot.id) {
        std::lock_guard<std::mutex> g(R().lock);
        Slot.id = R().next_thread++;
        R().queues[Slot.id];
    }
    return Slot.id;
}

}  // namespace

extern "C" {

intptr_t plat_dialog_box(plat_module module, const char* name, plat_window, plat_dialog_proc,
                         intptr_t) {
    // No template, no dialog. A template is there to be shown by the dialog
    // manager, which does not exist natively yet: it cannot be presented.
    if (!plat_find_dialog(module, name)) return -1;
    return -1;
}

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
    if (!w || !Live(w->parent)) return nullptr;
    return Handle(w->parent);
}

int plat_enable_window(plat_window window, int enable) {
    std::lock_guard<std::mutex> g(R().lock);
    Window* w = Live(Key(window));
    if (!w) return 0;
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
        w->life = Life::destroying;
        proc = w->proc;
    }
    if (proc) proc(window, PLAT_WM_DESTROY, 0, 0);
    // Then the windows it owns, as DestroyWindow does.
    std::vector<uintptr_t> owned;
    {
        std::lock_guard<std::mutex> g(R().lock);
        for (const auto& [key, w] : R().windows) {
            if (w.parent == k && w.life == Life::alive) owned.push_back(key);
        }
    }
    for (uintptr_t o : owned) plat_destroy_window(Handle(o));
    std::lock_guard<std::mutex> g(R().lock);
    Window& w = R().windows[k];
    w.life = Life::destroyed;
    w.timers.clear();
    w.proc = nullptr;
    return 1;
}

int plat_set_timer(plat_window window, uintptr_t id, uint32_t) {
    std::lock_guard<std::mutex> g(R().lock);
    Window* w = Live(Key(window));
    if (!w || id == 0) return 0;
    w->timers.insert(id);
    return 1;
}

// The dialog manager is not built yet: no dialog has controls, none runs.
plat_window plat_get_dlg_item(plat_window, int32_t) { return nullptr; }
int plat_set_dlg_item_text(plat_window, int32_t, const char*) { return 0; }
uint32_t plat_get_dlg_item_text(plat_window, int32_t, char* buf, int32_t size) {
    if (buf && size > 0) buf[0] = '\0';
    return 0;
}
int plat_check_dlg_button(plat_window, int32_t, uint32_t) { return 0; }
uint32_t plat_is_dlg_button_checked(plat_window, int32_t) { return PLAT_BST_UNCHECKED; }
int plat_end_dialog(plat_window, intptr_t) { return 0; }
int plat_message_box(plat_window, const char*, const char*, uint32_t) { return 0; }
int plat_ctl_dialog_script(plat_dialog_step*, uint32_t) { return 0; }
int32_t plat_ctl_dialog_steps_run(void) { return -1; }
void plat_ctl_dialog_terminal(int) {}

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

// ---- test controls ----------------------------------------------------------

plat_window plat_ctl_window_create(plat_window parent) {
    std::lock_guard<std::mutex> g(R().lock);
    if (parent && !Live(Key(parent))) return nullptr;
    const uintptr_t k = R().next_window;
    R().next_window += 4;
    Window& w = R().windows[k];
    w.parent = Key(parent);
    return Handle(k);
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

}  // extern "C"
