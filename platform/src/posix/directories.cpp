// POSIX defaults: the Windows directory is the parent of the folder that holds
// this library (<windows>/system32/liblmplat.so); the platform is NT.
#include <dlfcn.h>

#include <filesystem>

#include "internal.h"

namespace lmplat {

bool os_windows_directory(std::string& out) {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<const void*>(&os_windows_directory), &info) || !info.dli_fname) {
        return false;
    }
    std::error_code ec;
    auto lib = std::filesystem::absolute(info.dli_fname, ec);
    if (ec) return false;
    out = lib.lexically_normal().parent_path().parent_path().string();
    return !out.empty();
}

bool os_system_directory(std::string& out) {
    if (!os_windows_directory(out)) return false;
    out += "\\system32";
    return true;
}

int32_t os_platform_id() { return static_cast<int32_t>(PLAT_ID_WIN32_NT); }

}  // namespace lmplat
