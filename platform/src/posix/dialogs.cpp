// The native dialog manager: modal dialogs from the templates the resource
// compiler generated (plat_find_dialog), their controls as child windows of
// the window model (window_registry.h), the modal loop with its timers, the
// dialog item calls and message boxes. What the user does comes from a
// presenter (dialog_presenter.h): the terminal, or a test script of the
// calling thread (control.h), which this file implements.
//
// The loop runs on the thread that called plat_dialog_box. Procedures are
// always called without the registry's lock, so that they can call back into
// every window and dialog function.
#include <strings.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal.h"
#include "lmplat/control.h"
#include "lmplat/resources.h"
#include "posix/dialog_presenter.h"
#include "posix/window_registry.h"

namespace {

using namespace lmplat::windows;
using lmplat::dialogs::Action;
using lmplat::dialogs::ControlKind;
using lmplat::dialogs::ControlView;
using lmplat::dialogs::DialogView;
using lmplat::dialogs::MessageBoxView;
using lmplat::dialogs::Presenter;

constexpr uint32_t kWsDisabled = 0x08000000u;
constexpr uint32_t kWsVisible = 0x10000000u;
constexpr uint32_t kWsTabstop = 0x00010000u;
constexpr uint32_t kWsGroup = 0x00020000u;
constexpr uint32_t kMbTypeMask = 0x0000000Fu;

// What a dialog that was destroyed (DestroyWindow instead of EndDialog, from
// its own procedure, say) returns from the modal loop: 0, as DialogBoxParamA
// does.
constexpr intptr_t kDestroyedResult = 0;

bool Same(const char* a, const char* b) { return a && strcasecmp(a, b) == 0; }

ControlKind KindOf(const lmplat_dialog_item& item) {
    if (Same(item.class_name, "BUTTON")) {
        switch (item.style & 0xFu) {
            case 0x0u:
                return ControlKind::PushButton;
            case 0x1u:
                return ControlKind::DefaultButton;
            case 0x2u:
            case 0x5u:
                return ControlKind::CheckBox;  // BS_CHECKBOX, BS_3STATE
            case 0x3u:
            case 0x6u:
                return ControlKind::AutoCheckBox;  // BS_AUTOCHECKBOX, BS_AUTO3STATE
            case 0x4u:
                return ControlKind::RadioButton;
            case 0x7u:
                return ControlKind::GroupBox;
            case 0x9u:
                return ControlKind::AutoRadioButton;
            default:
                return ControlKind::PushButton;  // user and owner-drawn buttons
        }
    }
    if (Same(item.class_name, "STATIC")) return ControlKind::Static;
    if (Same(item.class_name, "EDIT")) return ControlKind::Edit;
    return ControlKind::Other;
}

bool IsButton(ControlKind k) {
    return k == ControlKind::PushButton || k == ControlKind::DefaultButton ||
           k == ControlKind::RadioButton || k == ControlKind::AutoRadioButton ||
           k == ControlKind::CheckBox || k == ControlKind::AutoCheckBox;
}

// ---- scripts ------------------------------------------------------------------

thread_local int32_t StepsRun = -1;

// The steps of one script and how far they got. Dialogs opened while it runs
// (nested in its dialog's procedure) share it.
struct Script {
    plat_dialog_step* steps = nullptr;
    uint32_t count = 0;
    uint32_t next = 0;
    bool failed = false;

    bool Exhausted() const { return next >= count; }
    const plat_dialog_step& Take() {
        StepsRun = static_cast<int32_t>(next + 1);
        return steps[next++];
    }
    // A step that cannot run as written (by default the next one): the
    // dialog ends with -1.
    void Fail(const std::string& why, int64_t at = -1) {
        lmplat::report_script_failure(steps, count, at >= 0 ? static_cast<uint32_t>(at) : next,
                                      why);
        failed = true;
    }
};

thread_local std::shared_ptr<Script> Pending;
std::atomic<bool> TerminalAllowed{true};

class ScriptPresenter final : public Presenter {
public:
    explicit ScriptPresenter(std::shared_ptr<Script> s) : s_(std::move(s)) {}

