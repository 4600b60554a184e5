// The terminal presenter's pure part (see terminal_screen.h).
#include "posix/terminal_screen.h"

#include <algorithm>
#include <numeric>

namespace lmplat::dialogs::term {

namespace {

// Turns terminal input bytes into keys, applies keys to dialogs and message boxes, and draws both
// as text, without touching a terminal itself. Bytes pass through DecodeKey to a KeyPress, which
// OnDialogKey or OnMessageBoxKey turns into a new focus, a redraw request and an action or answer
// for the caller to carry out. RenderDialog lays the controls out in rows on a Screen,
// DrawMessageBox draws over that, and Serialize produces the terminal text. A dialog's focus is an
// index into view.controls, or -1 for none; the caller passes it in and stores what comes back.
// DrawMessageBox must run after RenderDialog, because it takes the last drawn line for the
// dialog's help line.
constexpr char kEsc = '\x1b';

// These kinds get a marker column in MakePiece and are the only ones CanFocus accepts, so edits,
// static texts and group boxes are drawn but never focused.
bool IsButtonLike(ControlKind kind) {
    switch (kind) {
        case ControlKind::PushButton:
        case ControlKind::DefaultButton:
        case ControlKind::RadioButton:
        case ControlKind::AutoRadioButton:
        case ControlKind::CheckBox:
        case ControlKind::AutoCheckBox:
            return true;
        default:
            return false;
    }
}

bool IsPush(ControlKind kind) {
    return kind == ControlKind::PushButton || kind == ControlKind::DefaultButton;
}

bool IsRadio(ControlKind kind) {
    return kind == ControlKind::RadioButton || kind == ControlKind::AutoRadioButton;
}

bool CanFocus(const ControlView& c) { return c.visible && c.enabled && IsButtonLike(c.kind); }

// Visible controls in screen order: y, then x, then template order.
std::vector<int> ScreenOrder(const DialogView& view) {
    std::vector<int> order;
    for (size_t i = 0; i < view.controls.size(); ++i) {
        if (view.controls[i].visible) order.push_back(static_cast<int>(i));
    }
    // Indices were pushed in ascending order, so a stable sort leaves controls with equal y and x
    // in template order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const ControlView& ca = view.controls[a];
        const ControlView& cb = view.controls[b];
        if (ca.y != cb.y) return ca.y < cb.y;
        return ca.x < cb.x;
    });
    return order;
}

// The digit may stand anywhere: "Level 12" gives 1. The -1 for no digit never equals a Digit key's
// value, which is 0 to 9.
int FirstDigit(std::string_view text) {
    for (char c : text) {
        if (c >= '0' && c <= '9') return c - '0';
    }
    return -1;
}

}  // namespace

// ---- keys -------------------------------------------------------------------

namespace {

// A key that is not ESC.
KeyPress PlainKey(char c) {
    KeyPress k;
    // One byte is one key here, so a CR LF pair gives two Enter presses and each byte of a
    // multibyte character is a separate Other.
    k.used = 1;
    switch (c) {
        case '\r':
        case '\n':
            k.key = Key::Enter;
            break;
        case '\t':
            k.key = Key::Tab;
            break;
        case ' ':
            k.key = Key::Space;
            break;
        case '\x03':
            k.key = Key::Interrupt;
            break;
        case '\x0c':
            k.key = Key::Redraw;
            break;
        case 'q':
        case 'Q':
            k.key = Key::Quit;
            break;
        default:
            if (c >= '0' && c <= '9') {
                k.key = Key::Digit;
                k.digit = c - '0';
            } else {
                k.key = Key::Other;
            }
    }
    return k;
}

// The key an escape sequence's final byte names, after "ESC [" or "ESC O".
Key SequenceKey(char intro, unsigned char final_byte) {
    // Parameters are not looked at, so "ESC [ 1 ; 5 A" (an arrow with a modifier) is also Up.
    // Unknown sequences become Other but are still consumed whole by DecodeKey.
    switch (final_byte) {
        case 'A':
            return Key::Up;
        case 'B':
            return Key::Down;
        case 'C':
            return Key::Right;
        case 'D':
            return Key::Left;
        case 'Z':
            return intro == '[' ? Key::BackTab : Key::Other;
        case 'M':
            // "ESC O M" is the keypad's Enter in application mode; after "ESC [" the same final
            // byte means something else.
            return intro == 'O' ? Key::Enter : Key::Other;
        default:
            return Key::Other;
    }
}

}  // namespace

