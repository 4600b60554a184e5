// The terminal presenter's pure part: how a dialog and a message box look on
// a character screen, how the keys a terminal sends are decoded, and what a
// key does to the focus or asks of the dialog. Nothing here touches the
// terminal; dialog_terminal.cpp does the reading and writing.
//
// Layout: the dialog is a box at the top left with its caption in the top
// border. Its controls stand in rows ordered by template position (y, then
// x); controls whose y differ by less than one text line (8 dialog units)
// share a row, side by side, each at column x / 4 (a dialog unit is a
// quarter of a character's width) or right after its left neighbour. A gap of
// a text line or more between two rows becomes one empty line. A static text
// longer than its control is wide wraps within that width (and honours its
// line breaks); other long texts are cut at the box's border, which stops
// at the terminal's. Rows that do not fit the terminal scroll so that the
// focused control stays visible. The help line stands below the box.
//
// Controls: static text as it is, "( )"/"(*)" radio buttons, "[ ]"/"[x]"
// check boxes, "[ Next ]" push buttons and "< OK >" the default one, "[...]"
// edit fields. A button-like control has a marker column in front: ">" for
// the focus (its text also in reverse video), "-" when disabled (dim, and a
// disabled push button loses its brackets). "&x" shows as "x", "&&" as "&".
//
// Keys: arrows and Tab / Shift-Tab move the focus among the enabled, visible
// buttons, radio buttons and check boxes (all of them, tab stop or not: the
// terminal has no mouse to reach the others), in screen order, wrapping.
// Space clicks the focused control. Enter clicks the focused push button, or
// else the default push button; a dialog without one gets WM_COMMAND IDOK.
// A digit d clicks (and focuses) the first enabled radio button whose text's
// first digit is d ("ID 3: ..." answers 3). Escape sends WM_COMMAND IDCANCEL,
// which the dialog's procedure may ignore. q and Ctrl-C close the dialog as
// its system menu's close does. Ctrl-L redraws.
//
// Message boxes: the caption in the top border, the icon as a word
// ("Error", "Warning", "Question", "Information"), the text wrapped, and the
// buttons of the box's type (OK; OK Cancel; Abort Retry Ignore; Yes No
// Cancel; Yes No; Retry Cancel), the default one focused first. Arrows and
// Tab move, Enter and Space press the focused button; Escape, q and Ctrl-C
// press Cancel, or OK in a box of OK alone, and do nothing otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "posix/dialog_presenter.h"

namespace lmplat::dialogs::term {

// ---- keys -------------------------------------------------------------------

enum class Key {
    None,  // nothing decoded yet: the input is empty or an escape sequence is incomplete
    Up,
    Down,
    Left,
    Right,
    Tab,
    BackTab,
    Enter,
    Space,
    Escape,
    Interrupt,  // Ctrl-C
    Quit,       // q or Q
    Digit,
    Redraw,  // Ctrl-L
    Other    // a byte or sequence that means nothing here
};

struct KeyPress {
    Key key = Key::None;
    int digit = -1;   // Key::Digit: 0..9
    size_t used = 0;  // bytes of the input taken
};

// The first key of `in`. An ESC that may begin a sequence (ESC alone, "ESC [",
// "ESC O" and a CSI sequence without its final byte yet) is held back as
// Key::None while more_may_come; without that it is a lone Escape (ESC) or
// Other (a cut sequence, all of it taken). Arrows come as CSI A..D or SS3
// A..D (with or without parameters), Shift-Tab as CSI Z, Enter as CR, LF or
// SS3 M.
KeyPress DecodeKey(std::string_view in, bool more_may_come);

// ---- the screen ---------------------------------------------------------------

enum Attr : uint8_t { kPlain = 0, kBold = 1, kDim = 2, kReverse = 4 };

struct Size {
    int cols = 80;
    int rows = 24;
};

// A grid of characters with attributes.
class Screen {
public:
    explicit Screen(Size size);
    Size size() const { return size_; }
    // Text from (row, col) on, cut at column `end` (exclusive; -1: the
    // screen's width). Bytes below 0x20 and DEL become spaces.
    void Put(int row, int col, std::string_view text, uint8_t attr = kPlain, int end = -1);
    // Spaces over a rectangle.
    void Clear(int row, int col, int width, int height);
    // The screen as written to the terminal after ESC[H ESC[2J: its rows up
    // to the last one not blank joined by "\r\n", trailing blanks dropped,
    // attributes as SGR sequences (each row ends in plain).
    std::string Serialize() const;
    // The rows as plain text, trailing blanks dropped.
    std::vector<std::string> Lines() const;

private:
    struct Cell {
        char ch = ' ';
        uint8_t attr = kPlain;
    };
    Size size_;
    std::vector<Cell> cells_;
};

// ---- dialogs --------------------------------------------------------------------

// What a control's text shows: "&x" as "x", "&&" as "&", control bytes as spaces.
std::string DisplayText(std::string_view text);

// Controls the focus can rest on, as indexes into view.controls in screen order.
std::vector<int> FocusOrder(const DialogView& view);
// Where the focus is after the dialog changed: the control `id` (at `hint`,
// its index before, when several share the id) while it can take the focus;
// when it no longer can, the next one in screen order after it; else (id -1,
// or no such control) the first enabled tab stop, else the first control the
// focus can rest on; -1 when none.
int FocusAfterUpdate(const DialogView& view, int32_t id, int hint);

// What a key does to a dialog with the focus at index `focus` (-1: none).
struct Reaction {
    int focus = -1;  // the focus after the key
    bool act = false;
    Action action;  // when act
    bool redraw = false;
};
Reaction OnDialogKey(const DialogView& view, int focus, const KeyPress& key);

// The dialog with the help line below it.
Screen RenderDialog(const DialogView& view, int focus, Size size);

// ---- message boxes ------------------------------------------------------------

struct BoxButton {
    int id;  // PLAT_IDOK ...
    const char* text;
};
std::vector<BoxButton> MessageBoxButtons(uint32_t flags);
int DefaultMessageButton(uint32_t flags);  // index into MessageBoxButtons
// "Error", "Warning", "Question", "Information" or "" for the icon flags.
const char* IconWord(uint32_t flags);
// Lines of at most `width` characters, broken at spaces where there are,
// and at every '\n'.
std::vector<std::string> WrapText(std::string_view text, int width);

// The box drawn over `screen` (centred on it) with button `focus` focused,
// and the help line of the box at the bottom.
void DrawMessageBox(Screen& screen, const MessageBoxView& box, int focus);

struct BoxReaction {
    int focus = 0;
    int answer = 0;  // the button's id when one was pressed, else 0
    bool redraw = false;
};
BoxReaction OnMessageBoxKey(uint32_t flags, int focus, const KeyPress& key);

}  // namespace lmplat::dialogs::term
