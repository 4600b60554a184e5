#include "core/paths.h"

#include <cstring>

#include "lmplat/platform.h"

namespace lmaspi {

bool BuildPath(DirectoryQuery query, const char* name, std::span<char> out) {
    if (out.empty()) return false;
    out[0] = '\0';
    if (!query || !name || out.size() < kDirectoryChars) return false;
    // The query copies only when the directory and its terminator fit; otherwise
    // it returns the size it would need, which is at least kDirectoryChars + 1.
    const uint32_t length = query(out.data(), kDirectoryChars);
    if (length == 0 || length >= kDirectoryChars) {
        out[0] = '\0';
        return false;
    }
    const size_t nameLength = std::strlen(name);
    if (length + nameLength + 1 > out.size()) {
        out[0] = '\0';
        return false;
    }
    std::memcpy(out.data() + length, name, nameLength + 1);
    return true;
}

bool SystemDirectoryPath(const char* name, std::span<char, kPathChars> out) {
    return BuildPath(plat_system_directory, name, out);
}

bool WindowsDirectoryPath(const char* name, std::span<char, kPathChars> out) {
    return BuildPath(plat_windows_directory, name, out);
}

}  // namespace lmaspi