// Decodes one key from the front of in; used tells the caller how many bytes to drop before the
// next call. Empty input, or an unfinished sequence while more_may_come is true, returns an
// untouched KeyPress: keep the bytes and call again with more, or with more_may_come false to
// settle them.
KeyPress DecodeKey(std::string_view in, bool more_may_come) {
    KeyPress k;
    if (in.empty()) return k;
    if (in[0] != kEsc) return PlainKey(in[0]);
    k.used = 1;
    // ESC: alone, or the start of "ESC [ params final" or "ESC O final".
    if (in.size() == 1) {
        // A lone ESC byte may be the Escape key or the start of an arrow key whose remaining bytes
        // have not been read yet; only the caller can tell, by waiting.
        if (more_may_come) return KeyPress{};
        k.key = Key::Escape;
        return k;
    }
    const char intro = in[1];
    if (intro != '[' && intro != 'O') {
        k.key = Key::Escape;  // ESC before an ordinary key: the Escape alone
        return k;
    }
    size_t i = 2;
    if (intro == '[') {
        // Skips parameter and intermediate bytes. For "ESC [ 1 ; 5 C" i moves from 2 to 5, where
        // the final 'C' is, and used becomes 6.
        while (i < in.size() && static_cast<unsigned char>(in[i]) >= 0x20 &&
               static_cast<unsigned char>(in[i]) <= 0x3f) {
            ++i;
        }
    }
    if (i >= in.size()) {
        if (more_may_come) return KeyPress{};
        // A cut-off sequence is swallowed whole. If only its ESC were used, the '1' of a broken
        // "ESC [ 1" would come back as a Digit key and could pick a radio button.
        k.key = Key::Other;
        k.used = in.size();
        return k;
    }
    const unsigned char final_byte = static_cast<unsigned char>(in[i]);
    // Final bytes run from 0x40 to 0x7e. For ESC [ CR, used stays 1, so later calls return '[' as
    // Other and CR as Enter.
    if (final_byte < 0x40 || final_byte > 0x7e) {
        // Not a sequence after all: the ESC alone, the rest are keys of their own.
        k.key = Key::Escape;
        return k;
    }
    k.used = i + 1;
    k.key = SequenceKey(intro, final_byte);
    return k;
}

// ---- the screen ---------------------------------------------------------------

Screen::Screen(Size size) : size_(size) {
    // At least one cell always exists, so a terminal reported as 0 by 0 can still be drawn on.
    // Callers must read size() back rather than rely on the size they passed.
    size_.cols = std::max(size_.cols, 1);
    size_.rows = std::max(size_.rows, 1);
    cells_.resize(static_cast<size_t>(size_.cols) * static_cast<size_t>(size_.rows));
}

// Clips instead of failing, and the drawing code leans on that: a row off the screen is dropped,
// columns left of 0 are skipped, and writing stops before end (exclusive). A negative or too large
// end means the screen's width. Put(0, -2, "abcd", ...) writes "cd" at columns 0 and 1.
void Screen::Put(int row, int col, std::string_view text, uint8_t attr, int end) {
    if (row < 0 || row >= size_.rows) return;
    if (end < 0 || end > size_.cols) end = size_.cols;
    for (size_t i = 0; i < text.size(); ++i) {
        const int c = col + static_cast<int>(i);
        if (c >= end) break;
        if (c < 0) continue;
        const unsigned char ch = static_cast<unsigned char>(text[i]);
        Cell& cell = cells_[static_cast<size_t>(row) * size_.cols + c];
        // A control character kept here would go out through Serialize and move the cursor or
        // start an escape sequence. Bytes from 0x80 up pass unchanged, each taking one cell.
        cell.ch = (ch < 0x20 || ch == 0x7f) ? ' ' : static_cast<char>(ch);
        cell.attr = attr;
    }
}

// The blanks are written with kPlain, so old bold or reverse attributes go as well as the
// characters; Put clips whatever lies off the screen.
void Screen::Clear(int row, int col, int width, int height) {
    const std::string blanks(static_cast<size_t>(std::max(width, 0)), ' ');
    for (int r = row; r < row + height; ++r) Put(r, col, blanks, kPlain, col + width);
}

namespace {

std::string Sgr(uint8_t attr) {
    // The leading 0 resets everything first, so attributes never add up from one run to the next:
    // bold followed by dim sends "0;1" and then "0;2".
    std::string s = "\x1b[0";
    if (attr & kBold) s += ";1";
    if (attr & kDim) s += ";2";
    if (attr & kReverse) s += ";7";
    return s + "m";
}

}  // namespace

