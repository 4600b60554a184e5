// The resource compiler's script reader and the table writer.
#include "rc_parser.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <optional>
#include <utility>

namespace lmrc {

namespace {

struct NamedValue {
    std::string_view name;
    uint32_t value;
};

// Style names of windows.h the scripts may use.
constexpr std::array kStyles = {
    NamedValue{"WS_OVERLAPPED", 0x00000000u},
    NamedValue{"WS_POPUP", 0x80000000u},
    NamedValue{"WS_CHILD", 0x40000000u},
    NamedValue{"WS_MINIMIZE", 0x20000000u},
    NamedValue{"WS_VISIBLE", 0x10000000u},
    NamedValue{"WS_DISABLED", 0x08000000u},
    NamedValue{"WS_CLIPSIBLINGS", 0x04000000u},
    NamedValue{"WS_CLIPCHILDREN", 0x02000000u},
    NamedValue{"WS_MAXIMIZE", 0x01000000u},
    NamedValue{"WS_CAPTION", 0x00C00000u},
    NamedValue{"WS_BORDER", 0x00800000u},
    NamedValue{"WS_DLGFRAME", 0x00400000u},
    NamedValue{"WS_VSCROLL", 0x00200000u},
    NamedValue{"WS_HSCROLL", 0x00100000u},
    NamedValue{"WS_SYSMENU", 0x00080000u},
    NamedValue{"WS_THICKFRAME", 0x00040000u},
    NamedValue{"WS_GROUP", 0x00020000u},
    NamedValue{"WS_TABSTOP", 0x00010000u},
    NamedValue{"WS_MINIMIZEBOX", 0x00020000u},
    NamedValue{"WS_MAXIMIZEBOX", 0x00010000u},
    NamedValue{"DS_ABSALIGN", 0x0001u},
    NamedValue{"DS_SYSMODAL", 0x0002u},
    NamedValue{"DS_3DLOOK", 0x0004u},
    NamedValue{"DS_FIXEDSYS", 0x0008u},
    NamedValue{"DS_NOFAILCREATE", 0x0010u},
    NamedValue{"DS_LOCALEDIT", 0x0020u},
    NamedValue{"DS_SETFONT", 0x0040u},
    NamedValue{"DS_MODALFRAME", 0x0080u},
    NamedValue{"DS_NOIDLEMSG", 0x0100u},
    NamedValue{"DS_SETFOREGROUND", 0x0200u},
    NamedValue{"DS_CONTROL", 0x0400u},
    NamedValue{"DS_CENTER", 0x0800u},
    NamedValue{"DS_CENTERMOUSE", 0x1000u},
    NamedValue{"DS_CONTEXTHELP", 0x2000u},
    NamedValue{"DS_SHELLFONT", 0x0048u},
    NamedValue{"BS_PUSHBUTTON", 0x0000u},
    NamedValue{"BS_DEFPUSHBUTTON", 0x0001u},
    NamedValue{"BS_CHECKBOX", 0x0002u},
    NamedValue{"BS_AUTOCHECKBOX", 0x0003u},
    NamedValue{"BS_RADIOBUTTON", 0x0004u},
    NamedValue{"BS_3STATE", 0x0005u},
    NamedValue{"BS_AUTO3STATE", 0x0006u},
    NamedValue{"BS_GROUPBOX", 0x0007u},
    NamedValue{"BS_USERBUTTON", 0x0008u},
    NamedValue{"BS_AUTORADIOBUTTON", 0x0009u},
    NamedValue{"BS_OWNERDRAW", 0x000Bu},
    NamedValue{"BS_LEFTTEXT", 0x0020u},
    NamedValue{"BS_TEXT", 0x0000u},
    NamedValue{"BS_LEFT", 0x0100u},
    NamedValue{"BS_RIGHT", 0x0200u},
    NamedValue{"BS_CENTER", 0x0300u},
    NamedValue{"BS_TOP", 0x0400u},
    NamedValue{"BS_BOTTOM", 0x0800u},
    NamedValue{"BS_VCENTER", 0x0C00u},
    NamedValue{"BS_MULTILINE", 0x2000u},
    NamedValue{"BS_FLAT", 0x8000u},
    NamedValue{"ES_LEFT", 0x0000u},
    NamedValue{"ES_CENTER", 0x0001u},
    NamedValue{"ES_RIGHT", 0x0002u},
    NamedValue{"ES_MULTILINE", 0x0004u},
    NamedValue{"ES_UPPERCASE", 0x0008u},
    NamedValue{"ES_LOWERCASE", 0x0010u},
    NamedValue{"ES_PASSWORD", 0x0020u},
    NamedValue{"ES_AUTOVSCROLL", 0x0040u},
    NamedValue{"ES_AUTOHSCROLL", 0x0080u},
    NamedValue{"ES_NOHIDESEL", 0x0100u},
    NamedValue{"ES_OEMCONVERT", 0x0400u},
    NamedValue{"ES_READONLY", 0x0800u},
    NamedValue{"ES_WANTRETURN", 0x1000u},
    NamedValue{"ES_NUMBER", 0x2000u},
    NamedValue{"SS_LEFT", 0x0000u},
    NamedValue{"SS_CENTER", 0x0001u},
    NamedValue{"SS_RIGHT", 0x0002u},
    NamedValue{"SS_ICON", 0x0003u},
    NamedValue{"SS_BLACKRECT", 0x0004u},
    NamedValue{"SS_GRAYRECT", 0x0005u},
    NamedValue{"SS_WHITERECT", 0x0006u},
    NamedValue{"SS_BLACKFRAME", 0x0007u},
    NamedValue{"SS_GRAYFRAME", 0x0008u},
    NamedValue{"SS_WHITEFRAME", 0x0009u},
    NamedValue{"SS_SIMPLE", 0x000Bu},
    NamedValue{"SS_LEFTNOWORDWRAP", 0x000Cu},
    NamedValue{"SS_NOPREFIX", 0x0080u},
    NamedValue{"SS_SUNKEN", 0x1000u},
    NamedValue{"CBS_SIMPLE", 0x0001u},
    NamedValue{"CBS_DROPDOWN", 0x0002u},
    NamedValue{"CBS_DROPDOWNLIST", 0x0003u},
    NamedValue{"CBS_AUTOHSCROLL", 0x0040u},
    NamedValue{"CBS_SORT", 0x0100u},
    NamedValue{"CBS_HASSTRINGS", 0x0200u},
    NamedValue{"LBS_NOTIFY", 0x0001u},
    NamedValue{"LBS_SORT", 0x0002u},
    NamedValue{"LBS_STANDARD", 0x00A00003u},
    NamedValue{"WS_EX_DLGMODALFRAME", 0x0001u},
    NamedValue{"WS_EX_TOPMOST", 0x0008u},
    NamedValue{"WS_EX_TRANSPARENT", 0x0020u},
    NamedValue{"WS_EX_TOOLWINDOW", 0x0080u},
    NamedValue{"WS_EX_CLIENTEDGE", 0x0200u},
    NamedValue{"WS_EX_CONTROLPARENT", 0x10000u},
    NamedValue{"WS_EX_STATICEDGE", 0x20000u},
};

// Control identifiers of windows.h (IDC_STATIC is not among them: -1).
constexpr std::array kIds = {
    NamedValue{"IDOK", 1u},    NamedValue{"IDCANCEL", 2u}, NamedValue{"IDABORT", 3u},
    NamedValue{"IDRETRY", 4u}, NamedValue{"IDIGNORE", 5u}, NamedValue{"IDYES", 6u},
    NamedValue{"IDNO", 7u},
};

constexpr uint32_t WS_CHILD = 0x40000000u, WS_VISIBLE = 0x10000000u, WS_TABSTOP = 0x00010000u,
                   WS_GROUP = 0x00020000u, WS_BORDER = 0x00800000u, WS_POPUP = 0x80000000u,
                   WS_SYSMENU = 0x00080000u, WS_CAPTION = 0x00C00000u, DS_SETFONT = 0x40u;

// The control lines: statement, implied class, default style, form.
enum class Form { TextFirst, IdFirst, Control };
struct ControlKind {
    std::string_view kind;
    std::string_view class_name;
    uint32_t style;
    Form form;
};
constexpr std::array kControls = {
    ControlKind{"LTEXT", "STATIC", 0x0000u | WS_GROUP, Form::TextFirst},
    ControlKind{"RTEXT", "STATIC", 0x0002u | WS_GROUP, Form::TextFirst},
    ControlKind{"CTEXT", "STATIC", 0x0001u | WS_GROUP, Form::TextFirst},
    ControlKind{"PUSHBUTTON", "BUTTON", 0x0000u | WS_TABSTOP, Form::TextFirst},
    ControlKind{"DEFPUSHBUTTON", "BUTTON", 0x0001u | WS_TABSTOP, Form::TextFirst},
    ControlKind{"GROUPBOX", "BUTTON", 0x0007u, Form::TextFirst},
    ControlKind{"RADIOBUTTON", "BUTTON", 0x0004u | WS_TABSTOP, Form::TextFirst},
    ControlKind{"AUTORADIOBUTTON", "BUTTON", 0x0009u | WS_TABSTOP, Form::TextFirst},
    ControlKind{"CHECKBOX", "BUTTON", 0x0002u | WS_TABSTOP, Form::TextFirst},
    ControlKind{"AUTOCHECKBOX", "BUTTON", 0x0003u | WS_TABSTOP, Form::TextFirst},
    ControlKind{"EDITTEXT", "EDIT", 0x0000u | WS_BORDER | WS_TABSTOP, Form::IdFirst},
    ControlKind{"COMBOBOX", "COMBOBOX", 0x0001u | WS_TABSTOP, Form::IdFirst},
    ControlKind{"LISTBOX", "LISTBOX", 0x0001u | WS_BORDER, Form::IdFirst},
    ControlKind{"CONTROL", "", 0, Form::Control},
};

// Memory options a resource header may carry (no meaning on Win32).
constexpr std::array<std::string_view, 7> kMemoryOptions = {
    "DISCARDABLE", "MOVEABLE", "PURE", "PRELOAD", "LOADONCALL", "FIXED", "IMPURE"};

bool IsMemoryOption(std::string_view w) {
    return std::find(kMemoryOptions.begin(), kMemoryOptions.end(), w) != kMemoryOptions.end();
}

enum class Tok { End, Name, Number, String, Punct };

struct Token {
    Tok kind = Tok::End;
    std::string text;  // name, punctuation, the string's value, the number as written
    int64_t number = 0;
    int line = 0;
};

struct Failure {
    int line;
    std::string reason;
};

class Lexer {
public:
    explicit Lexer(std::string_view text) : text_(text) {}

