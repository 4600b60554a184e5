// Dialogs on a terminal: the presenter's pure part (key decoding, focus,
// drawing) and the real thing, dialog_demo on a pseudo-terminal of the test's
// own, driven by keys and read back from the screen it draws.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "posix/terminal_screen.h"
#include "test_env.h"

// Checks the terminal dialogs at two levels. The first part calls the pure functions: DecodeKey
// turns bytes into a key press, OnDialogKey and OnMessageBoxKey turn that into a focus and an
// action or answer, and RenderDialog and DrawMessageBox fill a Screen that is compared as text.
// The second part runs dialog_demo as a child on a pseudo-terminal owned by PtyDemo, which gathers
// the child's output in one buffer and looks at what came after the last clear. The child runs on
// its own, so a test sends a key, waits for its visible effect and then checks the screen.
extern char** environ;

namespace {

namespace term = lmplat::dialogs::term;
using lmplat::dialogs::Action;
using lmplat::dialogs::ControlKind;
using lmplat::dialogs::ControlView;
using lmplat::dialogs::DialogView;
using lmplat::dialogs::MessageBoxView;

// Ends each row with a line break, so an expected screen can be one literal and a missing or extra
// row shows up in the comparison.
std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += line + "\n";
    return out;
}

// ---- keys -------------------------------------------------------------------

extern "C" int lm_fuzz_terminal_keys(const uint8_t* data, size_t size);

// Terminal input is outside data: cut, nested and overlong escape sequences,
// NUL and high bytes, keys against dialogs of every kind of control.
TEST(TerminalKeys, FuzzTargetSurvivesHostileInput) {
    // The explicit lengths keep NUL bytes inside the strings, where a plain literal would end at
    // the first one. The target reads two bytes as the screen size, one as the control count, then
    // the controls, and takes the rest as keys. In the last input the leading 1 and 1 give 21
    // columns and 6 rows, the 2 gives two controls, and the second control's length byte 0x28
    // takes the 40 bytes of 0x7f as its text, which leaves ESC [ as a cut key sequence.
    const std::string inputs[] = {
        "",
        std::string("\x50\x18\x05\x04\x10\x20\x04OK\x84\x30\x40\x03ID3\t\t\r", 20),
        std::string("\x00\x00\x0b", 3) + std::string(200, '\x1b'),
        "\x1b[\x1b[1;2;3;4;5;6;7;8;9A\x1bO\x1bOM\x1b[Z\x1b[99999999999999999999B",
        std::string("\x14\x08\x09") + std::string(600, '\x02') + "\x1b[A 3 q\x03",
        std::string(4000, '\xff'),
        std::string("\x01\x01\x02\x03\x00\x00\x00\x03\x00\x00\x28", 11) + std::string(40, '\x7f') +
            "\x1b[",
    };
    for (const std::string& in : inputs) {
        // The target gives 0 whenever it returns; a broken check traps instead and ends the whole
        // test program.
        EXPECT_EQ(lm_fuzz_terminal_keys(reinterpret_cast<const uint8_t*>(in.data()), in.size()), 0);
    }
}

TEST(TerminalKeys, ByteSequencesDecode) {
    struct Case {
        const char* bytes;
        bool more_may_come;
        term::Key key;
        // Bytes the caller has to drop before it decodes again: 3 of ESC [ A q leave the q for the
        // next call, and 0 together with None means keep the bytes and add to them.
        size_t used;
        int digit;
    };
    using K = term::Key;
    const Case cases[] = {
        {"\x1b[A", true, K::Up, 3, -1},
        {"\x1b[B", true, K::Down, 3, -1},
        {"\x1b[C", true, K::Right, 3, -1},
        {"\x1b[D", true, K::Left, 3, -1},
        {"\x1bOA", true, K::Up, 3, -1},
        {"\x1bOD", true, K::Left, 3, -1},
        {"\x1b[1;5B", true, K::Down, 6, -1},  // with modifiers
        {"\x1b[Z", true, K::BackTab, 3, -1},
        {"\x1bOM", true, K::Enter, 3, -1},
        {"\x1b[3~", true, K::Other, 4, -1},  // Delete: nothing here
        {"\x1b[Aq", true, K::Up, 3, -1},     // one key at a time
        {"\t", true, K::Tab, 1, -1},
        {"\r", true, K::Enter, 1, -1},
        {"\n", true, K::Enter, 1, -1},
        {" ", true, K::Space, 1, -1},
        {"\x03", true, K::Interrupt, 1, -1},
        {"q", true, K::Quit, 1, -1},
        {"Q", true, K::Quit, 1, -1},
        {"\x0c", true, K::Redraw, 1, -1},
        {"7", true, K::Digit, 1, 7},
        {"x", true, K::Other, 1, -1},
        {"", true, K::None, 0, -1},
        // An ESC that may begin a sequence waits for more while more may come.
        {"\x1b", true, K::None, 0, -1},
        {"\x1b[", true, K::None, 0, -1},
        {"\x1b[1;", true, K::None, 0, -1},
        {"\x1bO", true, K::None, 0, -1},
        // ... and once nothing more came, it is the Escape key, or a cut sequence.
        {"\x1b", false, K::Escape, 1, -1},
        {"\x1b[1;", false, K::Other, 4, -1},
        // ESC before an ordinary key or another ESC: the Escape alone.
        {"\x1bq", true, K::Escape, 1, -1},
        {"\x1b\x1b[A", true, K::Escape, 1, -1},
    };
    for (const Case& c : cases) {
        // The text converts as a C string, which ends at its first NUL, so a NUL byte cannot be a
        // case of this table.
        const term::KeyPress k = term::DecodeKey(c.bytes, c.more_may_come);
        EXPECT_EQ(k.key, c.key) << testing::PrintToString(std::string(c.bytes));
        EXPECT_EQ(k.used, c.used) << testing::PrintToString(std::string(c.bytes));
        EXPECT_EQ(k.digit, c.digit) << testing::PrintToString(std::string(c.bytes));
    }
}