// The result holds text, attributes and line breaks only. It neither positions the cursor nor
// erases, and rows end at their last visible cell, so clearing older content is up to the caller.
// Trailing blanks with an attribute are kept, because a reversed blank is visible.
std::string Screen::Serialize() const {
    std::vector<std::string> rows;
    size_t last = 0;  // rows up to the last non-blank one
    for (int r = 0; r < size_.rows; ++r) {
        const Cell* row = &cells_[static_cast<size_t>(r) * size_.cols];
        int end = size_.cols;
        while (end > 0 && row[end - 1].ch == ' ' && row[end - 1].attr == kPlain) --end;
        std::string line;
        uint8_t attr = kPlain;
        for (int c = 0; c < end; ++c) {
            if (row[c].attr != attr) {
                attr = row[c].attr;
                line += Sgr(attr);
            }
            line += row[c].ch;
        }
        // Every row starts from kPlain in the loop above, so a highlight left on here would spill
        // into the next row.
        if (attr != kPlain) line += Sgr(kPlain);
        // rows does not hold this row yet, so last becomes its index plus one. With text in rows 0
        // and 2 only, last is 3 and row 1 goes out empty, which keeps row 2 in its place.
        if (end > 0) last = rows.size() + 1;
        rows.push_back(std::move(line));
    }
    std::string out;
    for (size_t r = 0; r < last; ++r) {
        // The CR is needed because a terminal in raw mode does not return to column 0 on LF alone.
        // No break follows the last row, so a full screen does not scroll.
        if (r) out += "\r\n";
        out += rows[r];
    }
    return out;
}

// Characters only, without attributes; unlike in Serialize, trailing reversed blanks are cut too.
// DrawMessageBox uses the number of lines to find the last one drawn.
std::vector<std::string> Screen::Lines() const {
    std::vector<std::string> lines;
    for (int r = 0; r < size_.rows; ++r) {
        std::string line;
        for (int c = 0; c < size_.cols; ++c) {
            line += cells_[static_cast<size_t>(r) * size_.cols + c].ch;
        }
        // For an all-blank line find_last_not_of returns npos, and npos + 1 wraps to 0, so the
        // whole line is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(std::move(line));
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// ---- dialogs --------------------------------------------------------------------

std::string DisplayText(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '&' && i + 1 < text.size()) c = text[++i];  // "&x" -> "x", "&&" -> "&"
        const unsigned char u = static_cast<unsigned char>(c);
        // A newline becomes a space too, which is why WrapText splits at newlines before calling
        // this. A single '&' at the very end has nothing to mark and stays.
        out += (u < 0x20 || u == 0x7f) ? ' ' : c;
    }
    return out;
}

// The order holds indices into view.controls. It ignores tabstop, so Tab and the arrows reach
// every control that can take the focus; tabstop only matters for the fallback choice in
// FocusAfterUpdate.
std::vector<int> FocusOrder(const DialogView& view) {
    std::vector<int> order;
    for (int i : ScreenOrder(view)) {
        if (CanFocus(view.controls[i])) order.push_back(i);
    }
    return order;
}

// Finds where the focus belongs in a changed view. The control is known by its id, since its index
// may have moved; hint is the index to try first. Returns -1 only when no control can take the
// focus.
int FocusAfterUpdate(const DialogView& view, int32_t id, int hint) {
    const std::vector<int> focusable = FocusOrder(view);
    if (focusable.empty()) return -1;
    int at = -1;
    if (id != -1) {
        const int n = static_cast<int>(view.controls.size());
        // Several controls may share an id; the hint keeps the focus on the same one, where the
        // search below would take the first.
        if (hint >= 0 && hint < n && view.controls[hint].id == id) {
            at = hint;
        } else {
            for (int i = 0; i < n && at < 0; ++i) {
                if (view.controls[i].id == id) at = i;
            }
        }
    }
    if (at >= 0) {
        if (CanFocus(view.controls[at])) return at;
        // The control can no longer take the focus: the next one after it on screen.
        const std::vector<int> order = ScreenOrder(view);
        // The order includes disabled controls, so a control that was just disabled still has a
        // place to search from. A hidden one is not in it and falls through to the tabstop choice.
        auto pos = std::find(order.begin(), order.end(), at);
        if (pos != order.end()) {
            for (size_t k = 1; k <= order.size(); ++k) {
                // Goes round past the end: from place 3 of 5 it tries 4, 0, 1, 2 and at last 3
                // itself.
                const int i = order[(static_cast<size_t>(pos - order.begin()) + k) % order.size()];
                if (CanFocus(view.controls[i])) return i;
            }
        }
    }
    for (int i : focusable) {
        if (view.controls[i].tabstop) return i;
    }
    return focusable.front();
}

