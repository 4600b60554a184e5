// Version query, Windows and system directory: settings first, then the
// system's own answer.
#include <cstring>

#include "internal.h"

namespace lmplat {
namespace {

// The platform identifier in effect (-1 or another negative value: the query
// fails) and whether it comes from a setting.
int32_t effective_platform_id(bool* from_setting) {
    const int32_t id = platform_id_setting();
    if (from_setting) *from_setting = id != 0;
    return id != 0 ? id : os_platform_id();
}

bool effective_windows_directory(std::string& out, bool* from_setting) {
    if (auto dir = windows_directory_setting()) {
        if (from_setting) *from_setting = true;
        out = *dir;
        return true;
    }
    if (from_setting) *from_setting = false;
    return os_windows_directory(out);
}

// GetWindowsDirectoryA's size contract.
uint32_t copy_out(const std::string& path, char* buf, uint32_t size) {
    const auto needed = static_cast<uint32_t>(path.size() + 1);
    if (needed > size) return needed;
    if (!buf) return 0;
    std::memcpy(buf, path.c_str(), needed);
    return needed - 1;
}

}  // namespace
}  // namespace lmplat

using namespace lmplat;

extern "C" {

int plat_get_version(uint32_t* platform_id) {
    const int32_t id = effective_platform_id(nullptr);
    if (id < 0) return 0;
    if (platform_id) *platform_id = static_cast<uint32_t>(id);
    return 1;
}

uint32_t plat_windows_directory(char* buf, uint32_t size) {
    std::string dir;
    if (!effective_windows_directory(dir, nullptr)) return 0;
    return copy_out(dir, buf, size);
}

uint32_t plat_system_directory(char* buf, uint32_t size) {
    bool dir_set = false;
    bool id_set = false;
    std::string dir;
    if (!effective_windows_directory(dir, &dir_set)) return 0;
    const int32_t id = effective_platform_id(&id_set);
    if (dir_set || id_set) {
        dir += id == static_cast<int32_t>(PLAT_ID_WIN32_NT) ? "\\system32" : "\\system";
    } else if (!os_system_directory(dir)) {
        return 0;
    }
    return copy_out(dir, buf, size);
}

}  // extern "C"