// ---- dialogs --------------------------------------------------------------------

ControlView Control(int32_t id, ControlKind kind, const char* text, int16_t x, int16_t y,
                    int16_t cx = 146, int16_t cy = 12) {
    ControlView c;
    c.id = id;
    c.kind = kind;
    c.text = text;
    c.x = x;
    c.y = y;
    c.cx = cx;
    c.cy = cy;
    // Everything but a static text becomes a tab stop; a test that needs it otherwise changes the
    // flag afterwards, as no_tabstop does below.
    c.tabstop = kind != ControlKind::Static;
    return c;
}

// The terminal test's dialog as the dialog manager shows it after start,
// the controls not in screen order.
DialogView SlotDialog() {
    DialogView v;
    v.caption = "Pick a Slot";
    v.cx = 182;
    v.cy = 112;
    // OK comes first in this list but last on the screen, so code that took list order for screen
    // order would be noticed. The ampersand in Slot &2 is not drawn.
    v.controls = {
        Control(1, ControlKind::DefaultButton, "OK", 120, 90, 50, 14),
        Control(201, ControlKind::Static, "Choose where the page goes", 16, 4, 148),
        Control(210, ControlKind::RadioButton, "Slot 0", 16, 21),
        Control(211, ControlKind::RadioButton, "Slot 1", 16, 35),
        Control(212, ControlKind::RadioButton, "Slot &2", 16, 49),
        Control(220, ControlKind::AutoCheckBox, "Wide", 16, 63),
        Control(230, ControlKind::PushButton, "Next", 60, 90, 50, 14),
    };
    // Subscripts follow the list above: 3 is Slot 1, 5 is Wide and 6 is Next. The key test also
    // uses 0 for OK, so a new control belongs at the end.
    v.controls[3].checked = true;
    v.controls[5].checked = true;
    v.controls[6].enabled = false;
    return v;
}

// The functions under test take indices into controls while the tables name controls by id. An id
// that is not there gives -1, which stands for no control and must not be used as a subscript.
int IndexOf(const DialogView& v, int32_t id) {
    for (size_t i = 0; i < v.controls.size(); ++i) {
        if (v.controls[i].id == id) return static_cast<int>(i);
    }
    return -1;
}

TEST(TerminalDialog, DrawnInScreenOrderWithMarks) {
    const DialogView v = SlotDialog();
    const term::Screen s = term::RenderDialog(v, IndexOf(v, 211), {80, 24});
    // Four horizontal units make one column: cx 182 gives 45 columns between the borders, x 16
    // puts a text at column 4 and x 120 puts the OK button at column 30. The column left of a
    // control is kept for its mark, > for the focus or - for a disabled button, so moving the
    // focus shifts no text.
    EXPECT_EQ(Joined(s.Lines()),
              "+- Pick a Slot -------------------------------+\n"
              "|    Choose where the page goes               |\n"
              "|    ( ) Slot 0                               |\n"
              "|   >(*) Slot 1                               |\n"
              "|    ( ) Slot 2                               |\n"
              "|    [x] Wide                                 |\n"
              "|                                             |\n"
              "|              -  Next         < OK >         |\n"
              "+---------------------------------------------+\n"
              "Tab/arrows move, Space press, Enter default, 0-9 pick, Esc cancel, q/^C close\n");
    // The focus in reverse video, the disabled button dim, the title bold;
    // every row ends in plain.
    const std::string out = s.Serialize();
    EXPECT_NE(out.find(">\x1b[0;7m(*) Slot 1\x1b[0m"), std::string::npos) << out;
    EXPECT_NE(out.find("-\x1b[0;2m  Next  \x1b[0m"), std::string::npos) << out;
    // A search from the end that may start no later than position 0 can match only there, so this
    // tests how the output begins.
    EXPECT_EQ(out.rfind("\x1b[0;1m+- Pick a Slot", 0), 0u) << out;
    // Serialize itself writes no clear. The demo's output does hold clears, and ScreenText and
    // Clears below depend on them to find where a drawing starts.
    EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);
    // A line break after the last row would scroll a full screen up by one line and lose the
    // title.
    EXPECT_EQ(out.substr(out.size() - 5), "close");  // no trailing line break
}

// A static text wraps within its control's width, as on the screen of the
// system; a button beside the rows of a wrapped text stays on its own row.
TEST(TerminalDialog, LongStaticTextWraps) {
    DialogView v;
    v.caption = "Scanner busy";
    v.cx = 186;
    v.controls = {
        Control(1100, ControlKind::Static,
                "The scanner is busy. The scan goes on by itself as soon as the scanner is ready.",
                10, 8, 166, 24),
        Control(2, ControlKind::PushButton, "Cancel", 68, 40, 50, 14),
    };
    // The text's width of 166 units is 41 columns. The first row holds 40 characters, and the next
    // word would not fit any more. Focus index 1 is the Cancel button.
    const term::Screen s = term::RenderDialog(v, 1, {80, 24});
    // No radio button is here for a digit to pick, and the help line leaves that hint out.
    EXPECT_EQ(Joined(s.Lines()),
              "+- Scanner busy -------------------------------+\n"
              "|  The scanner is busy. The scan goes on by    |\n"
              "|  itself as soon as the scanner is ready.     |\n"
              "|                                              |\n"
              "|                >[ Cancel ]                   |\n"
              "+----------------------------------------------+\n"
              "Tab/arrows move, Space press, Enter default, Esc cancel, q/^C close\n");
}