    // All tokens, or a failure.
    std::optional<Failure> Run(std::vector<Token>& out) {
        bool lineStart = true;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
                lineStart = true;
                continue;
            }
            if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++pos_;
                continue;
            }
            if (lineStart && c == '#') {
                if (auto f = Directive()) return f;
                continue;
            }
            lineStart = false;
            if (c == '/' && Peek(1) == '/') {
                while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
                continue;
            }
            if (c == '/' && Peek(1) == '*') {
                const int start = line_;
                pos_ += 2;
                while (pos_ < text_.size() && !(text_[pos_] == '*' && Peek(1) == '/')) {
                    if (text_[pos_] == '\n') ++line_;
                    ++pos_;
                }
                if (pos_ >= text_.size()) return Failure{start, "comment not closed"};
                pos_ += 2;
                continue;
            }
            if (c == '"') {
                if (auto f = String(out)) return f;
                continue;
            }
            if (std::isdigit(static_cast<unsigned char>(c))) {
                if (auto f = Number(out)) return f;
                continue;
            }
            if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
                Token t{Tok::Name, {}, 0, line_};
                while (
                    pos_ < text_.size() &&
                    (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_')) {
                    t.text += text_[pos_++];
                }
                if (t.text.size() > 256) return Failure{line_, "name too long"};
                out.push_back(std::move(t));
                continue;
            }
            if (c == ',' || c == '|' || c == '{' || c == '}' || c == '-') {
                out.push_back(Token{Tok::Punct, std::string(1, c), 0, line_});
                ++pos_;
                continue;
            }
            char shown[32];
            if (std::isprint(static_cast<unsigned char>(c))) {
                std::snprintf(shown, sizeof shown, "unexpected character '%c'", c);
            } else {
                std::snprintf(shown, sizeof shown, "unexpected byte 0x%02X",
                              static_cast<unsigned>(static_cast<unsigned char>(c)));
            }
            return Failure{line_, shown};
        }
        out.push_back(Token{Tok::End, {}, 0, line_});
        return std::nullopt;
    }