namespace {

// The focus `step` places on along the focus order, round; from the first
// or the last control when none has it.
void MoveFocus(Reaction& r, const std::vector<int>& order, int focus, int step) {
    if (order.empty()) return;
    const int n = static_cast<int>(order.size());
    auto pos = std::find(order.begin(), order.end(), focus);
    int next = 0;
    if (pos == order.end()) {
        next = step > 0 ? 0 : n - 1;
    } else {
        // Adding n keeps the sum from going negative on a step back: from place 0 of 3, (0 - 1 +
        // 3) % 3 is 2, the last control.
        next = (static_cast<int>(pos - order.begin()) + step + n) % n;
    }
    r.focus = order[next];
    r.redraw = r.focus != focus;
}

void Act(Reaction& r, Action::Kind kind, int32_t id) {
    r.act = true;
    r.action.kind = kind;
    r.action.id = id;
}

// Only reports the click. The checked state of a radio button or check box is not changed here; it
// shows once the caller passes in an updated view.
void ClickControl(Reaction& r, const DialogView& view, int index) {
    Act(r, Action::Kind::Click, view.controls[index].id);
}

// Enter presses the focused push button, else the default button (when it
// can take a press); a dialog without one gets IDOK's command.
void OnEnter(Reaction& r, const DialogView& view, int focus, bool focused) {
    // A focused radio button or check box is not a push button, so Enter on it goes to the default
    // button; Space is the key that clicks it.
    if (focused && IsPush(view.controls[focus].kind)) {
        ClickControl(r, view, focus);
        return;
    }
    for (size_t i = 0; i < view.controls.size(); ++i) {
        if (view.controls[i].kind != ControlKind::DefaultButton) continue;
        if (CanFocus(view.controls[i])) ClickControl(r, view, static_cast<int>(i));
        // The first default button in template order decides. When it is disabled or hidden, Enter
        // does nothing, rather than falling through to IDOK.
        return;
    }
    Act(r, Action::Kind::Command, PLAT_IDOK);
}

// A digit picks (focuses and clicks) the first radio button whose text's
// first digit it is.
void OnDigit(Reaction& r, const DialogView& view, const std::vector<int>& order, int digit) {
    // The order holds focusable controls only, so a disabled radio button is passed over and a
    // later one with the same digit can be picked.
    for (int i : order) {
        if (IsRadio(view.controls[i].kind) &&
            FirstDigit(DisplayText(view.controls[i].text)) == digit) {
            // Must come before the next line, while r.focus still holds the old focus.
            r.redraw = r.focus != i;
            r.focus = i;
            ClickControl(r, view, i);
            return;
        }
    }
}

}  // namespace

Reaction OnDialogKey(const DialogView& view, int focus, const KeyPress& key) {
    Reaction r;
    r.focus = focus;
    const std::vector<int> order = FocusOrder(view);
    // A focus that is -1, or on a control that is now hidden or disabled, counts as none: Space
    // does nothing, and a move starts from the first or last control.
    const bool focused = std::find(order.begin(), order.end(), focus) != order.end();
    switch (key.key) {
        case Key::Up:
        case Key::Left:
        case Key::BackTab:
            MoveFocus(r, order, focus, -1);
            break;
        case Key::Down:
        case Key::Right:
        case Key::Tab:
            MoveFocus(r, order, focus, 1);
            break;
        case Key::Space:
            if (focused) ClickControl(r, view, focus);
            break;
        case Key::Enter:
            OnEnter(r, view, focus, focused);
            break;
        case Key::Digit:
            OnDigit(r, view, order, key.digit);
            break;
        case Key::Escape:
            // Sent whether or not the dialog has a Cancel button, whereas Interrupt and Quit ask
            // for the window to be closed.
            Act(r, Action::Kind::Command, PLAT_IDCANCEL);
            break;
        case Key::Interrupt:
        case Key::Quit:
            Act(r, Action::Kind::Close, 0);
            break;
        case Key::Redraw:
            r.redraw = true;
            break;
        default:
            break;
    }
    return r;
}

