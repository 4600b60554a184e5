// The native dialog manager's view of a user: something that shows a dialog
// and hands back what the user did. The terminal is one presenter, a test
// script (control.h) is another. The dialog manager (dialogs.cpp) owns the
// dialog and its controls; a presenter only sees snapshots of them and
// answers with actions on controls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lmplat/platform.h"

namespace lmplat::dialogs {

enum class ControlKind {
    Static,      // LTEXT, RTEXT, CTEXT, ICON: not focusable
    GroupBox,    // not focusable
    PushButton,  // PUSHBUTTON
    DefaultButton,
    RadioButton,      // RADIOBUTTON: the procedure checks it
    AutoRadioButton,  // AUTORADIOBUTTON: checked by the click
    CheckBox,
    AutoCheckBox,
    Edit,  // shown, not editable natively
    Other
};

struct ControlView {
    plat_window window = nullptr;
    int32_t id = -1;
    ControlKind kind = ControlKind::Static;
    std::string text;
    bool enabled = true;
    bool visible = true;
    bool tabstop = false;
    bool checked = false;
    int16_t x = 0, y = 0, cx = 0, cy = 0;  // dialog units, as in the template
};

struct DialogView {
    plat_window window = nullptr;
    std::string caption;
    int16_t cx = 0, cy = 0;
    std::vector<ControlView> controls;  // in template order
};

struct MessageBoxView {
    std::string caption;
    std::string text;
    uint32_t flags = 0;  // PLAT_MB_*
};

// What the user did.
struct Action {
    enum class Kind {
        Click,    // a click on control `id`
        Command,  // WM_COMMAND with `id` (Escape: PLAT_IDCANCEL)
        Close,    // the system menu's close
        Timer,    // WM_TIMER with `id` (scripts only)
        Call,     // scripts only: run the step's call on the dialog
        Gone      // the presenter cannot go on (terminal lost, script error)
    };
    Kind kind = Kind::Gone;
    int32_t id = 0;
    int32_t step = -1;  // scripts: the step index, for Call
};

class Presenter {
public:
    virtual ~Presenter() = default;
    // The dialog as it is now: first after WM_INITDIALOG, then after every
    // message the procedure handled (the presenter redraws when it changed).
    virtual void Show(const DialogView& view) = 0;
    // Wait up to timeout_ms (UINT32_MAX: no limit) for the user's next action.
    // false on time-out; the manager then delivers due timers and asks again.
    virtual bool NextAction(uint32_t timeout_ms, Action* action) = 0;
    // A modal message box over the dialog (or alone, owner null): the button
    // pressed (PLAT_IDOK ...), 0 when it cannot be shown.
    virtual int MessageBox(const MessageBoxView& box) = 0;
    // The dialog has ended: restore the terminal, leave the screen clean.
    virtual void Close() = 0;
};

// The terminal presenter on the controlling terminal (/dev/tty), or null when
// the process has none (no /dev/tty, not a terminal, or TERM=dumb).
std::unique_ptr<Presenter> OpenTerminalPresenter();

}  // namespace lmplat::dialogs
