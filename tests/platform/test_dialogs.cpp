// The dialog manager driven by dialog scripts: natively the platform's own
// manager, on Windows the real one (DialogBoxParamA, MessageBoxA) with the
// script stepping through window messages. The same expectations on both,
// over the fixture module's SCRIPTDLG template (resfixture.rc).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lmplat/control.h"
#include "lmplat/platform.h"
#include "test_env.h"

namespace {

constexpr int32_t kStatic = 200, kPlainA = 201, kPlainB = 202, kAutoA = 203, kAutoB = 204,
                  kCheck = 205, kOff = 206, kNext = 207;
constexpr int32_t kAll[] = {kStatic, kPlainA, kPlainB, kAutoA,   kAutoB,
                            kCheck,  kOff,    kNext,   PLAT_IDOK};

// ---- the procedure ----------------------------------------------------------

struct Received {
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
};

// What the procedure does, set by each test.
struct Behaviour {
    bool endOnSysClose = false;  // WM_SYSCOMMAND SC_CLOSE: end with 5
    bool endOnClose = false;     // WM_CLOSE: end with 6
    bool boxOnNext = false;      // "Next" opens a message box
    bool destroyOnNext = false;  // "Next" destroys the dialog
    bool nestOnNext = false;     // "Next" runs the dialog once more, owned by this one
    uint32_t timerAtStart = 0;   // WM_INITDIALOG sets timer 77 with this interval
};

Behaviour Does;
std::vector<Received> Log;
plat_window Dialog = nullptr;
uintptr_t InitFocus = 0;
intptr_t InitParam = 0;
int BoxResult = -99;
int Destroys = 0;
plat_module Module = nullptr;
intptr_t NestedResult = -99;

intptr_t Proc(plat_window dlg, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
        case PLAT_WM_INITDIALOG:
            Dialog = dlg;
            InitFocus = wparam;
            InitParam = lparam;
            if (Does.timerAtStart) plat_set_timer(dlg, 77, Does.timerAtStart);
            return 1;
        case PLAT_WM_DESTROY:
            ++Destroys;
            return 0;
        case PLAT_WM_SYSCOMMAND:
        case PLAT_WM_CLOSE:
        case PLAT_WM_TIMER:
        case PLAT_WM_COMMAND:
            break;
        default:
            return 0;  // the system's own traffic
    }
    Log.push_back({message, wparam, lparam});
    if (message == PLAT_WM_SYSCOMMAND && (wparam & 0xFFF0u) == PLAT_SC_CLOSE &&
        Does.endOnSysClose) {
        plat_end_dialog(dlg, 5);
        return 1;
    }
    if (message == PLAT_WM_CLOSE && Does.endOnClose) {
        plat_end_dialog(dlg, 6);
        return 1;
    }
    if (message != PLAT_WM_COMMAND) return 0;
    const int32_t id = static_cast<int32_t>(wparam & 0xFFFFu);
    if (id == PLAT_IDOK) {
        plat_end_dialog(dlg, 1);
        return 1;
    }
    if (id == kNext && Does.boxOnNext) {
        BoxResult =
            plat_message_box(dlg, "Slot taken", "Note", PLAT_MB_OK | PLAT_MB_ICONINFORMATION);
        return 1;
    }
    if (id == kNext && Does.nestOnNext) {
        Does.nestOnNext = false;
        NestedResult = plat_dialog_box(Module, "SCRIPTDLG", dlg, Proc, 0);
        Dialog = dlg;
        return 1;
    }
    if (id == kNext && Does.destroyOnNext) {
        plat_destroy_window(dlg);
        return 1;
    }
    return id == PLAT_IDCANCEL ? 0 : 1;  // Cancel (Escape) is left to the system
}

// ---- steps ------------------------------------------------------------------

using Probe = std::function<void(plat_window)>;

void RunProbe(plat_window dialog, void* context) { (*static_cast<Probe*>(context))(dialog); }