namespace {

// A dialog unit is an eighth of a character's height vertically and a quarter of its width
// horizontally, hence the divisions of x and cx by 4 below.
constexpr int kLineUnits = 8;  // dialog units of one text line
constexpr const char* kDialogHelp =
    "Tab/arrows move, Space press, Enter default, Esc cancel, q/^C close";
constexpr const char* kDialogHelpDigits =
    "Tab/arrows move, Space press, Enter default, 0-9 pick, Esc cancel, q/^C close";
constexpr const char* kBoxHelp = "Enter/Space press, Tab/arrows move, Esc cancel";

// One control as drawn: an optional marker column, then its body.
struct Piece {
    int index;
    int col;  // inside the box, 0 = the column after the left border
    bool marker;
    std::string body;
    uint8_t attr;
    std::vector<std::string> more;  // a static text's further lines
    // The columns the piece takes up at its widest line, marker included: "[ OK ]" with a marker
    // is 7. LayOutRows and InnerWidth count on this to leave room.
    int width() const {
        size_t w = body.size();
        for (const auto& line : more) w = std::max(w, line.size());
        return static_cast<int>(w) + (marker ? 1 : 0);
    }
};

Piece MakePiece(const ControlView& c, int index, bool has_focus, int cols) {
    // The marker stands left of x, so that the body lines up with texts above.
    const bool marker = IsButtonLike(c.kind);
    // A button at x 40 gets its marker in column 9 and its body in column 10, level with a text at
    // x 40. At x 0 the marker stays in column 0 and the body moves one to the right.
    Piece p{index, std::max(c.x / 4 - (marker ? 1 : 0), 0), marker, "", kPlain, {}};
    const std::string text = DisplayText(c.text);
    switch (c.kind) {
        case ControlKind::PushButton:
            // A disabled button swaps its brackets for blanks of equal width, so nothing beside it
            // shifts when it is enabled.
            p.body = c.enabled ? "[ " + text + " ]" : "  " + text + "  ";
            break;
        case ControlKind::DefaultButton:
            p.body = c.enabled ? "< " + text + " >" : "  " + text + "  ";
            break;
        case ControlKind::RadioButton:
        case ControlKind::AutoRadioButton:
            p.body = (c.checked ? "(*) " : "( ) ") + text;
            break;
        case ControlKind::CheckBox:
        case ControlKind::AutoCheckBox:
            p.body = (c.checked ? "[x] " : "[ ] ") + text;
            break;
        case ControlKind::GroupBox:
            p.body = "== " + text + " ==";
            break;
        case ControlKind::Edit: {
            // Two columns go to the brackets: cx 60 gives 15 - 2 = 13 for the field. Shorter text
            // is filled up with '_'; longer text is not cut here but clipped at the border when
            // drawn.
            const size_t width = static_cast<size_t>(std::max(c.cx / 4 - 2, 1));
            std::string field = text;
            if (field.size() < width) field.append(width - field.size(), '_');
            p.body = "[" + field + "]";
            break;
        }
        case ControlKind::Static: {
            // Wrapped within the control's width, as a static text is, or
            // within the terminal's when that is narrower.
            const int width = std::min(c.cx / 4, cols - 3 - p.col);
            std::vector<std::string> lines{text};
            // Below 8 columns wrapping is skipped and the text stays on one line. WrapText gets
            // c.text rather than text, because DisplayText has already turned the newlines into
            // spaces.
            if (width >= 8 && static_cast<int>(text.size()) > width) {
                lines = WrapText(c.text, width);
            } else if (c.text.find('\n') != std::string::npos) {
                // Text that fits but has newlines is wrapped at its full length, so it breaks at
                // the newlines alone.
                lines = WrapText(c.text, std::max(static_cast<int>(text.size()), 1));
            }
            p.body = lines.front();
            p.more.assign(lines.begin() + 1, lines.end());
            break;
        }
        default:
            p.body = text;
    }
    if (!c.enabled) p.attr = kDim;
    // Set after the dim attribute and replacing it, though focus requires an enabled control.
    // DrawLine recognises the focused piece by this exact value when it chooses the marker.
    if (has_focus) p.attr = kReverse;
    return p;
}

using PieceRows = std::vector<std::vector<Piece>>;

// The controls in rows, in screen order: a control less than a text line
// below the row's first joins the row, right of the piece before it; a gap
// of a line or more below the row's bottom becomes an empty row.
PieceRows LayOutRows(const DialogView& view, int focus, int cols) {
    PieceRows rows;
    int row_y = 0, row_bottom = 0;
    for (int i : ScreenOrder(view)) {
        const ControlView& c = view.controls[i];
        Piece p = MakePiece(c, i, i == focus && CanFocus(c), cols);
        // row_y stays at the row's first control, so small offsets cannot add up: with a first y
        // of 10, a control at 14 joins and one at 18 starts a new row.
        if (rows.empty() || c.y - row_y >= kLineUnits) {
            // A row at y 10 with height 8 ends at 18, so a next control at 26 gets an empty row
            // before it and one at 25 does not. However large the gap, one empty row is added.
            if (!rows.empty() && c.y - row_bottom >= kLineUnits) rows.emplace_back();
            rows.emplace_back();
            row_y = c.y;
            row_bottom = c.y + c.cy;
        } else {
            // The last row always has a piece here: an empty spacer row is followed at once by the
            // row that receives the new control.
            const Piece& left = rows.back().back();
            p.col = std::max(p.col, left.col + left.width() + 1);
            row_bottom = std::max(row_bottom, c.y + c.cy);
        }
        rows.back().push_back(std::move(p));
    }
    return rows;
}

// One screen line of a row: a row with a wrapped text takes several.
struct Line {
    // Points into the PieceRows given to ScreenLines, which must outlive the lines and stay
    // unchanged.
    const std::vector<Piece>* pieces;
    size_t sub;  // 0: the row's first line
};

// The screen lines of the rows; focus_line: the first line of the row that
// holds the focus, -1 when none does.
std::vector<Line> ScreenLines(const PieceRows& rows, int focus, int* focus_line) {
    std::vector<Line> lines;
    *focus_line = -1;
    for (const auto& row : rows) {
        size_t height = 1;
        for (const Piece& p : row) {
            height = std::max(height, p.more.size() + 1);
            // This row's lines are not added yet, so the current count is the index of its first
            // one.
            if (p.index == focus) *focus_line = static_cast<int>(lines.size());
        }
        for (size_t sub = 0; sub < height; ++sub) lines.push_back({&row, sub});
    }
    return lines;
}

// The box's inside: wide enough for the template, the caption and the rows,
// within the terminal.
int InnerWidth(const DialogView& view, const std::string& caption, const PieceRows& rows,
               int cols) {
    // The 4 leaves a blank and a dash on either side of the caption in TopBorder.
    int inner = std::max(view.cx / 4, static_cast<int>(caption.size()) + 4);
    for (const auto& row : rows) {
        for (const Piece& p : row) inner = std::max(inner, p.col + p.width() + 1);
    }
    return std::min(inner, cols - 2);
}

// A box's top border, "+- caption ---+", `width` columns in all. A box of
// fewer than two columns (a terminal of one column) is its corners only.
std::string TopBorder(const std::string& caption, int width) {
    if (width < 2) return std::string(static_cast<size_t>(std::max(width, 0)), '+');
    std::string top = "+-";
    if (!caption.empty()) top += " " + caption + " ";
    // A long caption is cut to leave room for the corner: "Settings" at width 10 becomes "+-
    // Settin+".
    if (static_cast<int>(top.size()) > width - 1) top.resize(static_cast<size_t>(width - 1));
    top.append(static_cast<size_t>(width - 1 - static_cast<int>(top.size())), '-');
    top += '+';
    return top;
}

std::string BottomBorder(int width) {
    if (width < 2) return std::string(static_cast<size_t>(std::max(width, 0)), '+');
    std::string bottom = "+";
    bottom.append(static_cast<size_t>(width - 2), '-');
    bottom += '+';
    return bottom;
}

// One line of the dialog's box at `row`, its right border at `right`.
void DrawLine(Screen& screen, const DialogView& view, const Line& line, int row, int right) {
    screen.Put(row, 0, "|");
    screen.Put(row, right, "|");
    for (const Piece& p : *line.pieces) {
        int col = 1 + p.col;
        if (line.sub > 0) {
            // Shorter pieces have nothing on the row's further lines. Only static texts have more,
            // and they have no marker, so these lines start in the same column as the first.
            if (line.sub <= p.more.size()) {
                screen.Put(row, col, p.more[line.sub - 1], p.attr, right);
            }
            continue;
        }
        if (p.marker) {
            const ControlView& c = view.controls[p.index];
            const char* mark = !c.enabled ? "-" : (p.attr == kReverse ? ">" : " ");
            screen.Put(row, col, mark, kPlain, right);
            ++col;
        }
        screen.Put(row, col, p.body, p.attr, right);
    }
}

// Whether a digit picks something (the help line then names "0-9 pick").
bool DigitsPick(const DialogView& view) {
    bool digits = false;
    for (int i : FocusOrder(view)) {
        digits |=
            IsRadio(view.controls[i].kind) && FirstDigit(DisplayText(view.controls[i].text)) >= 0;
    }
    return digits;
}

}  // namespace