TEST(TerminalDialog, FitsTheTerminalAndKeepsTheFocusInView) {
    DialogView v;
    v.caption = std::string(120, 'C');
    v.cx = 400;
    // The static text takes index 0, which puts the 40 check boxes at indices 1 to 40.
    v.controls.push_back(Control(1, ControlKind::Static, "", 0, 0));
    v.controls[0].text = std::string(200, 's') + "\x1b[31m";  // no raw ESC reaches the terminal
    for (int k = 0; k < 40; ++k) {
        v.controls.push_back(Control(10 + k, ControlKind::AutoCheckBox, "Option", 8,
                                     static_cast<int16_t>(14 + 14 * k)));
    }
    // The first check box, one further down and the last. Forty of them on rows of their own
    // cannot fit into 24 rows, so the drawing has to choose a part that contains the focus.
    for (int focus : {1, 30, 40}) {
        const term::Screen s = term::RenderDialog(v, focus, {80, 24});
        const std::vector<std::string> lines = s.Lines();
        ASSERT_LE(lines.size(), 24u);
        bool focus_shown = false;
        for (const auto& line : lines) {
            EXPECT_LE(line.size(), 80u) << line;
            // The check boxes share one text, so the mark > in front is what tells the focused one
            // from the others.
            focus_shown |= line.find(">[ ] Option") != std::string::npos;
        }
        EXPECT_TRUE(focus_shown) << focus << "\n" << Joined(lines);
        // The caption of 120 characters is cut so that the title row fills the 80 columns exactly
        // and still ends in its corner.
        EXPECT_EQ(lines[0].size(), 80u);
        EXPECT_EQ(lines[0].back(), '+');
        EXPECT_EQ(s.Serialize().find("\x1b[31m"), std::string::npos);
    }
}

// A terminal of a column or a row still gets a picture that fits it, with
// the message box over the dialog: never a box border of negative length.
TEST(TerminalDialog, TinyTerminalsGetWhatFits) {
    DialogView v;
    v.caption = "Choose Scanner";
    v.cx = 182;
    v.controls.push_back(Control(1, ControlKind::PushButton, "OK", 120, 128));
    const MessageBoxView box{"Error", "This SCSI device is not a Lumedra scanner", 0};
    for (const term::Size size : {term::Size{1, 1}, term::Size{1, 24}, term::Size{2, 1},
                                  term::Size{3, 2}, term::Size{80, 1}}) {
        term::Screen s = term::RenderDialog(v, 0, size);
        term::DrawMessageBox(s, box, term::DefaultMessageButton(box.flags));
        const std::vector<std::string> lines = s.Lines();
        EXPECT_LE(static_cast<int>(lines.size()), size.rows) << size.cols << "x" << size.rows;
        for (const auto& line : lines) EXPECT_LE(static_cast<int>(line.size()), size.cols) << line;
    }
}

TEST(TerminalDialog, FocusFollowsTheControlAcrossChanges) {
    const DialogView v = SlotDialog();
    DialogView next_on = v;
    next_on.controls[IndexOf(v, 230)].enabled = true;
    DialogView slot1_off = v;
    slot1_off.controls[IndexOf(v, 211)].enabled = false;
    DialogView ok_off = v;
    // With Next disabled as well, nothing after OK can take the focus, and the search goes round
    // to Slot 0.
    ok_off.controls[IndexOf(v, 1)].enabled = false;  // the last one: wraps to the first
    DialogView none = v;
    for (auto& c : none.controls) c.enabled = false;
    DialogView no_tabstop = v;
    for (auto& c : no_tabstop.controls) c.tabstop = c.id == 220;
    struct Case {
        const char* what;
        // A reference, so the views have to outlive the table; they are locals declared before it.
        // The same holds for the table of the key test.
        const DialogView& view;
        int32_t id;
        int32_t expect;  // the focused control's id, 0 for none
    };
    const Case cases[] = {
        {"first tab stop at first", v, -1, 210},
        {"first tab stop in screen order", no_tabstop, -1, 220},
        {"kept by id", v, 212, 212},
        {"kept on a button enabled", next_on, 230, 230},
        {"disabled: the next one", slot1_off, 211, 212},
        {"disabled last one: wraps", ok_off, 1, 210},
        {"control gone", v, 999, 210},
        {"nothing to focus", none, 211, 0},
    };
    for (const Case& c : cases) {
        // The index is taken from v, the dialog before the change, as a caller would remember it.
        // For the ids -1 and 999 it is -1, which leaves the function nothing to start from but the
        // first tab stop.
        const int at = term::FocusAfterUpdate(c.view, c.id, IndexOf(v, c.id));
        // A negative result has to be caught before the subscript; 0 can stand for no focus
        // because no control here has that id.
        EXPECT_EQ(at < 0 ? 0 : c.view.controls[at].id, c.expect) << c.what;
    }
}

