// Fuzz target of the terminal dialogs: any bytes from the terminal, against a
// dialog and a message box built from the input too. Checked: every key takes
// at least one byte and no more than there are; the focus stays on a control
// it can rest on (or none); a drawn screen never runs past its size.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "posix/terminal_screen.h"

namespace {

using namespace lmplat::dialogs;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

constexpr ControlKind kKinds[] = {ControlKind::Static,      ControlKind::GroupBox,
                                  ControlKind::PushButton,  ControlKind::DefaultButton,
                                  ControlKind::RadioButton, ControlKind::AutoRadioButton,
                                  ControlKind::CheckBox,    ControlKind::AutoCheckBox,
                                  ControlKind::Edit,        ControlKind::Other};

// Controls from the first bytes: a byte of kind and flags, a position byte
// pair and a text of up to 40 bytes each.
DialogView MakeView(std::string_view& in) {
    DialogView v;
    v.caption = "Fuzz";
    v.cx = 182;
    v.cy = 153;
    const size_t count = in.empty() ? 0 : static_cast<uint8_t>(in[0]) % 12;
    if (!in.empty()) in.remove_prefix(1);
    for (size_t i = 0; i < count && in.size() >= 4; ++i) {
        const auto flags = static_cast<uint8_t>(in[0]);
        ControlView c;
        c.id = static_cast<int32_t>(1000 + i);
        c.kind = kKinds[flags % std::size(kKinds)];
        c.enabled = (flags & 0x10) == 0;
        c.visible = (flags & 0x20) == 0;
        c.tabstop = (flags & 0x40) != 0;
        c.checked = (flags & 0x80) != 0;
        c.x = static_cast<int16_t>(static_cast<uint8_t>(in[1]));
        c.y = static_cast<int16_t>(static_cast<uint8_t>(in[2]));
        c.cx = 50;
        c.cy = 12;
        const size_t length = std::min<size_t>(static_cast<uint8_t>(in[3]) % 41, in.size() - 4);
        c.text.assign(in.substr(4, length));
        in.remove_prefix(4 + length);
        v.controls.push_back(c);
    }
    return v;
}

bool FocusValid(const DialogView& v, int focus) {
    if (focus == -1) return true;
    for (int i : term::FocusOrder(v)) {
        if (i == focus) return true;
    }
    return false;
}

void CheckScreen(const term::Screen& s) {
    const auto lines = s.Lines();
    Check(static_cast<int>(lines.size()) <= s.size().rows);
    for (const auto& line : lines) Check(static_cast<int>(line.size()) <= s.size().cols);
}

}  // namespace

extern "C" int lm_fuzz_terminal_keys(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    // Terminals from one column or row up.
    const term::Size screen{in.empty() ? 80 : 1 + static_cast<uint8_t>(in[0]) % 120,
                            in.size() < 2 ? 24 : 1 + static_cast<uint8_t>(in[1]) % 45};
    in.remove_prefix(std::min<size_t>(in.size(), 2));
    const DialogView view = MakeView(in);
    int focus = term::FocusAfterUpdate(view, -1, -1);
    Check(FocusValid(view, focus));
    CheckScreen(term::RenderDialog(view, focus, screen));

    MessageBoxView box{"Error", std::string(in.substr(0, 300)), 0};
    const uint32_t flags = in.empty() ? 0 : static_cast<uint8_t>(in[0]) & 0x7F;
    box.flags = flags;
    int box_focus = term::DefaultMessageButton(flags);
    const auto buttons = term::MessageBoxButtons(flags);
    Check(box_focus >= 0 && box_focus < static_cast<int>(buttons.size()));

    while (!in.empty()) {
        const bool more = (in.size() & 1) != 0;
        const term::KeyPress key = term::DecodeKey(in, more);
        if (key.key == term::Key::None) {
            Check(more && key.used == 0);
            break;
        }
        Check(key.used >= 1 && key.used <= in.size());
        in.remove_prefix(key.used);

        const term::Reaction r = term::OnDialogKey(view, focus, key);
        Check(FocusValid(view, r.focus));
        focus = r.focus;
        const term::BoxReaction b = term::OnMessageBoxKey(flags, box_focus, key);
        Check(b.focus >= 0 && b.focus < static_cast<int>(buttons.size()));
        box_focus = b.focus;
    }
    term::Screen s = term::RenderDialog(view, focus, screen);
    term::DrawMessageBox(s, box, box_focus);
    CheckScreen(s);
    return 0;
}