    void Show(const DialogView&) override {}

    bool NextAction(uint32_t, Action* action) override {
        *action = Action{};
        if (s_->failed || s_->Exhausted()) return true;  // Gone
        const plat_dialog_step& step = s_->steps[s_->next];
        switch (step.kind) {
            case PLAT_STEP_CLICK:
                action->kind = Action::Kind::Click;
                break;
            case PLAT_STEP_COMMAND:
                action->kind = Action::Kind::Command;
                break;
            case PLAT_STEP_CLOSE:
                action->kind = Action::Kind::Close;
                break;
            case PLAT_STEP_TIMER:
                action->kind = Action::Kind::Timer;
                break;
            case PLAT_STEP_CALL:
                action->kind = Action::Kind::Call;
                break;
            case PLAT_STEP_ANSWER:
                s_->Fail("no message box is open");
                return true;
            default:
                s_->Fail("no such kind of step");
                return true;
        }
        action->id = step.id;
        action->step = static_cast<int32_t>(s_->next);
        s_->Take();
        return true;
    }

    int MessageBox(const MessageBoxView& box) override { return Answer(*s_, box); }

    void Close() override {}

    // The ANSWER step for a box that opens now: its id, 0 when the step is
    // not there (a script error).
    static int Answer(Script& s, const MessageBoxView& box) {
        if (s.failed) return 0;
        if (s.Exhausted() || s.steps[s.next].kind != PLAT_STEP_ANSWER) {
            s.Fail("message box \"" + box.caption + "\" (\"" + box.text +
                   "\") opened, no ANSWER step for it");
            return 0;
        }
        plat_dialog_step& step = s.steps[s.next];
        s.Take();
        std::snprintf(step.caption, sizeof step.caption, "%s", box.caption.c_str());
        std::snprintf(step.text, sizeof step.text, "%s", box.text.c_str());
        step.flags = box.flags;
        step.answered = 1;
        if ((box.flags & kMbTypeMask) == PLAT_MB_OK || step.id == 0) return PLAT_IDOK;
        return step.id;
    }