TEST(TerminalDialog, KeysMoveTheFocusOrAct) {
    DialogView v = SlotDialog();
    DialogView no_default = v;
    // With OK a plain push button the dialog has no default left, so Enter on a radio button has
    // to give the IDOK command instead of a click.
    no_default.controls[0].kind = ControlKind::PushButton;
    DialogView default_off = v;
    default_off.controls[0].enabled = false;
    using K = term::Key;
    using A = Action::Kind;
    struct Case {
        const char* what;
        const DialogView& view;
        int32_t focus;  // id
        term::Key key;
        int digit;
        int32_t focus_after;  // id
        // Empty when the key must not act. Otherwise the kind of action and the id it carries,
        // which is 0 for a close.
        std::optional<std::pair<A, int32_t>> action;
    };
    // The view is const here, so a key only reports a click and the marks stay as they are;
    // changing them is left to whoever receives the action. Digit 2 finds the radio button
    // labelled Slot &2 and moves the focus there from the check box. No label has a 5, so that
    // digit does nothing. A disabled default button makes Enter do nothing, unlike a missing one.
    const Case cases[] = {
        {"down", v, 210, K::Down, -1, 211, {}},
        {"tab skips the disabled Next", v, 220, K::Tab, -1, 1, {}},
        {"right wraps", v, 1, K::Right, -1, 210, {}},
        {"up", v, 211, K::Up, -1, 210, {}},
        {"shift-tab wraps", v, 210, K::BackTab, -1, 1, {}},
        {"left", v, 1, K::Left, -1, 220, {}},
        {"space clicks the radio", v, 212, K::Space, -1, 212, {{A::Click, 212}}},
        {"space clicks the check box", v, 220, K::Space, -1, 220, {{A::Click, 220}}},
        {"enter on a radio: the default", v, 211, K::Enter, -1, 211, {{A::Click, 1}}},
        {"enter on a push button: that one", no_default, 1, K::Enter, -1, 1, {{A::Click, 1}}},
        {"enter without a default: IDOK",
         no_default,
         211,
         K::Enter,
         -1,
         211,
         {{A::Command, PLAT_IDOK}}},
        {"enter with the default disabled", default_off, 211, K::Enter, -1, 211, {}},
        {"digit picks the radio", v, 220, K::Digit, 2, 212, {{A::Click, 212}}},
        {"digit without a radio", v, 220, K::Digit, 5, 220, {}},
        {"escape: IDCANCEL", v, 211, K::Escape, -1, 211, {{A::Command, PLAT_IDCANCEL}}},
        {"q: close", v, 211, K::Quit, -1, 211, {{A::Close, 0}}},
        {"ctrl-c: close", v, 211, K::Interrupt, -1, 211, {{A::Close, 0}}},
        {"other key", v, 211, K::Other, -1, 211, {}},
    };
    for (const Case& c : cases) {
        term::KeyPress key;
        key.key = c.key;
        key.digit = c.digit;
        key.used = 1;
        const term::Reaction r = term::OnDialogKey(c.view, IndexOf(c.view, c.focus), key);
        // Has to stop the test: the next line uses the focus as a subscript, and -1 would reach
        // outside the controls.
        ASSERT_GE(r.focus, 0) << c.what;
        EXPECT_EQ(c.view.controls[r.focus].id, c.focus_after) << c.what;
        EXPECT_EQ(r.act, c.action.has_value()) << c.what;
        // A mismatch between the two was reported by the line before; this keeps an empty optional
        // from being read after it.
        if (r.act && c.action) {
            EXPECT_EQ(r.action.kind, c.action->first) << c.what;
            EXPECT_EQ(r.action.id, c.action->second) << c.what;
        }
    }
}

// ---- message boxes ------------------------------------------------------------

TEST(TerminalMessageBox, DrawnOverTheDialog) {
    const DialogView v = SlotDialog();
    // The box is drawn into this same Screen, so the dialog has to be rendered first and shows
    // wherever the box does not cover it.
    term::Screen s = term::RenderDialog(v, IndexOf(v, 211), {80, 24});
    MessageBoxView box;
    box.caption = "Error";
    box.text = "This SCSI device is not a scanner of ours, and that is a fairly long sentence";
    box.flags = PLAT_MB_OK | PLAT_MB_ICONINFORMATION;
    term::DrawMessageBox(s, box, term::DefaultMessageButton(box.flags));
    // The longest wrapped row has 56 characters; with a blank and a border on both sides the box
    // is 60 wide. Centred on the 80 columns of the screen, not on the dialog, it starts at column
    // 10. The dialog keeps its own focus mark, but the help line is now that of the box.
    EXPECT_EQ(Joined(s.Lines()),
              "+- Pick a Slot -------------------------------+\n"
              "|    Choos+- Error --------------------------------------------------+\n"
              "|    ( ) S| Information                                              |\n"
              "|   >(*) S| This SCSI device is not a scanner of ours, and that is a |\n"
              "|    ( ) S| fairly long sentence                                     |\n"
              "|    [x] W|                                                          |\n"
              "|         |                         >[ OK ]                          |\n"
              "|         +----------------------------------------------------------+\n"
              "+---------------------------------------------+\n"
              "Enter/Space press, Tab/arrows move, Esc cancel\n");
    EXPECT_NE(s.Serialize().find(">\x1b[0;7m[ OK ]\x1b[0m"), std::string::npos);
}