private:
    char Peek(size_t ahead) const {
        return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
    }

    // #include and #pragma lines are for windres; others are refused.
    std::optional<Failure> Directive() {
        size_t end = text_.find('\n', pos_);
        if (end == std::string_view::npos) end = text_.size();
        std::string_view line = text_.substr(pos_ + 1, end - pos_ - 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (line.substr(0, 7) != "include" && line.substr(0, 6) != "pragma") {
            return Failure{line_, "preprocessor directive not supported (only #include, #pragma)"};
        }
        pos_ = end;
        return std::nullopt;
    }

    std::optional<Failure> String(std::vector<Token>& out) {
        Token t{Tok::String, {}, 0, line_};
        ++pos_;
        for (;;) {
            if (pos_ >= text_.size() || text_[pos_] == '\n') {
                return Failure{t.line, "string not closed on its line"};
            }
            const char c = text_[pos_++];
            if (c == '"') {
                if (Peek(0) == '"') {  // "" stands for one quote
                    t.text += '"';
                    ++pos_;
                    continue;
                }
                break;
            }
            if (c == '\\') {
                const char e = Peek(0);
                ++pos_;
                switch (e) {
                    case '\\':
                        t.text += '\\';
                        break;
                    case '"':
                        t.text += '"';
                        break;
                    case 'n':
                        t.text += '\n';
                        break;
                    case 't':
                        t.text += '\t';
                        break;
                    case 'r':
                        t.text += '\r';
                        break;
                    case '0':
                        t.text += '\0';
                        break;  // VERSIONINFO values; refused in texts
                    default: {
                        char shown[64];
                        if (std::isprint(static_cast<unsigned char>(e))) {
                            std::snprintf(shown, sizeof shown, "escape \\%c not supported", e);
                        } else {
                            std::snprintf(shown, sizeof shown, "backslash at the end of a string");
                        }
                        return Failure{line_, shown};
                    }
                }
            } else if (static_cast<unsigned char>(c) < 0x20 ||
                       static_cast<unsigned char>(c) > 0x7E) {
                if (c == '\t') {
                    t.text += c;
                } else {
                    return Failure{line_, "string holds a byte that is not printable ASCII"};
                }
            } else {
                t.text += c;
            }
            if (t.text.size() > kMaxText) {
                return Failure{t.line,
                               "string longer than " + std::to_string(kMaxText) + " characters"};
            }
        }
        out.push_back(std::move(t));
        return std::nullopt;
    }

    std::optional<Failure> Number(std::vector<Token>& out) {
        Token t{Tok::Number, {}, 0, line_};
        const size_t start = pos_;
        uint64_t value = 0;
        int base = 10;
        if (text_[pos_] == '0' && (Peek(1) == 'x' || Peek(1) == 'X')) {
            base = 16;
            pos_ += 2;
        }
        size_t digits = 0;
        while (pos_ < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[pos_]))) {
            const char c = text_[pos_];
            int d = std::isdigit(static_cast<unsigned char>(c))
                        ? c - '0'
                        : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
            if (d >= base) break;
            value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
            if (value > 0xFFFFFFFFull) return Failure{line_, "number too large"};
            ++pos_;
            ++digits;
        }
        if (digits == 0) return Failure{line_, "malformed number"};
        if (pos_ < text_.size() && (text_[pos_] == 'L' || text_[pos_] == 'l' ||
                                    text_[pos_] == 'U' || text_[pos_] == 'u')) {
            ++pos_;
        }
        if (pos_ < text_.size() &&
            (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_')) {
            return Failure{line_, "malformed number"};
        }
        t.text = std::string(text_.substr(start, pos_ - start));
        t.number = static_cast<int64_t>(value);
        out.push_back(std::move(t));
        return std::nullopt;
    }

    std::string_view text_;
    size_t pos_ = 0;
    int line_ = 1;
};