plat_dialog_step Step(plat_step_kind kind, int32_t id = 0) {
    plat_dialog_step s;
    std::memset(&s, 0, sizeof s);
    s.kind = kind;
    s.id = id;
    return s;
}
plat_dialog_step Call(Probe* probe) {
    plat_dialog_step s = Step(PLAT_STEP_CALL);
    s.call = RunProbe;
    s.context = probe;
    return s;
}

std::string FixturePath(const char* file) {
    std::string p =
        lmtest::join(lmtest::build_dir(), std::string("tests\\platform_fixture\\") + file);
    std::replace(p.begin(), p.end(), '/', '\\');
    return p;
}

std::vector<int32_t> Checked(plat_window dlg) {
    std::vector<int32_t> on;
    for (int32_t id : kAll) {
        if (plat_is_dlg_button_checked(dlg, id) == PLAT_BST_CHECKED) on.push_back(id);
    }
    return on;
}

std::vector<int32_t> Commands() {
    std::vector<int32_t> ids;
    for (const auto& r : Log) {
        if (r.message == PLAT_WM_COMMAND) ids.push_back(static_cast<int32_t>(r.wparam & 0xFFFF));
    }
    return ids;
}

class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        Does = Behaviour{};
        Log.clear();
        Dialog = nullptr;
        InitFocus = 0;
        InitParam = 0;
        BoxResult = -99;
        Destroys = 0;
        plat_ctl_dialog_terminal(0);  // never the developer's terminal
        module_ = plat_load_library(FixturePath("plresfix.dll").c_str());
        ASSERT_NE(module_, nullptr);
        Module = module_;
        NestedResult = -99;
    }
    void TearDown() override {
        plat_ctl_dialog_script(nullptr, 0);
        plat_ctl_dialog_terminal(1);
        if (module_) plat_free_library(module_);
    }
    intptr_t Run(std::vector<plat_dialog_step>& steps, plat_window owner = nullptr,
                 intptr_t param = 0) {
        EXPECT_EQ(plat_ctl_dialog_script(steps.data(), static_cast<uint32_t>(steps.size())), 1);
        return plat_dialog_box(module_, "ScriptDlg", owner, Proc, param);
    }
    plat_module module_ = nullptr;
};