TEST(TerminalMessageBox, ButtonsAndKeys) {
    using K = term::Key;
    // The values of the Win32 flags MB_OKCANCEL, MB_YESNO, MB_YESNOCANCEL and MB_DEFBUTTON2. The
    // last is combined with a button set and moves the starting focus to the second button.
    constexpr uint32_t kOkCancel = 1, kYesNo = 4, kYesNoCancel = 3, kSecond = 0x100;
    struct Case {
        const char* what;
        uint32_t flags;
        term::Key key;
        int focus_after;
        // The id of the button that answers the box, or 0 while it stays open.
        int answer;
    };
    // Escape gives Cancel where the box has that button, without moving the focus, and OK where OK
    // is the only one. Yes No has neither, so Escape leaves the box open. Left from the first of
    // three buttons wraps to index 2.
    const Case cases[] = {
        {"OK: enter", PLAT_MB_OK, K::Enter, 0, PLAT_IDOK},
        {"OK: space", PLAT_MB_OK | PLAT_MB_ICONSTOP, K::Space, 0, PLAT_IDOK},
        {"OK: escape", PLAT_MB_OK, K::Escape, 0, PLAT_IDOK},
        {"OK: q", PLAT_MB_OK, K::Quit, 0, PLAT_IDOK},
        {"OK: other key", PLAT_MB_OK, K::Digit, 0, 0},
        {"OK Cancel: escape", kOkCancel, K::Escape, 0, PLAT_IDCANCEL},
        {"OK Cancel: tab, then enter", kOkCancel, K::Tab, 1, 0},
        {"second default: enter", kOkCancel | kSecond, K::Enter, 1, PLAT_IDCANCEL},
        {"Yes No: escape does nothing", kYesNo, K::Escape, 0, 0},
        {"Yes No Cancel: left wraps", kYesNoCancel, K::Left, 2, 0},
    };
    for (const Case& c : cases) {
        term::KeyPress key;
        key.key = c.key;
        key.used = 1;
        const term::BoxReaction r =
            term::OnMessageBoxKey(c.flags, term::DefaultMessageButton(c.flags), key);
        EXPECT_EQ(r.focus, c.focus_after) << c.what;
        EXPECT_EQ(r.answer, c.answer) << c.what;
    }
    // The word is drawn as the first row inside the box in place of an icon; without an icon flag
    // it is empty.
    EXPECT_STREQ(term::IconWord(PLAT_MB_ICONSTOP), "Error");
    EXPECT_STREQ(term::IconWord(PLAT_MB_ICONINFORMATION), "Information");
    EXPECT_STREQ(term::IconWord(PLAT_MB_OK), "");
}

TEST(TerminalMessageBox, TextWrapsAtSpacesAndLineBreaks) {
    struct Case {
        const char* text;
        int width;
        std::vector<std::string> lines;
    };
    // At width 9, "one two" takes 7 and "three" would make it 13, while "three four" needs 10, so
    // both break. A word longer than the width is cut into pieces of that width, two line breaks
    // in a row keep an empty line, and a tab counts as a space.
    const Case cases[] = {
        {"short", 10, {"short"}},
        {"one two three four", 9, {"one two", "three", "four"}},
        {"abcdefghijkl", 5, {"abcde", "fghij", "kl"}},
        {"a\nb\n\nc", 10, {"a", "b", "", "c"}},
        {"tab\there", 10, {"tab here"}},
    };
    for (const Case& c : cases) EXPECT_EQ(term::WrapText(c.text, c.width), c.lines) << c.text;
}

// ---- dialog_demo on a pseudo-terminal --------------------------------------------

// The screen as a person sees it: what was written after the last clear,
// escape sequences taken out, lines ending in "\n".
std::string ScreenText(const std::string& out) {
    const size_t clear = out.rfind("\x1b[2J");
    // The clear sequence is 4 bytes long. Before the first clear the whole output counts as the
    // screen.
    const std::string tail = clear == std::string::npos ? out : out.substr(clear + 4);
    std::string text;
    for (size_t i = 0; i < tail.size(); ++i) {
        if (tail[i] == '\x1b' && i + 1 < tail.size() && tail[i + 1] == '[') {
            // Steps over ESC and the bracket first, because the bracket lies in the range 0x40 to
            // 0x7e that ends a sequence and would stop the loop below at once. The loop stops on
            // the final byte and the outer loop's increment passes it. A sequence cut off by the
            // end of the buffer is dropped. Cursor movements are not carried out, so the text
            // comes in the order it was written.
            i += 2;
            while (i < tail.size() && !(tail[i] >= 0x40 && tail[i] <= 0x7e)) ++i;
        } else if (tail[i] != '\r') {
            text += tail[i];
        }
    }
    return text;
}

// Counts over the whole output since the start, so the number only grows and a higher one means a
// new drawing.
size_t Clears(const std::string& out) {
    size_t n = 0;
    for (size_t at = out.find("\x1b[2J"); at != std::string::npos; at = out.find("\x1b[2J", at + 1))
        ++n;
    return n;
}

bool SameTermios(const termios& a, const termios& b) {
    // Field by field, since comparing the whole structures as bytes would include any padding
    // between the fields.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

std::string FixtureModule() {
    return lmtest::join(lmtest::build_dir(), "tests/platform_fixture/plresfix.dll");
}

// The child's environment: ours with TERM as given (null: none).
std::vector<std::string> ChildEnvironment(const char* term) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        // The 5 covers the equals sign too, so variables whose names merely begin with TERM, such
        // as TERMINFO, are passed on.
        if (std::strncmp(*e, "TERM=", 5) != 0) env.emplace_back(*e);
    }
    if (term) env.push_back(std::string("TERM=") + term);
    return env;
}

