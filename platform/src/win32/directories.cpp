// The system's own version and directories on Windows.
#include <windows.h>

#include "internal.h"

namespace lmplat {

// Gives the system's directories and platform number, each function turning a failed Windows call
// into false or -1.
bool os_windows_directory(std::string& out) {
    char buf[MAX_PATH];
    const UINT n = GetWindowsDirectoryA(buf, sizeof buf);
    // A buffer that is too short yields the size needed, so n >= sizeof buf means no path was
    // stored.
    if (n == 0 || n >= sizeof buf) return false;
    out.assign(buf, n);
    return true;
}

bool os_system_directory(std::string& out) {
    char buf[MAX_PATH];
    const UINT n = GetSystemDirectoryA(buf, sizeof buf);
    if (n == 0 || n >= sizeof buf) return false;
    out.assign(buf, n);
    return true;
}

int32_t os_platform_id() {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExA(&info)) return -1;
    return static_cast<int32_t>(info.dwPlatformId);
}

}  // namespace lmplat