// The template's controls as child windows: ids, texts, enabled and check
// states, read back (and changed) through the item calls while the dialog
// runs; WM_INITDIALOG carries the first tab stop and the caller's value; the
// dialog and its controls are gone after plat_end_dialog.
TEST_F(Dialogs, TemplateControlsThroughTheItemCalls) {
    struct Item {
        int32_t id;
        const char* text;
        bool enabled;
    };
    const Item items[] = {
        {kStatic, "Pick one", true}, {kPlainA, "Plain A", true}, {kPlainB, "Plain B", true},
        {kAutoA, "Auto A", true},    {kAutoB, "Auto B", true},   {kCheck, "Auto check", true},
        {kOff, "Off", false},        {kNext, "Next", true},      {PLAT_IDOK, "OK", true}};
    std::vector<plat_window> controls;
    Probe read = [&](plat_window dlg) {
        EXPECT_EQ(dlg, Dialog);
        for (const Item& it : items) {
            SCOPED_TRACE(it.id);
            plat_window c = plat_get_dlg_item(dlg, it.id);
            ASSERT_NE(c, nullptr);
            controls.push_back(c);
            EXPECT_EQ(plat_get_parent(c), dlg);
            char buf[32] = "x";
            EXPECT_EQ(plat_get_dlg_item_text(dlg, it.id, buf, sizeof buf), std::strlen(it.text));
            EXPECT_STREQ(buf, it.text);
            EXPECT_EQ(plat_ctl_window_enabled(c), it.enabled ? 1 : 0);
        }
        EXPECT_EQ(InitFocus, reinterpret_cast<uintptr_t>(plat_get_dlg_item(dlg, kPlainA)));
        EXPECT_TRUE(Checked(dlg).empty());
        EXPECT_EQ(plat_get_dlg_item(dlg, 999), nullptr);
        char buf[4] = "x";
        EXPECT_EQ(plat_get_dlg_item_text(dlg, 999, buf, sizeof buf), 0u);
        EXPECT_STREQ(buf, "");
        // Changes stick; a text is cut to the buffer.
        EXPECT_EQ(plat_set_dlg_item_text(dlg, kStatic, "SCSI CARD : bus 2"), 1);
        EXPECT_EQ(plat_get_dlg_item_text(dlg, kStatic, buf, sizeof buf), 3u);
        EXPECT_STREQ(buf, "SCS");
        EXPECT_EQ(plat_check_dlg_button(dlg, kPlainB, PLAT_BST_CHECKED), 1);
        EXPECT_EQ(plat_check_dlg_button(dlg, kCheck, PLAT_BST_CHECKED), 1);
        EXPECT_EQ(plat_check_dlg_button(dlg, kCheck, PLAT_BST_UNCHECKED), 1);
        EXPECT_EQ(Checked(dlg), std::vector<int32_t>{kPlainB});
        EXPECT_EQ(plat_enable_window(plat_get_dlg_item(dlg, kOff), 1), 1);  // was disabled
        EXPECT_EQ(plat_ctl_window_enabled(plat_get_dlg_item(dlg, kOff)), 1);
    };
    std::vector<plat_dialog_step> steps = {Call(&read), Step(PLAT_STEP_COMMAND, PLAT_IDOK)};
    EXPECT_EQ(Run(steps, nullptr, 41), 1);
    EXPECT_EQ(InitParam, 41);
    EXPECT_EQ(plat_ctl_dialog_steps_run(), 2);
    EXPECT_EQ(Destroys, 1);
    EXPECT_EQ(plat_ctl_window_exists(Dialog), 0);
    for (plat_window c : controls) EXPECT_EQ(plat_ctl_window_exists(c), 0);
    EXPECT_EQ(plat_end_dialog(Dialog, 3), 0);  // not a running dialog any more
    EXPECT_EQ(plat_get_dlg_item(Dialog, kNext), nullptr);
}