Screen RenderDialog(const DialogView& view, int focus, Size size) {
    Screen screen(size);
    const int cols = screen.size().cols;
    const int rows = screen.size().rows;
    const PieceRows rows_of_pieces = LayOutRows(view, focus, cols);
    int focus_line = -1;
    const std::vector<Line> lines = ScreenLines(rows_of_pieces, focus, &focus_line);
    const std::string caption = DisplayText(view.caption);
    const int right = InnerWidth(view, caption, rows_of_pieces, cols) + 1;  // the right border

    // Lines that fit: the box's borders and the help line take three; the
    // focus stays in sight.
    const int room = std::max(rows - 3, 1);
    const int count = static_cast<int>(lines.size());
    int first = 0;
    if (count > room && focus_line >= room) first = std::min(focus_line - room + 1, count - room);
    const int shown = std::min(count - first, room);

    screen.Put(0, 0, TopBorder(caption, right + 1), kBold);
    for (int k = 0; k < shown; ++k) {
        DrawLine(screen, view, lines[static_cast<size_t>(first + k)], 1 + k, right);
    }
    screen.Put(1 + shown, 0, BottomBorder(right + 1));
    // Must remain the last line drawn, since DrawMessageBox finds and replaces it by that
    // position.
    screen.Put(2 + shown, 0, DigitsPick(view) ? kDialogHelpDigits : kDialogHelp);
    return screen;
}