    Script& script() { return *s_; }

private:
    std::shared_ptr<Script> s_;
};

// ---- running dialogs ---------------------------------------------------------

struct Running {
    uintptr_t dialog = 0;
    Presenter* presenter = nullptr;
    std::shared_ptr<Script> script;  // null when the terminal presents it
};

// The dialogs whose modal loops run on this thread, innermost last.
thread_local std::vector<Running*> Stack;

// Under the lock: the dialog's loop must end (ended, or destroyed).
bool Finished(uintptr_t dialog, bool* destroyed) {
    auto it = R().windows.find(dialog);
    const bool gone = it == R().windows.end() || it->second.life != Life::alive;
    if (destroyed) *destroyed = gone;
    return gone || it->second.dialog.ended;
}

bool FinishedNow(uintptr_t dialog) {
    std::lock_guard<std::mutex> g(R().lock);
    return Finished(dialog, nullptr);
}

// Under the lock: ending the dialog enables its owner, also one that was
// disabled before the dialog began (as EndDialog does).
void EnableOwner(Window& d) {
    if (!d.dialog.owner_disabled) return;
    d.dialog.owner_disabled = false;
    if (Window* o = Live(d.parent)) o->enabled = true;
}

// Under the lock: the windows whose timers the loops on this thread serve.
std::vector<uintptr_t> TimerWindows() {
    std::vector<uintptr_t> out;
    for (const Running* r : Stack) {
        Window* d = Live(r->dialog);
        if (!d) continue;
        out.push_back(r->dialog);
        out.insert(out.end(), d->dialog.controls.begin(), d->dialog.controls.end());
    }
    return out;
}

// WM_TIMER for every timer due on the platform clock; each starts its next
// interval from now (as Win32 timers do, they do not catch up).
void DeliverDueTimers(uintptr_t innermost) {
    const uint32_t now = plat_tick_count();
    std::vector<std::pair<uintptr_t, uintptr_t>> due;
    {
        std::lock_guard<std::mutex> g(R().lock);
        for (uintptr_t k : TimerWindows()) {
            Window* w = Live(k);
            if (!w) continue;
            for (auto& [id, t] : w->timers) {
                if (static_cast<int32_t>(now - t.due) < 0) continue;
                t.due = now + t.interval;
                due.emplace_back(k, id);
            }
        }
    }
    for (const auto& [k, id] : due) {
        if (FinishedNow(innermost)) return;
        bool set = false;
        {
            std::lock_guard<std::mutex> g(R().lock);
            Window* w = Live(k);
            set = w && w->timers.count(id);
        }
        if (set) plat_send_message(Handle(k), PLAT_WM_TIMER, id, 0);
    }
}

// Milliseconds until the next timer falls due, PLAT_INFINITE when none is set.
uint32_t UntilNextTimer() {
    const uint32_t now = plat_tick_count();
    std::lock_guard<std::mutex> g(R().lock);
    uint32_t best = PLAT_INFINITE;
    for (uintptr_t k : TimerWindows()) {
        Window* w = Live(k);
        if (!w) continue;
        for (const auto& [id, t] : w->timers) {
            const int32_t left = static_cast<int32_t>(t.due - now);
            const uint32_t ms = left < 0 ? 0u : static_cast<uint32_t>(left);
            if (ms < best) best = ms;
        }
    }
    return best;
}

DialogView View(uintptr_t dialog) {
    DialogView v;
    std::lock_guard<std::mutex> g(R().lock);
    Window* d = Live(dialog);
    if (!d) return v;
    v.window = Handle(dialog);
    v.caption = d->text;
    v.cx = d->dialog.cx;
    v.cy = d->dialog.cy;
    for (uintptr_t k : d->dialog.controls) {
        Window* w = Live(k);
        if (!w) continue;
        ControlView c;
        c.window = Handle(k);
        c.id = w->control.id;
        c.kind = w->control.kind;
        c.text = w->text;
        c.enabled = w->enabled;
        c.visible = w->control.visible;
        c.tabstop = w->control.tabstop;
        c.checked = w->control.checked;
        c.x = w->control.x;
        c.y = w->control.y;
        c.cx = w->control.cx;
        c.cy = w->control.cy;
        v.controls.push_back(std::move(c));
    }
    return v;
}

// Under the lock: an automatic radio button was clicked: the other automatic
// radio buttons of its group (from the control with WS_GROUP at or before it
// to the next one) are unchecked.
void UncheckGroup(Window& d, uintptr_t clicked) {
    const auto& list = d.dialog.controls;
    size_t at = 0;
    while (at < list.size() && list[at] != clicked) ++at;
    if (at == list.size()) return;
    size_t first = at;
    while (first > 0 && !R().windows[list[first]].control.group) --first;
    for (size_t i = first; i < list.size(); ++i) {
        if (i > first && R().windows[list[i]].control.group) break;
        Window* w = Live(list[i]);
        if (i != at && w && w->control.kind == ControlKind::AutoRadioButton) {
            w->control.checked = false;
        }
    }
}

// A click on control `id`; false when there is no such control.
bool Click(uintptr_t dialog, int32_t id) {
    uintptr_t key = 0;
    bool notify = false;
    {
        std::lock_guard<std::mutex> g(R().lock);
        Window* c = Item(dialog, id, &key);
        if (!c) return false;
        if (!c->enabled) return true;  // a disabled control takes no clicks
        switch (c->control.kind) {
            case ControlKind::AutoRadioButton:
                c->control.checked = true;
                UncheckGroup(R().windows[dialog], key);
                break;
            case ControlKind::AutoCheckBox:
                c->control.checked = !c->control.checked;
                break;
            default:
                break;
        }
        notify = IsButton(c->control.kind);
    }
    if (notify) {
        const uintptr_t wparam =
            (static_cast<uintptr_t>(PLAT_BN_CLICKED) << 16) | (static_cast<uint32_t>(id) & 0xFFFFu);
        plat_send_message(Handle(dialog), PLAT_WM_COMMAND, wparam, static_cast<intptr_t>(key));
    }
    return true;
}

// The system menu's close, and what the default dialog procedure makes of it
// when the procedure leaves it: WM_CLOSE, then the Cancel button's command
// (unless that button is there and disabled).
void Close(uintptr_t dialog) {
    plat_window d = Handle(dialog);
    if (plat_send_message(d, PLAT_WM_SYSCOMMAND, PLAT_SC_CLOSE, 0)) return;
    if (FinishedNow(dialog)) return;
    if (plat_send_message(d, PLAT_WM_CLOSE, 0, 0)) return;
    if (FinishedNow(dialog)) return;
    uintptr_t cancel = 0;
    {
        std::lock_guard<std::mutex> g(R().lock);
        Window* c = Item(dialog, PLAT_IDCANCEL, &cancel);
        if (c && !c->enabled) return;
    }
    plat_send_message(d, PLAT_WM_COMMAND, PLAT_IDCANCEL, static_cast<intptr_t>(cancel));
}

// Creates the dialog window and its controls; returns the dialog.
uintptr_t Create(const lmplat_dialog_resource& t, plat_window owner, plat_dialog_proc proc,
                 uintptr_t* first_focus) {
    std::lock_guard<std::mutex> g(R().lock);
    const uintptr_t dk = NewWindow(Key(owner));
    Window& d = R().windows[dk];
    d.proc = proc;
    d.text = t.caption ? t.caption : "";
    d.is_dialog = true;
    d.dialog.cx = t.cx;
    d.dialog.cy = t.cy;
    d.dialog.running = true;
    *first_focus = 0;
    for (uint32_t i = 0; i < t.item_count; ++i) {
        const lmplat_dialog_item& item = t.items[i];
        const uintptr_t ck = NewWindow(dk);
        Window& c = R().windows[ck];
        c.is_control = true;
        c.text = item.text ? item.text : "";
        c.enabled = (item.style & kWsDisabled) == 0;
        c.control.kind = KindOf(item);
        c.control.id = item.id;
        c.control.visible = (item.style & kWsVisible) != 0;
        c.control.tabstop = (item.style & kWsTabstop) != 0;
        c.control.group = (item.style & kWsGroup) != 0;
        c.control.x = item.x;
        c.control.y = item.y;
        c.control.cx = item.cx;
        c.control.cy = item.cy;
        d.dialog.controls.push_back(ck);
        if (!*first_focus && c.control.tabstop && c.enabled && c.control.visible) {
            *first_focus = ck;
        }
    }
    // A modal dialog disables its owner while it runs.
    if (Window* o = Live(Key(owner))) {
        d.dialog.owner_disabled = true;
        o->enabled = false;
    }
    return dk;
}

// The script of the innermost dialog on this thread, if a script runs it.
std::shared_ptr<Script> RunningScript() { return Stack.empty() ? nullptr : Stack.back()->script; }

// A dialog opens over no window or over a live one.
bool OwnerUsable(plat_window owner) {
    if (!owner) return true;
    std::lock_guard<std::mutex> g(R().lock);
    Window* o = Live(Key(owner));
    return o && o->life == Life::alive;
}

// Who stands in for the user: this thread's pending script, the script of
// the dialog this one opens from, else the terminal. Null when there is
// none (no script, and the terminal is not allowed or not there).
std::unique_ptr<Presenter> PresenterFor(std::shared_ptr<Script>* script) {
    *script = RunningScript();
    if (Pending) {
        *script = std::move(Pending);
        StepsRun = 0;
    }
    if (*script) return std::make_unique<ScriptPresenter>(*script);
    if (TerminalAllowed) return lmplat::dialogs::OpenTerminalPresenter();
    return nullptr;
}

// What the user did, done to the dialog; false when the presenter cannot go
// on. `script` is null when the terminal presents the dialog.
bool Perform(uintptr_t dk, const Action& action, Script* script) {
    plat_window dialog = Handle(dk);
    switch (action.kind) {
        case Action::Kind::Click:
            if (!Click(dk, action.id) && script) {
                script->Fail("the dialog has no control " + std::to_string(action.id), action.step);
            }
            return true;
        case Action::Kind::Command:
            plat_send_message(dialog, PLAT_WM_COMMAND,
                              static_cast<uintptr_t>(static_cast<uint32_t>(action.id)), 0);
            return true;
        case Action::Kind::Close:
            Close(dk);
            return true;
        case Action::Kind::Timer:
            plat_send_message(dialog, PLAT_WM_TIMER,
                              static_cast<uintptr_t>(static_cast<uint32_t>(action.id)), 0);
            return true;
        case Action::Kind::Call:
            if (script && action.step >= 0 && static_cast<uint32_t>(action.step) < script->count) {
                const plat_dialog_step& step = script->steps[action.step];
                if (step.call) step.call(dialog, step.context);
            }
            return true;
        case Action::Kind::Gone:
            return false;
    }
    return true;
}

// The modal loop: due timers, the dialog shown, the next action, until the
// dialog ends or is destroyed or the presenter cannot go on.
void RunModalLoop(uintptr_t dk, Presenter& presenter, Script* script) {
    for (;;) {
        if (FinishedNow(dk)) return;
        DeliverDueTimers(dk);
        if (FinishedNow(dk)) return;
        presenter.Show(View(dk));
        const uint32_t timeout = UntilNextTimer();
        Action action;
        if (!presenter.NextAction(timeout, &action)) {
            // Nobody acted: on the virtual clock the wait is time passing.
            if (!script && timeout != PLAT_INFINITE && lmplat::clock_is_virtual()) {
                lmplat::clock_advance(timeout);
            }
            continue;
        }
        if (!Perform(dk, action, script)) return;
    }
}

// After the loop: the dialog's result (its EndDialog value; 0 when it was
// destroyed; PLAT_SCRIPT_EXHAUSTED when its script ran out; else -1), and it
// stops running. `destroyed` tells whether the window is gone already.
intptr_t FinishDialog(uintptr_t dk, const Script* script, bool* destroyed) {
    intptr_t result = -1;
    std::lock_guard<std::mutex> g(R().lock);
    Finished(dk, destroyed);
    Window& d = R().windows[dk];
    if (*destroyed) {
        result = kDestroyedResult;
    } else if (d.dialog.ended) {
        result = d.dialog.result;
    } else if (script && !script->failed && script->Exhausted()) {
        result = PLAT_SCRIPT_EXHAUSTED;
    }
    d.dialog.running = false;
    // Destroyed instead of ended, it leaves its owner disabled (as Windows
    // does); the procedure enables it itself.
    if (!*destroyed) EnableOwner(d);
    return result;
}

}  // namespace

