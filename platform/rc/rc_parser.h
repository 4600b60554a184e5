// The resource compiler's script reader: the subset of resource scripts our
// modules use, turned into the tables of lmplat/resources.h.
//
// Read: STRINGTABLE blocks (numeric ids, string literals), DIALOG and DIALOGEX
// templates (STYLE, EXSTYLE, CAPTION, FONT and the usual control lines),
// LANGUAGE statements; VERSIONINFO blocks and file resources (ICON, BITMAP,
// CURSOR) are skipped; #include and #pragma lines are ignored. Everything else
// is refused with "<file>:<line>: <reason>".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lmrc {

// Longest text the reader takes (a string-table entry holds at most 4096
// characters on Windows as well).
constexpr size_t kMaxText = 4096;
constexpr size_t kMaxControls = 1024;

struct StringEntry {
    uint32_t id = 0;
    std::string text;
};

struct Control {
    std::string kind;
    std::string text;
    std::string class_name;
    int32_t id = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    uint32_t style = 0;
    uint32_t ex_style = 0;
    std::string style_text;
};

struct Dialog {
    std::string name;
    bool extended = false;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    uint32_t style = 0;
    uint32_t ex_style = 0;
    std::string style_text;
    std::string caption;
    std::string font_name;
    uint16_t font_size = 0;
    std::vector<Control> controls;
};

struct Script {
    std::vector<StringEntry> strings;  // sorted by id
    std::vector<Dialog> dialogs;       // in script order
};

struct ParseResult {
    bool ok = false;
    std::string error;  // "<file>:<line>: <reason>" when !ok
    Script script;
};

ParseResult Parse(std::string_view text, std::string_view file_name);

// C++ source defining the exported table (lmplat/resources.h) of a script.
std::string Emit(const Script& script, std::string_view source_name);

// A style name's value, or false when the name is unknown.
bool StyleValue(std::string_view name, uint32_t& value);

}  // namespace lmrc