bool Upper(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
    }
    return true;
}

class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : t_(std::move(tokens)) {}

    std::optional<Failure> Run(Script& script) {
        while (Cur().kind != Tok::End) {
            if (IsWord("LANGUAGE")) {
                if (auto f = Language()) return f;
            } else if (IsWord("STRINGTABLE")) {
                if (auto f = StringTable(script)) return f;
            } else if (Cur().kind == Tok::Name || Cur().kind == Tok::Number) {
                if (auto f = Resource(script)) return f;
            } else {
                return Fail("a resource statement expected");
            }
        }
        std::sort(script.strings.begin(), script.strings.end(),
                  [](const StringEntry& a, const StringEntry& b) { return a.id < b.id; });
        return std::nullopt;
    }

private:
    const Token& Cur() const { return t_[std::min(i_, t_.size() - 1)]; }
    void Next() {
        if (i_ < t_.size() - 1) ++i_;
    }
    bool IsWord(std::string_view w) const {
        return Cur().kind == Tok::Name && Upper(Cur().text, w);
    }
    bool IsPunct(char c) const {
        return Cur().kind == Tok::Punct && Cur().text.size() == 1 && Cur().text[0] == c;
    }
    bool IsBegin() const { return IsWord("BEGIN") || IsPunct('{'); }
    bool IsEnd() const { return IsWord("END") || IsPunct('}'); }

    Failure Fail(const std::string& reason) const {
        std::string near;
        switch (Cur().kind) {
            case Tok::End:
                near = " (at the end of the script)";
                break;
            case Tok::String:
                near = " (at a string)";
                break;
            default:
                near = " (at '" + Cur().text + "')";
                break;
        }
        return Failure{Cur().line, reason + near};
    }

    // The current string token as a text of the table (no NUL inside).
    std::optional<Failure> Text(const char* what, std::string& out) {
        if (Cur().kind != Tok::String) return Fail(std::string(what) + " expected");
        if (Cur().text.find('\0') != std::string::npos) {
            return Fail(std::string(what) + " holds \\0, which would end it early");
        }
        out = Cur().text;
        Next();
        return std::nullopt;
    }

    std::optional<Failure> Expect(char c) {
        if (!IsPunct(c)) return Fail(std::string("'") + c + "' expected");
        Next();
        return std::nullopt;
    }

    // A signed number in [lo, hi].
    std::optional<Failure> Integer(int64_t lo, int64_t hi, const char* what, int64_t& out) {
        bool negative = false;
        if (IsPunct('-')) {
            negative = true;
            Next();
        }
        if (Cur().kind != Tok::Number) return Fail(std::string(what) + ": a number expected");
        int64_t v = negative ? -Cur().number : Cur().number;
        if (v < lo || v > hi) return Fail(std::string(what) + " out of range");
        Next();
        out = v;
        return std::nullopt;
    }

    std::optional<Failure> Coord(const char* what, int16_t& out) {
        int64_t v = 0;
        if (auto f = Integer(-32768, 32767, what, v)) return f;
        out = static_cast<int16_t>(v);
        return std::nullopt;
    }

    // A control identifier: a number or a known name.
    std::optional<Failure> ControlId(int32_t& out) {
        if (Cur().kind == Tok::Name) {
            for (const auto& n : kIds) {
                if (Cur().text == n.name) {
                    out = static_cast<int32_t>(n.value);
                    Next();
                    return std::nullopt;
                }
            }
            return Fail("unknown control identifier");
        }
        int64_t v = 0;
        if (auto f = Integer(-1, 65535, "control identifier", v)) return f;
        out = static_cast<int32_t>(v);
        return std::nullopt;
    }

    // A style expression: terms joined by '|', a term a number, a known name
    // or NOT and a term (which clears its bits from what is there so far).
    std::optional<Failure> Style(uint32_t& value, std::string& text) {
        bool first = true;
        for (;;) {
            if (!first) text += " | ";
            bool clear = false;
            if (IsWord("NOT")) {
                clear = true;
                text += "NOT ";
                Next();
            }
            uint32_t term = 0;
            if (Cur().kind == Tok::Number) {
                term = static_cast<uint32_t>(Cur().number);
                text += Cur().text;
            } else if (Cur().kind == Tok::Name) {
                if (!StyleValue(Cur().text, term)) return Fail("unknown style name");
                text += Cur().text;
            } else {
                return Fail("a style expected");
            }
            Next();
            if (clear) {
                value &= ~term;
            } else {
                value |= term;
            }
            first = false;
            if (!IsPunct('|')) break;
            Next();
        }
        return std::nullopt;
    }

    std::optional<Failure> Language() {
        Next();
        if (Cur().kind != Tok::Name && Cur().kind != Tok::Number) return Fail("language expected");
        Next();
        if (auto f = Expect(',')) return f;
        if (Cur().kind != Tok::Name && Cur().kind != Tok::Number) {
            return Fail("sublanguage expected");
        }
        Next();
        return std::nullopt;
    }

    // Header statements of a STRINGTABLE or a resource that carry one value.
    bool SkipHeaderWord() {
        if (Cur().kind == Tok::Name && IsMemoryOption(Cur().text)) {
            Next();
            return true;
        }
        return false;
    }

    std::optional<Failure> StringTable(Script& script) {
        Next();
        for (;;) {
            if (SkipHeaderWord()) continue;
            if (IsWord("LANGUAGE")) {
                if (auto f = Language()) return f;
                continue;
            }
            if (IsWord("CHARACTERISTICS") || IsWord("VERSION")) {
                Next();
                if (Cur().kind != Tok::Number) return Fail("a number expected");
                Next();
                continue;
            }
            break;
        }
        if (!IsBegin()) return Fail("BEGIN expected after STRINGTABLE");
        Next();
        while (!IsEnd()) {
            if (Cur().kind == Tok::End) return Fail("END of STRINGTABLE missing");
            int64_t id = 0;
            if (auto f = Integer(0, 65535, "string id", id)) return f;
            if (IsPunct(',')) Next();
            if (seen_.empty()) seen_.assign(65536, false);
            if (seen_[static_cast<size_t>(id)]) {
                return Fail("string id " + std::to_string(id) + " defined twice");
            }
            seen_[static_cast<size_t>(id)] = true;
            std::string text;
            const std::string what = "the string of id " + std::to_string(id);
            if (auto f = Text(what.c_str(), text)) return f;
            script.strings.push_back({static_cast<uint32_t>(id), std::move(text)});
        }
        Next();
        return std::nullopt;
    }

    std::optional<Failure> Resource(Script& script) {
        const std::string name =
            Cur().kind == Tok::Number ? std::to_string(Cur().number) : Cur().text;
        Next();
        if (IsWord("DIALOG") || IsWord("DIALOGEX")) {
            Dialog d;
            d.name = name;
            d.extended = IsWord("DIALOGEX");
            Next();
            if (auto f = DialogTemplate(d)) return f;
            for (const auto& other : script.dialogs) {
                bool same = other.name.size() == d.name.size();
                for (size_t k = 0; same && k < d.name.size(); ++k) {
                    same = std::toupper(static_cast<unsigned char>(d.name[k])) ==
                           std::toupper(static_cast<unsigned char>(other.name[k]));
                }
                if (same) return Failure{Cur().line, "dialog " + d.name + " defined twice"};
            }
            script.dialogs.push_back(std::move(d));
            return std::nullopt;
        }
        if (IsWord("VERSIONINFO")) {
            // Skipped: its fixed statements, then one block with nested blocks.
            Next();
            while (!IsBegin()) {
                if (Cur().kind == Tok::End) return Fail("BEGIN of VERSIONINFO missing");
                Next();
            }
            int depth = 0;
            do {
                if (Cur().kind == Tok::End) return Fail("END of VERSIONINFO missing");
                if (IsBegin()) ++depth;
                if (IsEnd()) --depth;
                Next();
            } while (depth > 0);
            return std::nullopt;
        }
        if (IsWord("ICON") || IsWord("BITMAP") || IsWord("CURSOR") || Cur().kind == Tok::Number) {
            // A resource read from a file by windres; nothing for the table.
            Next();
            while (SkipHeaderWord()) {
            }
            if (Cur().kind != Tok::String) return Fail("file name expected");
            Next();
            return std::nullopt;
        }
        return Fail("unknown resource type");
    }

    std::optional<Failure> DialogTemplate(Dialog& d) {
        while (SkipHeaderWord()) {
        }
        if (auto f = Coord("x", d.x)) return f;
        if (auto f = Expect(',')) return f;
        if (auto f = Coord("y", d.y)) return f;
        if (auto f = Expect(',')) return f;
        if (auto f = Coord("width", d.cx)) return f;
        if (auto f = Expect(',')) return f;
        if (auto f = Coord("height", d.cy)) return f;
        if (d.extended && IsPunct(',')) {  // help id
            Next();
            int64_t help = 0;
            if (auto f = Integer(0, 0xFFFFFFFFll, "help id", help)) return f;
        }
        bool styled = false;
        uint32_t style = 0;
        for (;;) {
            if (IsWord("STYLE")) {
                Next();
                style = 0;
                d.style_text.clear();
                if (auto f = Style(style, d.style_text)) return f;
                styled = true;
            } else if (IsWord("EXSTYLE")) {
                Next();
                std::string text;
                if (auto f = Style(d.ex_style, text)) return f;
            } else if (IsWord("CAPTION")) {
                Next();
                if (auto f = Text("caption text", d.caption)) return f;
            } else if (IsWord("FONT")) {
                Next();
                int64_t size = 0;
                if (auto f = Integer(1, 255, "font size", size)) return f;
                if (auto f = Expect(',')) return f;
                if (auto f = Text("font name", d.font_name)) return f;
                if (d.font_name.empty()) return Fail("font name is empty");
                d.font_size = static_cast<uint16_t>(size);
                // DIALOGEX: weight, italic, character set.
                for (int k = 0; k < 3 && IsPunct(','); ++k) {
                    Next();
                    int64_t v = 0;
                    if (auto f = Integer(0, 65535, "font attribute", v)) return f;
                }
            } else if (IsWord("LANGUAGE")) {
                if (auto f = Language()) return f;
            } else if (IsWord("CHARACTERISTICS") || IsWord("VERSION")) {
                Next();
                if (Cur().kind != Tok::Number) return Fail("a number expected");
                Next();
            } else {
                break;
            }
        }
        d.style = styled ? style : (WS_POPUP | 0x00800000u | WS_SYSMENU);
        if (!d.caption.empty()) d.style |= WS_CAPTION;
        if (!d.font_name.empty()) d.style |= DS_SETFONT;
        if (!IsBegin()) return Fail("BEGIN expected after the dialog's header");
        Next();
        while (!IsEnd()) {
            if (Cur().kind == Tok::End) return Fail("END of dialog " + d.name + " missing");
            if (d.controls.size() >= kMaxControls) return Fail("too many controls");
            Control c;
            if (auto f = ControlLine(c)) return f;
            d.controls.push_back(std::move(c));
        }
        Next();
        return std::nullopt;
    }

    std::optional<Failure> ControlLine(Control& c) {
        const ControlKind* kind = nullptr;
        if (Cur().kind == Tok::Name) {
            for (const auto& k : kControls) {
                if (Upper(Cur().text, k.kind)) kind = &k;
            }
        }
        if (!kind) return Fail("unknown control statement");
        const int line = Cur().line;
        Next();
        c.kind = std::string(kind->kind);
        c.class_name = std::string(kind->class_name);
        c.style = WS_CHILD | WS_VISIBLE | kind->style;
        if (kind->form != Form::IdFirst) {
            if (auto f = Text("control text", c.text)) return f;
            if (auto f = Expect(',')) return f;
        }
        if (auto f = ControlId(c.id)) return f;
        if (auto f = Expect(',')) return f;
        if (kind->form == Form::Control) {
            if (Cur().kind == Tok::String || Cur().kind == Tok::Name) {
                c.class_name = Cur().text;
                for (auto& ch : c.class_name)
                    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                if (c.class_name.empty()) return Fail("control class expected");
                Next();
            } else {
                return Fail("control class expected");
            }
            if (auto f = Expect(',')) return f;
            if (auto f = Style(c.style, c.style_text)) return f;
            if (auto f = Expect(',')) return f;
        }
        if (auto f = Coord("x", c.x)) return f;
        if (auto f = Expect(',')) return f;
        if (auto f = Coord("y", c.y)) return f;
        if (auto f = Expect(',')) return f;
        if (auto f = Coord("width", c.cx)) return f;
        if (auto f = Expect(',')) return f;
        if (auto f = Coord("height", c.cy)) return f;
        if (kind->form != Form::Control && IsPunct(',')) {
            Next();
            if (auto f = Style(c.style, c.style_text)) return f;
        }
        if (IsPunct(',')) {
            Next();
            std::string text;
            if (auto f = Style(c.ex_style, text)) return f;
        }
        // One control per line: the next statement must not continue this one.
        if (Cur().line == line && !IsEnd() && Cur().kind != Tok::End) {
            return Fail("unexpected text after the control");
        }
        return std::nullopt;
    }

    std::vector<Token> t_;
    size_t i_ = 0;
    std::vector<bool> seen_;  // string ids defined so far
};