extern "C" {

intptr_t plat_dialog_box(plat_module module, const char* name, plat_window owner,
                         plat_dialog_proc proc, intptr_t param) {
    const lmplat_dialog_resource* t = plat_find_dialog(module, name);
    if (!t || !proc || !OwnerUsable(owner)) return -1;
    std::shared_ptr<Script> script;
    std::unique_ptr<Presenter> presenter = PresenterFor(&script);
    if (!presenter) return -1;

    uintptr_t focus = 0;
    const uintptr_t dk = Create(*t, owner, proc, &focus);
    plat_window dialog = Handle(dk);
    Running running{dk, presenter.get(), script};
    Stack.push_back(&running);

    plat_send_message(dialog, PLAT_WM_INITDIALOG, static_cast<uintptr_t>(focus), param);
    RunModalLoop(dk, *presenter, script.get());

    bool destroyed = false;
    const intptr_t result = FinishDialog(dk, script.get(), &destroyed);
    presenter->Close();
    Stack.pop_back();
    if (!destroyed) plat_destroy_window(dialog);
    return result;
}

int plat_end_dialog(plat_window dialog, intptr_t result) {
    std::lock_guard<std::mutex> g(R().lock);
    Window* d = Live(Key(dialog));
    if (!d || !d->is_dialog || !d->dialog.running) return 0;
    d->dialog.ended = true;
    d->dialog.result = result;
    EnableOwner(*d);
    return 1;
}

plat_window plat_get_dlg_item(plat_window dialog, int32_t id) {
    std::lock_guard<std::mutex> g(R().lock);
    uintptr_t key = 0;
    return Item(Key(dialog), id, &key) ? Handle(key) : nullptr;
}

int plat_set_dlg_item_text(plat_window dialog, int32_t id, const char* text) {
    std::lock_guard<std::mutex> g(R().lock);
    Window* c = Item(Key(dialog), id);
    if (!c) return 0;
    c->text = text ? text : "";
    return 1;
}

uint32_t plat_get_dlg_item_text(plat_window dialog, int32_t id, char* buf, int32_t size) {
    if (!buf || size <= 0) return 0;
    buf[0] = '\0';
    std::lock_guard<std::mutex> g(R().lock);
    Window* c = Item(Key(dialog), id);
    if (!c) return 0;
    const size_t n = std::min(c->text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buf, c->text.data(), n);
    buf[n] = '\0';
    return static_cast<uint32_t>(n);
}

int plat_check_dlg_button(plat_window dialog, int32_t id, uint32_t check) {
    std::lock_guard<std::mutex> g(R().lock);
    Window* c = Item(Key(dialog), id);
    if (!c) return 0;
    if (IsButton(c->control.kind)) c->control.checked = check != PLAT_BST_UNCHECKED;
    return 1;
}

uint32_t plat_is_dlg_button_checked(plat_window dialog, int32_t id) {
    std::lock_guard<std::mutex> g(R().lock);
    Window* c = Item(Key(dialog), id);
    return c && c->control.checked ? PLAT_BST_CHECKED : PLAT_BST_UNCHECKED;
}

int plat_message_box(plat_window owner, const char* text, const char* caption, uint32_t type) {
    MessageBoxView box;
    box.caption = caption ? caption : "Error";
    box.text = text ? text : "";
    box.flags = type;
    // A script running a dialog on this thread answers every box.
    if (std::shared_ptr<Script> s = RunningScript()) return ScriptPresenter::Answer(*s, box);
    // With no dialog running, a pending script whose first step answers a box.
    if (Stack.empty() && Pending && !Pending->Exhausted() &&
        Pending->steps[0].kind == PLAT_STEP_ANSWER) {
        std::shared_ptr<Script> s = std::move(Pending);
        StepsRun = 0;
        return ScriptPresenter::Answer(*s, box);
    }
    // Over the owner's running dialog (or the innermost one), else alone.
    if (!Stack.empty()) {
        Presenter* p = Stack.back()->presenter;
        for (const Running* r : Stack) {
            if (r->dialog == Key(owner)) p = r->presenter;
        }
        return p->MessageBox(box);
    }
    if (!TerminalAllowed) return 0;
    std::unique_ptr<Presenter> p = lmplat::dialogs::OpenTerminalPresenter();
    if (!p) return 0;
    const int r = p->MessageBox(box);
    p->Close();
    return r;
}

#if defined(LMPLAT_TEST_CONTROLS)
int plat_ctl_dialog_script(plat_dialog_step* steps, uint32_t count) {
    if (count == 0) {
        Pending.reset();
        return 1;
    }
    if (!steps) return 0;
    lmplat::clear_script_answers(steps, count);
    auto s = std::make_shared<Script>();
    s->steps = steps;
    s->count = count;
    Pending = std::move(s);
    return 1;
}

int32_t plat_ctl_dialog_steps_run(void) { return StepsRun; }

void plat_ctl_dialog_terminal(int allow) { TerminalAllowed = allow != 0; }
#endif

}  // extern "C"
