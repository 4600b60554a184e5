// The native window objects (window.cpp) as the dialog manager (dialogs.cpp)
// sees them: one process-wide registry under one lock.
//
// A window has a parent (its owner), an optional dialog procedure that
// receives what is sent to it, an enabled flag and the timers set on it.
// A dialog run by the dialog manager is a window with a caption and
// children, one control window per line of its template. Handles look like
// HWNDs: small non-null numbers, never reused, and a destroyed window stays
// known as destroyed so that later calls on its handle fail the way they fail
// on Windows.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "lmplat/platform.h"
#include "posix/dialog_presenter.h"

namespace lmplat::windows {

enum class Life { alive, destroying, destroyed };

// A timer set with plat_set_timer: WM_TIMER every `interval` ms, next at
// `due` (platform tick count), while a modal loop runs.
struct Timer {
    uint32_t interval = 0;
    uint32_t due = 0;
};

// What a control window holds (its line of the template, as it is now).
struct Control {
    dialogs::ControlKind kind = dialogs::ControlKind::Other;
    int32_t id = -1;
    bool visible = true;
    bool tabstop = false;
    bool group = false;  // WS_GROUP: a group of radio buttons starts here
    bool checked = false;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
};

// A dialog's own state while the dialog manager runs it.
struct Dialog {
    int16_t cx = 0, cy = 0;
    std::vector<uintptr_t> controls;  // in template order
    bool running = false;             // its modal loop has not ended yet
    bool ended = false;               // plat_end_dialog was called
    intptr_t result = 0;
    bool owner_disabled = false;  // the owner is enabled again when it ends
};

struct Window {
    uintptr_t parent = 0;
    plat_dialog_proc proc = nullptr;
    bool enabled = true;
    Life life = Life::alive;
    std::map<uintptr_t, Timer> timers;
    std::string text;  // a control's text, a dialog's caption
    bool is_control = false;
    Control control;
    bool is_dialog = false;
    Dialog dialog;
};

struct Message {
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
};

struct Registry {
    std::mutex lock;
    std::map<uintptr_t, Window> windows;
    uintptr_t next_window = 0x10010;
    std::map<uint32_t, std::deque<Message>> queues;
    uint32_t next_thread = 0x100;
};

Registry& R();

inline uintptr_t Key(plat_window w) { return reinterpret_cast<uintptr_t>(w); }
inline plat_window Handle(uintptr_t k) { return reinterpret_cast<plat_window>(k); }

// Only under R().lock: the window while it is not destroyed.
Window* Live(uintptr_t k);
// Only under R().lock: a new window owned by parent (not checked).
uintptr_t NewWindow(uintptr_t parent);
// Only under R().lock: the control `id` of a live dialog, or null.
Window* Item(uintptr_t dialog, int32_t id, uintptr_t* key = nullptr);

}  // namespace lmplat::windows
