// Profile files on Windows: the system's own functions.
#include <windows.h>

#include "internal.h"

namespace lmplat {

// Passes profile reads and writes directly to Windows.
uint32_t os_profile_get_int(const char* section, const char* key, int32_t def, const char* file) {
    // The result is unsigned: a def of -1 comes back as 4294967295.
    return GetPrivateProfileIntA(section, key, def, file);
}

uint32_t os_profile_get_string(const char* section, const char* key, const char* def, char* buf,
                               uint32_t size, const char* file) {
    return GetPrivateProfileStringA(section, key, def, buf, size, file);
}

int os_profile_write_string(const char* section, const char* key, const char* value,
                            const char* file) {
    // A null value deletes the key, and a null key deletes the whole section.
    return WritePrivateProfileStringA(section, key, value, file) ? 1 : 0;
}

}  // namespace lmplat