// ---- message boxes ------------------------------------------------------------

std::vector<BoxButton> MessageBoxButtons(uint32_t flags) {
    constexpr int kAbort = 3, kRetry = 4, kIgnore = 5, kYes = 6, kNo = 7;
    // The low four bits select the button set, numbered as in the Win32 message box types. Unknown
    // values give OK alone, so the list is never empty, which DefaultMessageButton and
    // OnMessageBoxKey depend on.
    switch (flags & 0xfu) {
        case 1:
            return {{PLAT_IDOK, "OK"}, {PLAT_IDCANCEL, "Cancel"}};
        case 2:
            return {{kAbort, "Abort"}, {kRetry, "Retry"}, {kIgnore, "Ignore"}};
        case 3:
            return {{kYes, "Yes"}, {kNo, "No"}, {PLAT_IDCANCEL, "Cancel"}};
        case 4:
            return {{kYes, "Yes"}, {kNo, "No"}};
        case 5:
            return {{kRetry, "Retry"}, {PLAT_IDCANCEL, "Cancel"}};
        default:
            return {{PLAT_IDOK, "OK"}};
    }
}

int DefaultMessageButton(uint32_t flags) {
    const int n = static_cast<int>(MessageBoxButtons(flags).size());
    // Bits 8 to 11 hold the default button's zero-based place: 0x103 (Yes, No, Cancel) gives 1,
    // No. A place past the end becomes the last button, as 0x204 with two buttons gives 1.
    return std::min(static_cast<int>((flags >> 8) & 0xfu), n - 1);
}

const char* IconWord(uint32_t flags) {
    switch (flags & 0xf0u) {
        case 0x10:
            return "Error";
        case 0x20:
            return "Question";
        case 0x30:
            return "Warning";
        case 0x40:
            return "Information";
        default:
            return "";
    }
}

