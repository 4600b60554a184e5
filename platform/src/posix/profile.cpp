// Profile files on POSIX, read and written the way the Win32 profile
// functions do it:
// - lines "[name]" start a section (name up to the last ']', blanks trimmed);
//   lines "key=value" are entries, blanks around key and value dropped; a line
//   without '=' is an entry without a value; blank lines and lines starting
//   with ';' are neither;
// - section and key names are looked up blank-trimmed and case-insensitively,
//   in the first section of that name only; the first matching entry wins;
// - a value loses one pair of matching surrounding quotes;
// - a write changes only the line of its entry (or adds one line, or a section
//   at the end of the file); every other line is kept byte for byte.
// How the file is read and replaced among processes is profile_file.cpp's.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal.h"
#include "profile_file.h"

namespace lmplat {
namespace {

constexpr bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == '\x1a';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view trim_left(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    return s;
}

constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

std::string native_path(const char* file) {
    std::string p(file);
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

// One line of the file with its line break ("" for a last line without one).
struct Line {
    std::string text;
    std::string eol;
};

std::vector<Line> split_lines(std::string_view content) {
    std::vector<Line> lines;
    while (!content.empty()) {
        const size_t nl = content.find('\n');
        if (nl == std::string_view::npos) {
            lines.push_back({std::string(content), ""});
            break;
        }
        std::string_view text = content.substr(0, nl);
        // A pointer, not a std::string assigned twice: GCC 12 at -O3 reads
        // that assignment as a use of uninitialised bytes (a false warning).
        const char* eol = "\n";
        if (!text.empty() && text.back() == '\r') {
            text.remove_suffix(1);
            eol = "\r\n";
        }
        lines.push_back({std::string(text), eol});
        content.remove_prefix(nl + 1);
    }
    return lines;
}

enum class Kind { blank, comment, section, entry };

struct Parsed {
    Kind kind = Kind::blank;
    std::string_view name;   // section or key name
    std::string_view value;  // entries with '='
    bool has_value = false;
};

Parsed classify(std::string_view raw) {
    Parsed p;
    const std::string_view t = trim(raw);
    if (t.empty()) return p;
    if (t.front() == '[') {
        const size_t close = t.rfind(']');
        if (close != std::string_view::npos && close > 0) {
            p.kind = Kind::section;
            p.name = trim(t.substr(1, close - 1));
            return p;
        }
    }
    if (t.front() == ';') {
        p.kind = Kind::comment;
        return p;
    }
    p.kind = Kind::entry;
    const size_t eq = t.find('=');
    if (eq == std::string_view::npos) {
        p.name = t;
        return p;
    }
    p.name = trim(t.substr(0, eq));
    p.value = trim(t.substr(eq + 1));
    p.has_value = true;
    return p;
}

constexpr size_t npos = static_cast<size_t>(-1);

struct Location {
    size_t section = npos;  // line of the section header (npos: lines before any header)
    bool section_found = false;
    size_t last_line = npos;  // last non-blank line of the section
    size_t entry = npos;      // line of the entry
};

// Find section/key (both already trimmed) the way the lookup does: the first
// section of that name, in it the first entry of that name. Lines before the
// first header form the section with the empty name.
Location locate(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
    Location loc;
    bool inside = section.empty();
    if (inside) loc.section_found = true;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Parsed p = classify(lines[i].text);
        if (p.kind == Kind::section) {
            if (inside) break;
            if (iequal(p.name, section)) {
                inside = true;
                loc.section_found = true;
                loc.section = i;
                loc.last_line = i;
            }
            continue;
        }
        if (!inside || p.kind == Kind::blank) continue;
        loc.last_line = i;
        if (p.kind == Kind::entry && loc.entry == npos && iequal(p.name, key)) loc.entry = i;
    }
    return loc;
}

std::string join_lines(const std::vector<Line>& lines) {
    std::string out;
    for (const Line& l : lines) out += l.text + l.eol;
    return out;
}

std::string_view strip_quotes(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

uint32_t copy_value(std::string_view v, char* buf, uint32_t size) {
    const size_t n = std::min<size_t>(v.size(), size - 1);
    std::memcpy(buf, v.data(), n);
    buf[n] = '\0';
    return static_cast<uint32_t>(n);
}

// The default loses trailing spaces (all but its first character).
std::string_view trimmed_default(const char* def) {
    std::string_view d(def);
    while (d.size() > 1 && d.back() == ' ') d.remove_suffix(1);
    return d;
}

// Integer parsing of the profile functions: leading blanks, an optional sign,
// a base prefix 0b / 0o / 0x (lower case), then digits up to the first
// character that is not a digit of the base; wraps modulo 2^32.
uint32_t parse_integer(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
    bool minus = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) minus = s[i++] == '-';
    uint32_t base = 10;
    if (s.size() - i >= 2 && s[i] == '0') {
        const char b = s[i + 1];
        if (b == 'b' || b == 'o' || b == 'x') {
            base = b == 'b' ? 2 : b == 'o' ? 8 : 16;
            i += 2;
        }
    }
    uint32_t total = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        uint32_t digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'z') {
            digit = static_cast<uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'Z') {
            digit = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            break;
        }
        if (digit >= base) break;
        total = total * base + digit;
    }
    return minus ? 0u - total : total;
}