// In the child after fork: nothing that may throw.
[[noreturn]] void ExecDemo(const std::string& module, const std::vector<std::string>& env,
                           const char* option = nullptr) {
    // The pointers refer to the strings in env, which has to stay alive until the exec. The casts
    // are there because execve takes pointers to non-const characters.
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // Without an option its null pointer already ends the list, and the program sees just the
    // module; with one, the last null does.
    char* argv[] = {const_cast<char*>(DIALOG_DEMO_PATH), const_cast<char*>(module.c_str()),
                    const_cast<char*>(option), nullptr};
    ::execve(DIALOG_DEMO_PATH, argv, envp.data());
    ::_exit(127);
}

// dialog_demo with a pseudo-terminal of its own as controlling terminal and
// standard streams. The test keeps the terminal's other side open, so that
// its settings can be read after the program ended.
class PtyDemo {
public:
    explicit PtyDemo(const char* term = "xterm", const char* option = nullptr) {
        // O_NOCTTY keeps the test program from taking this as its own controlling terminal.
        // O_CLOEXEC matters for HangUp: if the demo kept a copy of this descriptor, closing ours
        // would not hang up the terminal.
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        // A failure here leaves pid_ at -1, so started() is false and a test has to check it
        // first. The destructor closes whatever was opened.
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        // Copied, because ptsname returns a buffer that a later call may overwrite.
        const std::string name = ::ptsname(master_);
        slave_ = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave_ < 0) return;
        // A new pseudo-terminal has no useful size. Setting it before the fork means the demo
        // finds 80 by 24 from its first drawing.
        winsize ws{};
        ws.ws_row = 24;
        ws.ws_col = 80;
        ::ioctl(slave_, TIOCSWINSZ, &ws);
        ::tcgetattr(slave_, &before_);
        // Built before the fork, so that the child has less to do between fork and exec.
        const std::vector<std::string> env = ChildEnvironment(term);
        const std::string module = FixtureModule();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setsid();
            // Needs the new session made by setsid just before: a process can take a controlling
            // terminal only as the leader of a session that has none. O_NOCTTY is left out here on
            // purpose.
            const int fd = ::open(name.c_str(), O_RDWR);  // becomes the controlling terminal
            // _exit and not exit, so that the child runs no exit handlers of the test program and
            // flushes no buffers copied from it. The code 126 tells this failure from a failed
            // exec, which gives 127.
            if (fd < 0 || ::ioctl(fd, TIOCSCTTY, 0) != 0) ::_exit(126);
            ::dup2(fd, 0);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ExecDemo(module, env, option);
        }
    }
    ~PtyDemo() {
        // A child already waited for must not be killed: its process id may belong to another
        // process by now.
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }
    PtyDemo(const PtyDemo&) = delete;
    PtyDemo& operator=(const PtyDemo&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    const std::string& output() const { return out_; }
    std::string screen() const { return ScreenText(out_); }

    void Send(const std::string& keys) {
        // ASSERT needs a function returning void, and a failure leaves only Send; the test itself
        // goes on to its next wait.
        ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Reads until the screen holds `text` (true) or 5 s went by (false).
    bool WaitFor(const std::string& text) {
        // The text is looked for before anything is read, so one that is already on the screen
        // matches at once. After a key, wait for something new or use WaitForRedraw.
        return ReadUntil([&] { return screen().find(text) != std::string::npos; });
    }
    // Reads until the program has drawn the screen again.
    bool WaitForRedraw() {
        // Counts the clears read so far, so a drawing that an earlier wait has already read does
        // not satisfy this one.
        const size_t n = Clears(out_);
        return ReadUntil([&] { return Clears(out_) > n; });
    }

    // The terminal's other side goes away, as when the window is closed.
    void HangUp() {
        ::close(master_);
        // Keeps the destructor and Drain from using a descriptor number that may since have been
        // given to another file.
        master_ = -1;
    }
    // The wait status once the program ended within 5 s.
    std::optional<int> WaitAWhile() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            // waitpid has no time-out, so it is asked without blocking every 2 ms. Storing the
            // status tells the destructor that nothing is left to kill.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = status;
                return status_;
            }
            ::usleep(2000);
        }
        return std::nullopt;
    }
    // Waits for the end of the program: its wait status.
    int Wait() {
        // A second call returns the stored status, since a process can be waited for only once.
        // Nothing is read while waitpid blocks, so output still to come has to fit the terminal's
        // buffer; Drain picks it up afterwards.
        if (!status_) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
            status_ = status;
            Drain();
        }
        return *status_;
    }
    // The terminal's settings now equal those before the program started.
    bool TerminalRestored() const {
        termios after{};
        ::tcgetattr(slave_, &after);
        return SameTermios(before_, after);
    }
    bool TerminalRaw() const {
        termios now{};
        ::tcgetattr(slave_, &now);
        // True only if both line editing and echo are off.
        return !(now.c_lflag & (ICANON | ECHO));
    }

private:
    // Collects output until done() holds, testing it before the first read and again after each
    // one. All reads go to out_, so done() can look at everything since the start.
    template <class Done>
    bool ReadUntil(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // Has to come before the poll: a negative time-out would make poll wait without limit.
            if (left.count() <= 0) return false;
            pollfd p{master_, POLLIN, 0};
            // A poll that timed out or was interrupted goes back to the top, where the deadline
            // decides.
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            // Nothing more can be read, so the text gathered so far gives the answer without
            // waiting for the deadline.
            if (n <= 0) return done();
            out_.append(buf, static_cast<size_t>(n));
        }
        return true;
    }
    void Drain() {
        // After HangUp there is no descriptor left to read from.
        if (master_ < 0) return;
        pollfd p{master_, POLLIN, 0};
        char buf[4096];
        // The time-out of 0 takes what is already there and never waits, which is complete only
        // because Wait calls this after the child has ended.
        while (::poll(&p, 1, 0) > 0) {
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) break;
            out_.append(buf, static_cast<size_t>(n));
        }
    }

    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    // Read before the fork, so nothing the demo changes can get into it.
    termios before_{};
    std::string out_;
    // Empty until the child has been waited for; Wait and the destructor both decide by it.
    std::optional<int> status_;
};