// Clicks reach the procedure as WM_COMMAND/BN_CLICKED from the control; a
// disabled control and a static text send nothing; only automatic radio
// buttons and check boxes change their state, automatic radio buttons within
// their group.
TEST_F(Dialogs, Clicks) {
    struct Case {
        const char* what;
        std::vector<int32_t> before;  // checked by the procedure's side first
        std::vector<int32_t> clicks;
        std::vector<int32_t> commands;
        std::vector<int32_t> checked;
    };
    const Case cases[] = {
        {"push button", {}, {kNext}, {kNext}, {}},
        {"disabled button", {}, {kOff}, {}, {}},
        {"static text", {}, {kStatic}, {}, {}},
        {"plain radio button", {}, {kPlainB}, {kPlainB}, {}},
        {"plain radio button stays as set", {kPlainA}, {kPlainB}, {kPlainB}, {kPlainA}},
        {"automatic radio buttons", {}, {kAutoA, kAutoB}, {kAutoA, kAutoB}, {kAutoB}},
        {"other group untouched", {kPlainA}, {kAutoA}, {kAutoA}, {kPlainA, kAutoA}},
        {"automatic check box", {}, {kCheck}, {kCheck}, {kCheck}},
        {"automatic check box twice", {}, {kCheck, kCheck}, {kCheck, kCheck}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Log.clear();
        std::vector<int32_t> checked;
        std::vector<intptr_t> senders, expected;
        Probe before = [&](plat_window dlg) {
            for (int32_t id : c.before) plat_check_dlg_button(dlg, id, PLAT_BST_CHECKED);
            for (int32_t id : c.commands) {
                expected.push_back(reinterpret_cast<intptr_t>(plat_get_dlg_item(dlg, id)));
            }
        };
        Probe after = [&](plat_window dlg) {
            checked = Checked(dlg);
            for (const auto& r : Log) {
                EXPECT_EQ(r.wparam >> 16, PLAT_BN_CLICKED);
                senders.push_back(r.lparam);
            }
        };
        std::vector<plat_dialog_step> steps = {Call(&before)};
        for (int32_t id : c.clicks) steps.push_back(Step(PLAT_STEP_CLICK, id));
        steps.push_back(Call(&after));
        steps.push_back(Step(PLAT_STEP_COMMAND, PLAT_IDOK));
        EXPECT_EQ(Run(steps), 1);
        EXPECT_EQ(checked, c.checked);
        EXPECT_EQ(senders, expected);
        std::vector<int32_t> commands = Commands();
        ASSERT_FALSE(commands.empty());
        commands.pop_back();  // the closing OK
        EXPECT_EQ(commands, c.commands);
    }
}

// Escape and the system menu's close: what the procedure leaves goes on as
// the default dialog procedure does (SC_CLOSE, WM_CLOSE, then IDCANCEL), and
// an unhandled IDCANCEL does not close the dialog.
TEST_F(Dialogs, EscapeAndClose) {
    struct Case {
        const char* what;
        plat_step_kind step;
        bool endOnSysClose, endOnClose;
        intptr_t result;
        std::vector<uint32_t> messages;
    };
    constexpr uint32_t SYS = PLAT_WM_SYSCOMMAND, CLOSE = PLAT_WM_CLOSE, CMD = PLAT_WM_COMMAND;
    const Case cases[] = {
        {"Escape, unhandled", PLAT_STEP_COMMAND, false, false, 1, {CMD, CMD}},
        {"close, handled", PLAT_STEP_CLOSE, true, false, 5, {SYS}},
        {"close, WM_CLOSE handled", PLAT_STEP_CLOSE, false, true, 6, {SYS, CLOSE}},
        {"close, unhandled", PLAT_STEP_CLOSE, false, false, 1, {SYS, CLOSE, CMD, CMD}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Log.clear();
        Does.endOnSysClose = c.endOnSysClose;
        Does.endOnClose = c.endOnClose;
        std::vector<plat_dialog_step> steps = {Step(c.step, PLAT_IDCANCEL),
                                               Step(PLAT_STEP_COMMAND, PLAT_IDOK)};
        EXPECT_EQ(Run(steps), c.result);
        std::vector<uint32_t> messages;
        for (const auto& r : Log) messages.push_back(r.message);
        EXPECT_EQ(messages, c.messages);
        if (c.step == PLAT_STEP_CLOSE) {
            EXPECT_EQ(Log[0].wparam & 0xFFF0u, PLAT_SC_CLOSE);
        }
        if (c.result == 1) {  // the command before OK was Cancel
            ASSERT_GE(Log.size(), 2u);
            EXPECT_EQ(Log[Log.size() - 2].wparam & 0xFFFFu, static_cast<uintptr_t>(PLAT_IDCANCEL));
        }
    }
}

// How a script ends a dialog: the procedure's result, the steps running
// out, or a script error (a step that does not fit, reported on stderr).
TEST_F(Dialogs, ScriptOutcomes) {
    struct Case {
        const char* what;
        std::vector<plat_dialog_step> steps;
        intptr_t result;
        int32_t run;
    };
    const Case cases[] = {
        {"ended by the procedure", {Step(PLAT_STEP_CLICK, kNext), Step(PLAT_STEP_CLICK, 1)}, 1, 2},
        {"steps run out", {Step(PLAT_STEP_CLICK, kNext)}, PLAT_SCRIPT_EXHAUSTED, 1},
        {"no such control", {Step(PLAT_STEP_CLICK, 999), Step(PLAT_STEP_CLICK, 1)}, -1, 1},
        {"answer with no box open", {Step(PLAT_STEP_ANSWER, 1), Step(PLAT_STEP_CLICK, 1)}, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<plat_dialog_step> steps = c.steps;
        EXPECT_EQ(Run(steps), c.result);
        EXPECT_EQ(plat_ctl_dialog_steps_run(), c.run);
    }
}

// A message box opened by the procedure is the next step's to answer; its
// caption, text and flags come back in that step.
TEST_F(Dialogs, MessageBoxAnsweredInTheDialog) {
    Does.boxOnNext = true;
    std::vector<plat_dialog_step> steps = {Step(PLAT_STEP_CLICK, kNext),
                                           Step(PLAT_STEP_ANSWER, PLAT_IDOK),
                                           Step(PLAT_STEP_COMMAND, PLAT_IDOK)};
    EXPECT_EQ(Run(steps), 1);
    EXPECT_EQ(BoxResult, PLAT_IDOK);
    EXPECT_EQ(steps[1].answered, 1);
    EXPECT_STREQ(steps[1].caption, "Note");
    EXPECT_STREQ(steps[1].text, "Slot taken");
    EXPECT_EQ(steps[1].flags, PLAT_MB_OK | PLAT_MB_ICONINFORMATION);
    EXPECT_EQ(plat_ctl_dialog_steps_run(), 3);

    // A step other than ANSWER while the box is open is a script error: the
    // box is not answered and the dialog ends with -1.
    Log.clear();
    std::vector<plat_dialog_step> wrong = {Step(PLAT_STEP_CLICK, kNext),
                                           Step(PLAT_STEP_COMMAND, PLAT_IDOK)};
    EXPECT_EQ(Run(wrong), -1);
    EXPECT_EQ(BoxResult, 0);
    EXPECT_EQ(Commands(), std::vector<int32_t>{kNext});
}

// A box opened while no dialog runs takes the pending script when its first
// step answers it.
TEST_F(Dialogs, MessageBoxWithoutDialogTakesThePendingScript) {
    std::vector<plat_dialog_step> steps = {Step(PLAT_STEP_ANSWER, PLAT_IDOK)};
    ASSERT_EQ(plat_ctl_dialog_script(steps.data(), 1), 1);
    EXPECT_EQ(plat_message_box(nullptr, "Unable to display dialog", "System Error",
                               PLAT_MB_OK | PLAT_MB_ICONSTOP | PLAT_MB_SYSTEMMODAL),
              PLAT_IDOK);
    EXPECT_EQ(steps[0].answered, 1);
    EXPECT_STREQ(steps[0].caption, "System Error");
    EXPECT_STREQ(steps[0].text, "Unable to display dialog");
    EXPECT_EQ(steps[0].flags, PLAT_MB_OK | PLAT_MB_ICONSTOP | PLAT_MB_SYSTEMMODAL);
    EXPECT_EQ(plat_ctl_dialog_steps_run(), 1);
}

// A modal dialog disables its owner while it runs and enables it when it
// ends, even an owner that was disabled before (as EndDialog does); an owner
// that is no window fails the call.
TEST_F(Dialogs, Owner) {
    for (const bool enabledBefore : {true, false}) {
        SCOPED_TRACE(enabledBefore);
        plat_window owner = plat_ctl_window_create(nullptr);
        ASSERT_NE(owner, nullptr);
        plat_enable_window(owner, enabledBefore ? 1 : 0);
        int during = -1;
        plat_window parent = nullptr;
        Probe look = [&](plat_window dlg) {
            during = plat_ctl_window_enabled(owner);
            parent = plat_get_parent(dlg);
        };
        std::vector<plat_dialog_step> steps = {Call(&look), Step(PLAT_STEP_COMMAND, PLAT_IDOK)};
        EXPECT_EQ(Run(steps, owner), 1);
        EXPECT_EQ(during, 0);
        EXPECT_EQ(parent, owner);
        EXPECT_EQ(plat_ctl_window_enabled(owner), 1);
        plat_destroy_window(owner);
        std::vector<plat_dialog_step> none = {Step(PLAT_STEP_COMMAND, PLAT_IDOK)};
        Dialog = nullptr;
        EXPECT_EQ(Run(none, owner), -1);  // destroyed owner
        EXPECT_EQ(Dialog, nullptr);
    }
}

// DestroyWindow from the procedure ends the modal loop: the call returns 0
// (as DialogBoxParamA does), WM_DESTROY arrives once, and the owner stays
// disabled (a procedure that destroys its dialog enables the owner itself).
TEST_F(Dialogs, DestroyedByItsProcedure) {
    Does.destroyOnNext = true;
    plat_window owner = plat_ctl_window_create(nullptr);
    ASSERT_NE(owner, nullptr);
    std::vector<plat_dialog_step> steps = {Step(PLAT_STEP_CLICK, kNext),
                                           Step(PLAT_STEP_COMMAND, PLAT_IDOK)};
    EXPECT_EQ(Run(steps, owner), 0);
    EXPECT_EQ(Destroys, 1);
    EXPECT_EQ(plat_ctl_window_exists(Dialog), 0);
    EXPECT_EQ(plat_ctl_window_enabled(owner), 0);
    EXPECT_EQ(plat_ctl_dialog_steps_run(), 1);
    plat_destroy_window(owner);
}

// A dialog opened from a step (here a click) takes the steps that follow,
// inside its own modal loop, and the outer dialog the rest after it ended.
TEST_F(Dialogs, NestedDialogTakesTheNextSteps) {
    Does.nestOnNext = true;
    Does.endOnSysClose = true;
    plat_window first = nullptr, owner = nullptr, second = nullptr;
    int ownerEnabled = -1;
    Probe inInner = [&](plat_window dlg) {
        first = dlg;
        owner = plat_get_parent(dlg);
        ownerEnabled = plat_ctl_window_enabled(owner);
    };
    Probe inOuter = [&](plat_window dlg) { second = dlg; };
    std::vector<plat_dialog_step> steps = {Step(PLAT_STEP_CLICK, kNext), Call(&inInner),
                                           Step(PLAT_STEP_CLOSE), Call(&inOuter),
                                           Step(PLAT_STEP_COMMAND, PLAT_IDOK)};
    EXPECT_EQ(Run(steps), 1);
    EXPECT_EQ(NestedResult, 5);
    ASSERT_NE(owner, nullptr);
    EXPECT_NE(first, owner);
    EXPECT_EQ(ownerEnabled, 0);  // the outer dialog, while the inner one runs
    EXPECT_EQ(second, owner);
    EXPECT_EQ(plat_ctl_dialog_steps_run(), 5);
}

// A script set while one runs is the nested dialog's; the outer script goes
// on when that dialog has ended.
TEST_F(Dialogs, NestedDialogWithAScriptOfItsOwn) {
    Does.nestOnNext = true;
    Does.endOnSysClose = true;
    std::vector<plat_window> seen;
    Probe look = [&](plat_window dlg) { seen.push_back(dlg); };
    std::vector<plat_dialog_step> inner = {Call(&look), Step(PLAT_STEP_CLOSE)};
    Probe setInner = [&](plat_window) {
        EXPECT_EQ(plat_ctl_dialog_script(inner.data(), static_cast<uint32_t>(inner.size())), 1);
    };
    std::vector<plat_dialog_step> outer = {Call(&setInner), Step(PLAT_STEP_CLICK, kNext),
                                           Call(&look), Step(PLAT_STEP_COMMAND, PLAT_IDOK)};
    EXPECT_EQ(Run(outer), 1);
    EXPECT_EQ(NestedResult, 5);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[0], seen[1]);  // the inner dialog, then the outer one
    EXPECT_EQ(seen[1], Dialog);
    EXPECT_EQ(plat_ctl_dialog_steps_run(), 4);  // the outer script's, the last to run
}

// A TIMER step sends WM_TIMER with its id.
TEST_F(Dialogs, TimerStep) {
    std::vector<plat_dialog_step> steps = {Step(PLAT_STEP_TIMER, 1004),
                                           Step(PLAT_STEP_COMMAND, PLAT_IDOK)};
    EXPECT_EQ(Run(steps), 1);
    ASSERT_EQ(Log.size(), 2u);
    EXPECT_EQ(Log[0].message, PLAT_WM_TIMER);
    EXPECT_EQ(Log[0].wparam, 1004u);
}

TEST_F(Dialogs, NoTemplateOrNoProcedure) {
    std::vector<plat_dialog_step> steps = {Step(PLAT_STEP_COMMAND, PLAT_IDOK)};
    ASSERT_EQ(plat_ctl_dialog_script(steps.data(), 1), 1);
    EXPECT_EQ(plat_dialog_box(module_, "NOSUCHDLG", nullptr, Proc, 0), -1);
    EXPECT_EQ(plat_dialog_box(module_, "SCRIPTDLG", nullptr, nullptr, 0), -1);
    EXPECT_EQ(Dialog, nullptr);
    // The script is still there for the next dialog.
    EXPECT_EQ(plat_dialog_box(module_, "SCRIPTDLG", nullptr, Proc, 0), 1);
}

#if !defined(_WIN32)
// Natively, with no script and the terminal ruled out, a dialog cannot be
// shown (-1, nothing created, no WM_INITDIALOG) and a box gives 0.
TEST_F(Dialogs, NativeWithoutScriptOrTerminal) {
    EXPECT_EQ(plat_dialog_box(module_, "SCRIPTDLG", nullptr, Proc, 0), -1);
    EXPECT_EQ(Dialog, nullptr);
    EXPECT_EQ(plat_message_box(nullptr, "text", "caption", PLAT_MB_OK), 0);
    // A pending script whose first step is no answer is not a box's.
    std::vector<plat_dialog_step> steps = {Step(PLAT_STEP_CLICK, kNext)};
    ASSERT_EQ(plat_ctl_dialog_script(steps.data(), 1), 1);
    EXPECT_EQ(plat_message_box(nullptr, "text", "caption", PLAT_MB_OK), 0);
    EXPECT_EQ(plat_dialog_box(module_, "SCRIPTDLG", nullptr, Proc, 0), PLAT_SCRIPT_EXHAUSTED);
}

// Natively the loop delivers the dialog's timers on the platform clock: on
// the virtual clock time passes only when a step moves it.
TEST_F(Dialogs, NativeTimersOnTheVirtualClock) {
    plat_ctl_clock_virtual(1);
    Does.timerAtStart = 500;
    auto timers = [] {
        return std::count_if(Log.begin(), Log.end(), [](const Received& r) {
            return r.message == PLAT_WM_TIMER && r.wparam == 77;
        });
    };
    std::vector<long> seen;
    Probe count = [&](plat_window) { seen.push_back(static_cast<long>(timers())); };
    Probe wait499 = [](plat_window) { plat_ctl_clock_advance(499); };
    Probe wait1 = [](plat_window) { plat_ctl_clock_advance(1); };
    Probe wait2000 = [](plat_window) { plat_ctl_clock_advance(2000); };
    Probe kill = [](plat_window dlg) { plat_kill_timer(dlg, 77); };
    std::vector<plat_dialog_step> steps = {Call(&count),
                                           Call(&wait499),
                                           Call(&count),
                                           Call(&wait1),
                                           Call(&count),
                                           Call(&wait1),
                                           Call(&count),
                                           Call(&wait2000),
                                           Call(&count),
                                           Call(&kill),
                                           Call(&wait2000),
                                           Call(&count),
                                           Step(PLAT_STEP_COMMAND, PLAT_IDOK)};
    EXPECT_EQ(Run(steps), 1);
    // Due at 500, then 500 ms after each delivery (no catching up).
    EXPECT_EQ(seen, (std::vector<long>{0, 0, 1, 1, 2, 2}));
    EXPECT_EQ(plat_ctl_timer_active(Dialog, 77), 0);
    plat_ctl_clock_virtual(0);
}
#endif

}  // namespace