// The content with the first entry of that name in a section of that name
// removed (the content as it was when there is none).
std::string without_key(const std::string& content, std::string_view section,
                        std::string_view key) {
    auto lines = split_lines(content);
    bool inside = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Parsed p = classify(lines[i].text);
        if (p.kind == Kind::section) {
            inside = iequal(p.name, section);
        } else if (inside && p.kind == Kind::entry && iequal(p.name, key)) {
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
            return join_lines(lines);
        }
    }
    return content;
}

// The content with section/key set to v (names trimmed, v without leading
// blanks); nothing when the entry already holds v. New lines take the file's
// line breaks (CRLF in a file without any).
std::optional<std::string> with_value(const std::string& content, std::string_view sec,
                                      std::string_view k, std::string_view v) {
    auto lines = split_lines(content);
    std::string eol = "\r\n";
    if (const size_t nl = content.find('\n'); nl != std::string::npos) {
        eol = nl > 0 && content[nl - 1] == '\r' ? "\r\n" : "\n";
    }
    const Location loc = locate(lines, sec, k);
    if (loc.entry != npos) {
        Line& line = lines[loc.entry];
        const Parsed p = classify(line.text);
        if (p.has_value && p.value == v) return std::nullopt;
        line.text = std::string(p.name) + "=" + std::string(v);
    } else if (loc.section_found) {
        const std::string text = std::string(k) + "=" + std::string(v);
        size_t at = 0;  // insert before this index
        if (loc.last_line != npos) {
            at = loc.last_line + 1;
            if (lines[loc.last_line].eol.empty()) lines[loc.last_line].eol = eol;
        }
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), Line{text, eol});
    } else {
        if (!lines.empty() && lines.back().eol.empty()) lines.back().eol = eol;
        lines.push_back({"[" + std::string(sec) + "]", eol});
        lines.push_back({std::string(k) + "=" + std::string(v), eol});
    }
    return join_lines(lines);
}

}  // namespace

uint32_t os_profile_get_string(const char* section, const char* key, const char* def, char* buf,
                               uint32_t size, const char* file) {
    std::string content;
    if (!profile_read(native_path(file), content)) {
        return copy_value(trimmed_default(def), buf, size);
    }
    const auto lines = split_lines(content);
    const Location loc = locate(lines, trim(section), trim(key));
    if (loc.entry != npos) {
        const Parsed p = classify(lines[loc.entry].text);
        if (p.has_value) return copy_value(strip_quotes(p.value), buf, size);
    }
    return copy_value(strip_quotes(trimmed_default(def)), buf, size);
}

uint32_t os_profile_get_int(const char* section, const char* key, int32_t def, const char* file) {
    char buf[30];  // the profile functions read the value through a 30-character buffer
    if (os_profile_get_string(section, key, "", buf, sizeof buf, file) == 0) {
        return static_cast<uint32_t>(def);
    }
    return parse_integer(buf);
}

int os_profile_write_string(const char* section, const char* key, const char* value,
                            const char* file) {
    const auto edit = [&](const std::string& content) {
        return value ? with_value(content, trim(section), trim(key), trim_left(value))
                     : without_key(content, section, key);
    };
    return profile_update(native_path(file), edit) ? 1 : 0;
}

}  // namespace lmplat