// The exit code has a meaning only after a normal exit; a program ended by a signal does not count
// as success.
bool ExitedWith0(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

TEST(TerminalDemo, ChoosingOnThePseudoTerminal) {
    PtyDemo demo;
    ASSERT_TRUE(demo.started());
    // The dialog as drawn: caption, the procedure's texts (the line at the
    // top as its timer set it), radio marks, the focus on the first tab stop,
    // Next disabled, OK the default.
    ASSERT_TRUE(demo.WaitFor("Choose where the page goes")) << demo.output();
    std::string s = demo.screen();
    EXPECT_NE(s.find("+- Pick a Slot -"), std::string::npos) << s;
    EXPECT_NE(s.find("Choose where the page goes"), std::string::npos) << s;
    EXPECT_NE(s.find(">( ) Slot 0"), std::string::npos) << s;
    EXPECT_NE(s.find(" (*) Slot 1"), std::string::npos) << s;
    EXPECT_NE(s.find("-  Next  "), std::string::npos) << s;
    EXPECT_NE(s.find("q/^C close"), std::string::npos) << s;
    EXPECT_TRUE(demo.TerminalRaw());

    // Escape goes to the procedure, which ignores it: the dialog stays.
    demo.Send("\x1b");
    // Escape changes nothing on the screen, so a fresh drawing is the sign that it was handled.
    ASSERT_TRUE(demo.WaitForRedraw());
    demo.Send("\x1b[B");  // Down, as one sequence
    ASSERT_TRUE(demo.WaitFor(">(*) Slot 1")) << demo.screen();

    // "Slot 0" by its digit: the procedure's message box over the dialog;
    // Enter answers it and the dialog comes back with the old choice.
    demo.Send("0");
    ASSERT_TRUE(demo.WaitFor("[ OK ]")) << demo.screen();
    s = demo.screen();
    EXPECT_NE(s.find("+- Error -"), std::string::npos) << s;
    EXPECT_NE(s.find("Information"), std::string::npos) << s;
    EXPECT_NE(s.find("Slot 0 is reserved"), std::string::npos) << s;
    EXPECT_NE(s.find("+- Pick a Slot -"), std::string::npos) << s;
    demo.Send("\r");
    // The dialog's texts were visible beside the box all along, so WaitFor would match them at
    // once; a new clear shows that the box was answered.
    ASSERT_TRUE(demo.WaitForRedraw());
    s = demo.screen();
    EXPECT_EQ(s.find("Slot 0 is reserved"), std::string::npos) << s;
    EXPECT_NE(s.find(" (*) Slot 1"), std::string::npos) << s;
    EXPECT_NE(s.find("q/^C close"), std::string::npos) << s;

    // Slot 2 by Down and Space enables Next; Next disables itself, and the
    // focus goes on to OK.
    demo.Send("\x1bOB\x1bOB ");  // the SS3 form of Down, twice
    ASSERT_TRUE(demo.WaitFor("[ Next ]")) << demo.screen();
    EXPECT_NE(demo.screen().find(">(*) Slot 2"), std::string::npos) << demo.screen();
    // Two Tabs lead from Slot 2 to Next, and the Space presses it.
    demo.Send("\t\t ");
    ASSERT_TRUE(demo.WaitFor("Next pressed")) << demo.screen();
    s = demo.screen();
    EXPECT_NE(s.find("-  Next  "), std::string::npos) << s;
    EXPECT_NE(s.find(">< OK >"), std::string::npos) << s;

    demo.Send("\r");
    ASSERT_TRUE(demo.WaitFor("result=102")) << demo.output();
    EXPECT_TRUE(ExitedWith0(demo.Wait()));
    EXPECT_TRUE(demo.TerminalRestored());
    // The dialog is gone from the screen, the cursor shown, the main screen back.
    EXPECT_EQ(demo.screen(), "result=102\n");
    const std::string& out = demo.output();
    // Leaving the alternate screen has to come before the result line, or the result would vanish
    // with that screen. If the sequence were missing, rfind would give the largest possible value
    // and the check would fail.
    EXPECT_LT(out.rfind("\x1b[?1049l"), out.rfind("result="));
    EXPECT_LT(out.rfind("\x1b[?25h"), out.rfind("result="));
}

TEST(TerminalDemo, CloseKeysEndWithTheProceduresCloseResult) {
    // Byte 3 has to arrive as a key: if the terminal turned it into SIGINT, the demo would die of
    // the signal and print no result. Either key ends the program, so each gets a new one.
    for (const char* key : {"q", "\x03"}) {
        PtyDemo demo;
        ASSERT_TRUE(demo.started());
        ASSERT_TRUE(demo.WaitFor("< OK >")) << demo.output();
        demo.Send(key);
        EXPECT_TRUE(demo.WaitFor("result=7")) << testing::PrintToString(key) << demo.output();
        EXPECT_TRUE(ExitedWith0(demo.Wait()));
        EXPECT_TRUE(demo.TerminalRestored()) << testing::PrintToString(key);
    }
}

TEST(TerminalDemo, SignalsLeaveTheTerminalAsItWas) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        PtyDemo demo;
        ASSERT_TRUE(demo.started());
        // The drawn button shows that the dialog is up, so the signal meets a terminal whose
        // settings were already changed.
        ASSERT_TRUE(demo.WaitFor("< OK >")) << demo.output();
        ASSERT_TRUE(demo.TerminalRaw());
        ::kill(demo.pid(), sig);
        const int status = demo.Wait();
        // The demo must die of the signal itself, not exit with a code, so that its parent learns
        // the true cause even though the terminal was restored first.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << " " << status;
        EXPECT_TRUE(demo.TerminalRestored()) << sig;
        // The sequence is 8 bytes long, so leaving the alternate screen is the very last thing
        // written.
        EXPECT_EQ(demo.output().rfind("\x1b[?1049l"), demo.output().size() - 8) << sig;
    }
}

