// Fuzz target of the profile-file reader and writer (POSIX implementation).
// The input is a file's content, then "\0\0", then queries: NUL-separated
// triples section, key, value. The content is written to a scratch file; for
// each triple the value is first the default of a read, then written (a
// value starting with 0x7F deletes the key instead), and read back.
//
// Checked: a read copies at most size - 1 characters and terminates them; a
// write succeeds; a delete by names without surrounding blanks removes the
// entry a read finds; and when the names and the value are ones the file
// format can hold (no line breaks, no '=' in the key, a key that does not
// start a section or comment line), reading it back gives the value without
// its blanks and one pair of surrounding quotes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "lmplat/platform.h"
#include "test_env.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

constexpr bool Blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == '\x1a';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && Blank(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view StripQuotes(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

// Names and values that a line of the file can carry unchanged.
bool PlainSection(std::string_view s) { return s.find('\n') == std::string_view::npos; }
bool PlainKey(std::string_view k) {
    const std::string_view t = Trim(k);
    return k.find('\n') == std::string_view::npos && k.find('=') == std::string_view::npos &&
           (t.empty() || (t.front() != '[' && t.front() != ';'));
}
bool ExactName(std::string_view name, bool section) {
    return Trim(name) == name && !(section && name.empty());
}
bool PlainValue(std::string_view v) { return v.find('\n') == std::string_view::npos; }

// The read buffer sizes the queries cycle through.
constexpr uint32_t kSizes[] = {1, 2, 5, 30, 256};

// Read section/key into a buffer of exactly `size` bytes (so that ASan sees
// any write past it) and check the bounds.
std::string Read(const std::string& file, const char* section, const char* key, const char* def,
                 uint32_t size) {
    std::vector<char> buf(size, '\x55');
    const uint32_t n = plat_profile_get_string(section, key, def, buf.data(), size, file.c_str());
    Check(n <= size - 1);
    Check(buf[n] == '\0');
    return std::string(buf.data(), n);
}

}  // namespace

extern "C" int lm_fuzz_profile(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find(std::string_view("\0\0", 2));
    const std::string_view content = input.substr(0, split);
    std::vector<std::string> parts;
    if (split != std::string_view::npos) {
        std::string_view rest = input.substr(split + 2);
        while (true) {
            const size_t nul = rest.find('\0');
            parts.emplace_back(rest.substr(0, nul));
            if (nul == std::string_view::npos) break;
            rest.remove_prefix(nul + 1);
        }
    }
    if (parts.size() < 3) parts = {"section", "key", "value"};

    static const std::string file = lmtest::join(lmtest::scratch_dir(), "fuzz_profile.ini");
    lmtest::write_file(file, content);

    for (size_t q = 0; q + 2 < parts.size(); q += 3) {
        const char* section = parts[q].c_str();
        const char* key = parts[q + 1].c_str();
        const std::string& value = parts[q + 2];
        const size_t group = q / 3;

        // Plain reads with the value as the default (or no default).
        Read(file, section, key, group % 7 == 3 ? nullptr : value.c_str(),
             kSizes[group % std::size(kSizes)]);
        plat_profile_get_int(section, key, 77, file.c_str());

        const bool erase = !value.empty() && value.front() == '\x7f';
        constexpr const char* kNone = "\x01(none)";
        // A delete compares the names as given (as the Win32 function does),
        // so only names without surrounding blanks name what a read finds.
        const bool found = erase && ExactName(parts[q], true) && ExactName(parts[q + 1], false) &&
                           Read(file, section, key, kNone, 1024) != kNone;
        const size_t before = erase ? lmtest::read_file(file).size() : 0;
        Check(plat_profile_write_string(section, key, erase ? nullptr : value.c_str(),
                                        file.c_str()) == 1);
        // A delete removes the entry a read finds.
        if (found) Check(lmtest::read_file(file).size() < before);
        if (erase || !PlainSection(section) || !PlainKey(key) || !PlainValue(value) ||
            value.size() > 1000) {
            continue;
        }
        const std::string back = Read(file, section, key, kNone, 1024);
        Check(back == StripQuotes(Trim(value)));
    }
    return 0;
}
