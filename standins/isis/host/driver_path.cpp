// The checks of a driver list entry: first on its text, then on the file
// system, where links may lead elsewhere than the text says.
#include "driver_path.h"

#include <cstdlib>
#include <string_view>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace isis {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The value names a file below the directory by its text alone: a single
// leading backslash, no colon, and no ".." that climbs above the top.
bool StaysBelowByText(std::string_view value) {
    if (value.size() < 2 || value[0] != '\\' || IsSeparator(value[1])) return false;
    int depth = 0;
    size_t pos = 0;
    while (pos < value.size()) {
        size_t end = pos;
        while (end < value.size() && !IsSeparator(value[end])) ++end;
        const std::string_view segment = value.substr(pos, end - pos);
        if (segment.find(':') != std::string_view::npos) return false;
        if (segment == "..") {
            if (--depth < 0) return false;
        } else if (!segment.empty() && segment != ".") {
            ++depth;
        }
        pos = end + 1;
    }
    return depth > 0;
}

#if defined(_WIN32)

// The final path of an existing file or folder (links and junctions
// followed), or "" when it cannot be opened.
std::string Resolved(const std::string& path) {
    const HANDLE h =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    char buffer[4 * MAX_PATH];
    const DWORD n = GetFinalPathNameByHandleA(h, buffer, sizeof buffer, FILE_NAME_NORMALIZED);
    CloseHandle(h);
    if (n == 0 || n >= sizeof buffer) return {};
    std::string out(buffer, n);
    // "\\?\C:\..." is the same file as "C:\...", which messages show better.
    if (out.size() > 6 && out.compare(0, 4, "\\\\?\\") == 0 && out[5] == ':') out.erase(0, 4);
    return out;
}

bool SameChar(char a, char b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(a) == lower(b) || (IsSeparator(a) && IsSeparator(b));
}

#else

std::string Resolved(const std::string& path) {
    std::string native = path;
    for (char& c : native) {
        if (c == '\\') c = '/';
    }
    char* resolved = realpath(native.c_str(), nullptr);
    if (!resolved) return {};
    std::string out(resolved);
    std::free(resolved);
    return out;
}

bool SameChar(char a, char b) { return a == b; }

#endif

// `inner` lies below `dir` (both resolved): dir's text, then a separator.
bool Inside(const std::string& dir, const std::string& inner) {
    std::string_view top = dir;
    while (!top.empty() && IsSeparator(top.back())) top.remove_suffix(1);
    if (inner.size() <= top.size() + 1 || !IsSeparator(inner[top.size()])) return false;
    for (size_t i = 0; i < top.size(); ++i) {
        if (!SameChar(top[i], inner[i])) return false;
    }
    return true;
}

}  // namespace

DriverPath ResolveDriverPath(const std::string& windows_dir, const std::string& name,
                             const std::string& value) {
    DriverPath out;
    const std::string entry = "PIXDRV.INI: driver " + name + ": " + value;
    if (!StaysBelowByText(value)) {
        out.error = entry + " leaves the Windows directory";
        return out;
    }
    const std::string path = windows_dir + value;
    const std::string dir = Resolved(windows_dir);
    const std::string module = Resolved(path);
    if (dir.empty() || module.empty()) {
        out.error = entry + ": cannot load the driver module " + path + " (not found)";
        return out;
    }
    if (!Inside(dir, module)) {
        out.error = entry + " leaves the Windows directory (it leads to " + module + ")";
        return out;
    }
    out.path = module;
    return out;
}

}  // namespace isis