// A C string literal of any text: printable ASCII as it is, the rest and the
// characters that would end or bend the literal as three-digit octal escapes.
std::string Literal(std::string_view s) {
    std::string out = "\"";
    for (const char ch : s) {
        const auto u = static_cast<unsigned char>(ch);
        if (u < 0x20 || u > 0x7E || ch == '"' || ch == '\\' || ch == '?') {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\%03o", u);
            out += esc;
        } else {
            out += ch;
        }
    }
    out += '"';
    return out;
}

}  // namespace

bool StyleValue(std::string_view name, uint32_t& value) {
    for (const auto& n : kStyles) {
        if (n.name == name) {
            value = n.value;
            return true;
        }
    }
    return false;
}

ParseResult Parse(std::string_view text, std::string_view file_name) {
    ParseResult r;
    std::vector<Token> tokens;
    std::optional<Failure> f = Lexer(text).Run(tokens);
    if (!f) f = Parser(std::move(tokens)).Run(r.script);
    if (f) {
        r.ok = false;
        r.error = std::string(file_name) + ":" + std::to_string(f->line) + ": " + f->reason;
        r.script = {};
        return r;
    }
    r.ok = true;
    return r;
}

std::string Emit(const Script& script, std::string_view source_name) {
    std::string o;
    o += "// Generated by lmrc from " + std::string(source_name) + "; do not edit.\n";
    o += "#include \"lmplat/resources.h\"\n\n";
    o += "namespace {\n\n";
    o += "const lmplat_string_resource kStrings[] = {\n";
    for (const auto& s : script.strings) {
        o += "    {" + std::to_string(s.id) + "u, " + Literal(s.text) + "},\n";
    }
    if (script.strings.empty()) o += "    {0u, nullptr},\n";
    o += "};\n\n";
    for (size_t d = 0; d < script.dialogs.size(); ++d) {
        const Dialog& dlg = script.dialogs[d];
        o += "const lmplat_dialog_item kItems" + std::to_string(d) + "[] = {\n";
        for (const auto& c : dlg.controls) {
            o += "    {" + Literal(c.kind) + ", " + Literal(c.text) + ", " + Literal(c.class_name) +
                 ", " + std::to_string(c.id) + ", " + std::to_string(c.x) + ", " +
                 std::to_string(c.y) + ", " + std::to_string(c.cx) + ", " + std::to_string(c.cy) +
                 ", " + std::to_string(c.style) + "u, " + std::to_string(c.ex_style) + "u, " +
                 Literal(c.style_text) + "},\n";
        }
        if (dlg.controls.empty()) o += "    {\"\", \"\", \"\", 0, 0, 0, 0, 0, 0u, 0u, \"\"},\n";
        o += "};\n\n";
    }
    o += "const lmplat_dialog_resource kDialogs[] = {\n";
    for (size_t d = 0; d < script.dialogs.size(); ++d) {
        const Dialog& dlg = script.dialogs[d];
        o += "    {" + Literal(dlg.name) + ", " + (dlg.extended ? "1" : "0") + ", " +
             std::to_string(dlg.x) + ", " + std::to_string(dlg.y) + ", " + std::to_string(dlg.cx) +
             ", " + std::to_string(dlg.cy) + ", " + std::to_string(dlg.style) + "u, " +
             std::to_string(dlg.ex_style) + "u, " + Literal(dlg.style_text) + ", " +
             Literal(dlg.caption) + ", " + Literal(dlg.font_name) + ", " +
             std::to_string(dlg.font_size) + ", " + std::to_string(dlg.controls.size()) +
             "u, kItems" + std::to_string(d) + "},\n";
    }
    if (script.dialogs.empty()) {
        o += "    {\"\", 0, 0, 0, 0, 0, 0u, 0u, \"\", \"\", \"\", 0, 0u, nullptr},\n";
    }
    o += "};\n\n";
    o += "}  // namespace\n\n";
    o += "extern \"C\" __attribute__((visibility(\"default\"))) const lmplat_resource_table\n";
    o += "    lmplat_resources = {LMPLAT_RESOURCES_VERSION, " +
         std::to_string(script.strings.size()) + "u, kStrings, " +
         std::to_string(script.dialogs.size()) + "u, kDialogs};\n";
    return o;
}

}  // namespace lmrc