// A program that handles SIGINT itself goes on after it: its handler ran,
// and the dialog is back in raw mode and drawn again.
TEST(TerminalDemo, AHandledSignalLeavesTheDialogRunning) {
    PtyDemo demo("xterm", "catch-int");
    ASSERT_TRUE(demo.started());
    ASSERT_TRUE(demo.WaitFor("Choose where the page goes")) << demo.output();
    ::kill(demo.pid(), SIGINT);
    ASSERT_TRUE(demo.WaitForRedraw());
    // The clear only marks the start of the new drawing; waiting for the button makes sure that
    // its lower rows have come as well.
    ASSERT_TRUE(demo.WaitFor("< OK >")) << demo.output();
    EXPECT_TRUE(demo.TerminalRaw());
    demo.Send("q");
    EXPECT_TRUE(demo.WaitFor("interrupts=1")) << demo.output();
    // 7 is the result of a close, so the dialog ended through the q and not through the signal.
    EXPECT_NE(demo.screen().find("result=7"), std::string::npos) << demo.screen();
    EXPECT_TRUE(ExitedWith0(demo.Wait()));
    EXPECT_TRUE(demo.TerminalRestored());
}

// A message box without a dialog, alone on the screen; a lone Escape (no
// sequence follows within the wait) answers it with OK.
TEST(TerminalDemo, MessageBoxAlone) {
    PtyDemo demo("xterm", "box");
    ASSERT_TRUE(demo.started());
    ASSERT_TRUE(demo.WaitFor("[ OK ]")) << demo.output();
    const std::string s = demo.screen();
    EXPECT_NE(s.find("+- System Error -"), std::string::npos) << s;
    EXPECT_NE(s.find("| Error "), std::string::npos) << s;
    EXPECT_NE(s.find("| Unable to display dialog "), std::string::npos) << s;
    EXPECT_EQ(s.find("Pick a Slot"), std::string::npos) << s;
    demo.Send("\x1b");
    // The line break is part of the text waited for, so the line is complete before the exact
    // comparison that follows.
    EXPECT_TRUE(demo.WaitFor("box=1\n")) << demo.output();
    EXPECT_EQ(demo.screen(), "box=1\n");
    EXPECT_TRUE(ExitedWith0(demo.Wait()));
    EXPECT_TRUE(demo.TerminalRestored());
}

// The terminal hangs up under a program that ignores SIGHUP: the dialog
// ends as one that cannot be shown (-1) rather than waiting for keys forever.
TEST(TerminalDemo, HangUpEndsTheDialog) {
    PtyDemo demo("xterm", "nohup");
    ASSERT_TRUE(demo.started());
    ASSERT_TRUE(demo.WaitFor("Choose where the page goes")) << demo.output();
    demo.HangUp();
    // Wait would block forever on a demo that went on waiting for keys. This gives up after 5 s,
    // and the destructor then kills the child.
    const std::optional<int> status = demo.WaitAWhile();
    ASSERT_TRUE(status.has_value());
    // The result has to come through the exit code, since with the master side closed no output
    // can be read.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 10) << *status;
}

TEST(TerminalDemo, NoTerminalNoDialog) {
    // No controlling terminal at all: standard streams a pipe, a new session.
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const std::vector<std::string> env = ChildEnvironment("xterm");
    const std::string module = FixtureModule();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setsid();
        // Standard input is no terminal either, and errors share the pipe with the output, so a
        // stray message would break the exact comparison below.
        const int null_fd = ::open("/dev/null", O_RDONLY);
        ::dup2(null_fd, 0);
        ::dup2(pipe_fds[1], 1);
        ::dup2(pipe_fds[1], 2);
        ::close(pipe_fds[0]);
        ExecDemo(module, env);
    }
    ::close(pipe_fds[1]);
    std::string out;
    char buf[256];
    // Ends when the last write end is closed, which is why the parent closed its own first.
    // Reading before waitpid keeps the child from blocking on a full pipe.
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) {
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(out, "result=-1\n");
    EXPECT_TRUE(ExitedWith0(status));

    // A terminal that cannot be drawn on: TERM dumb or unset.
    for (const char* term : {"dumb", static_cast<const char*>(nullptr)}) {
        PtyDemo demo(term);
        ASSERT_TRUE(demo.started());
        EXPECT_TRUE(demo.WaitFor("result=-1")) << demo.output();
        EXPECT_TRUE(ExitedWith0(demo.Wait()));
        // Not one escape sequence may reach such a terminal, not even one that clears it or
        // switches screens.
        EXPECT_EQ(demo.output().find("\x1b["), std::string::npos) << demo.output();
        EXPECT_TRUE(demo.TerminalRestored());
    }
}

}  // namespace