std::vector<std::string> WrapText(std::string_view text, int width) {
    // With a width of 0 the loop below would cut nothing from the paragraph and never end.
    width = std::max(width, 1);
    const size_t w = static_cast<size_t>(width);
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        const size_t nl = text.find('\n', start);
        std::string para = DisplayText(
            text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
        while (para.size() > w) {
            // The search starts at index w, so a space just after a full line counts: "hello
            // world" at width 5 gives "hello" and "world". The space itself is dropped; a word
            // longer than the width is split.
            size_t cut = para.rfind(' ', w);
            if (cut == std::string::npos || cut == 0) {
                lines.push_back(para.substr(0, w));
                para.erase(0, w);
            } else {
                lines.push_back(para.substr(0, cut));
                para.erase(0, cut + 1);
            }
        }
        // Pushed even when empty, which keeps blank lines and guarantees at least one line;
        // MakePiece takes front() without checking.
        lines.push_back(std::move(para));
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    for (auto& line : lines) line.erase(line.find_last_not_of(' ') + 1);
    return lines;
}

namespace {

// The buttons side by side, "[ OK ]  [ Cancel ]", a column before each for
// its focus marker.
struct ButtonRow {
    std::string text;
    std::vector<std::pair<int, std::string>> placed;  // column in the row, text
};

ButtonRow LayOutButtons(const std::vector<BoxButton>& buttons) {
    ButtonRow row;
    for (size_t i = 0; i < buttons.size(); ++i) {
        if (i) row.text += "  ";
        std::string text = std::string("[ ") + buttons[i].text + " ]";
        // The extra 1 skips the marker column. For OK and Cancel the buttons start at 1 and 10,
        // and the whole row is 20 columns wide.
        row.placed.emplace_back(static_cast<int>(row.text.size()) + 1, text);
        row.text += " " + text;
    }
    return row;
}

void DrawButtons(Screen& screen, const ButtonRow& buttons, int row, int left, int right,
                 int focus) {
    for (size_t i = 0; i < buttons.placed.size(); ++i) {
        const int col = left + buttons.placed[i].first;
        const bool has_focus = static_cast<int>(i) == focus;
        screen.Put(row, col - 1, has_focus ? ">" : " ", kPlain, right);
        screen.Put(row, col, buttons.placed[i].second, has_focus ? kReverse : kPlain, right);
    }
}

}  // namespace

void DrawMessageBox(Screen& screen, const MessageBoxView& box, int focus) {
    const int cols = screen.size().cols;
    const int rows = screen.size().rows;
    // The dialog's help line (the last line drawn) gives way to the box's.
    const int help_before = static_cast<int>(screen.Lines().size()) - 1;

    const ButtonRow buttons = LayOutButtons(MessageBoxButtons(box.flags));
    // At most 60 columns for readability and at least 10: 80 columns give 60, and 40 give 34. On a
    // very narrow terminal the text may be wider than the box, and Put clips it.
    const int max_text = std::max(std::min(cols - 6, 60), 10);
    std::vector<std::string> text = WrapText(box.text, max_text);
    const std::string icon = IconWord(box.flags);
    const std::string caption = DisplayText(box.caption);

    int inner = static_cast<int>(buttons.text.size());
    inner = std::max(inner, static_cast<int>(icon.size()));
    inner = std::max(inner, static_cast<int>(caption.size()) + 4);
    for (const auto& line : text) inner = std::max(inner, static_cast<int>(line.size()));
    inner = std::min(inner + 2, cols - 2);  // one space on either side

    const int fixed = 2 + (icon.empty() ? 0 : 1) + 2;  // borders, icon, gap, buttons
    // One row is kept for the help line. With 24 rows and an icon, fixed is 5 and room is 18.
    const int room = std::max(rows - 1 - fixed, 1);
    // Text that does not fit is dropped from its end, so that the buttons stay on the screen.
    if (static_cast<int>(text.size()) > room) text.resize(static_cast<size_t>(room));
    const int height = fixed + static_cast<int>(text.size());
    const int width = inner + 2;
    // Centred in the rows above the dialog's help line, or above the last row when nothing has
    // been drawn yet.
    const int area = help_before > 0 ? help_before : rows - 1;
    const int top = std::max((area - height) / 2, 0);
    const int left = std::max((cols - width) / 2, 0);
    const int right = left + width - 1;

    // Cleared before the box is drawn, because a tall box may cover this line.
    if (help_before >= 0) screen.Clear(help_before, 0, cols, 1);
    screen.Clear(top, left, width, height);
    screen.Put(top, left, TopBorder(caption, width), kBold);
    int row = top + 1;
    const auto side = [&](int r) {
        screen.Put(r, left, "|");
        screen.Put(r, right, "|");
    };
    if (!icon.empty()) {
        side(row);
        screen.Put(row++, left + 2, icon, kBold, right);
    }
    for (const auto& line : text) {
        side(row);
        screen.Put(row++, left + 2, line, kPlain, right);
    }
    side(row++);
    side(row);
    const int button_left =
        left + 1 + std::max((inner - static_cast<int>(buttons.text.size())) / 2, 0);
    DrawButtons(screen, buttons, row, button_left, right, focus);
    ++row;
    screen.Put(row, left, BottomBorder(width));
    // Stays on the dialog's old help line unless the box reaches down to it; then it goes right
    // below the box.
    screen.Put(std::max(row + 1, help_before), 0, kBoxHelp);
}

BoxReaction OnMessageBoxKey(uint32_t flags, int focus, const KeyPress& key) {
    const std::vector<BoxButton> buttons = MessageBoxButtons(flags);
    const int n = static_cast<int>(buttons.size());
    BoxReaction r;
    // An out-of-range focus moves to the nearest button, so the indexing below stays within the
    // list.
    r.focus = std::clamp(focus, 0, n - 1);
    switch (key.key) {
        case Key::Up:
        case Key::Left:
        case Key::BackTab:
            r.focus = (r.focus + n - 1) % n;
            r.redraw = n > 1;
            break;
        case Key::Down:
        case Key::Right:
        case Key::Tab:
            r.focus = (r.focus + 1) % n;
            r.redraw = n > 1;
            break;
        case Key::Enter:
        case Key::Space:
            r.answer = buttons[static_cast<size_t>(r.focus)].id;
            break;
        case Key::Escape:
        case Key::Interrupt:
        case Key::Quit:
            // Dismissing a lone OK box answers OK, and a box with Cancel answers Cancel. Yes/No
            // and Abort/Retry/Ignore have neither, so these keys leave the answer unset and a
            // button must be chosen.
            if (n == 1 && buttons[0].id == PLAT_IDOK) r.answer = PLAT_IDOK;
            for (const BoxButton& b : buttons) {
                if (b.id == PLAT_IDCANCEL) r.answer = PLAT_IDCANCEL;
            }
            break;
        case Key::Redraw:
            r.redraw = true;
            break;
        default:
            break;
    }
    return r;
}

}  // namespace lmplat::dialogs::term
