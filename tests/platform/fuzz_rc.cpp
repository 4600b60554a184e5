// Fuzz target of the resource compiler's script reader: any text. Checked: a
// refusal names the file and a line; an accepted script has unique, sorted
// string ids, texts without NUL within the length limit, and its table source
// can be written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "rc_parser.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int lm_fuzz_rc(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const lmrc::ParseResult r = lmrc::Parse(text, "f.rc");
    if (!r.ok) {
        Check(r.error.rfind("f.rc:", 0) == 0 && r.error.size() > 6);
        return 0;
    }
    const auto& strings = r.script.strings;
    for (size_t i = 0; i < strings.size(); ++i) {
        Check(i == 0 || strings[i - 1].id < strings[i].id);
        Check(strings[i].id <= 0xFFFFu);
        Check(strings[i].text.find('\0') == std::string::npos);
        Check(strings[i].text.size() <= lmrc::kMaxText);
    }
    for (const auto& d : r.script.dialogs) {
        Check(!d.name.empty() && d.controls.size() <= lmrc::kMaxControls);
        Check(d.caption.find('\0') == std::string::npos);
        for (const auto& c : d.controls) Check(c.text.find('\0') == std::string::npos);
    }
    Check(!lmrc::Emit(r.script, "f.rc").empty());
    return 0;
}
