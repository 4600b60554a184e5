// Profile files: argument checks shared by both implementations. A missing
// section, key or file name reads as "not found" (the default) and makes a
// write fail, so neither build enumerates, deletes sections or falls back to
// win.ini.
#include <cstring>

#include "internal.h"

using namespace lmplat;

namespace {

uint32_t copy_default(const char* def, char* buf, uint32_t size) {
    if (!buf || size == 0) return 0;
    const char* src = def ? def : "";
    size_t n = std::strlen(src);
    if (n > size - 1) n = size - 1;
    std::memcpy(buf, src, n);
    buf[n] = '\0';
    return static_cast<uint32_t>(n);
}

}  // namespace

extern "C" {

uint32_t plat_profile_get_int(const char* section, const char* key, int32_t def, const char* file) {
    if (!section || !key || !file || !*file) return static_cast<uint32_t>(def);
    return os_profile_get_int(section, key, def, file);
}

uint32_t plat_profile_get_string(const char* section, const char* key, const char* def, char* buf,
                                 uint32_t size, const char* file) {
    if (!buf || size == 0) return 0;
    if (!section || !key || !file || !*file) return copy_default(def, buf, size);
    return os_profile_get_string(section, key, def ? def : "", buf, size, file);
}

int plat_profile_write_string(const char* section, const char* key, const char* value,
                              const char* file) {
    if (!section || !key || !file || !*file) return 0;
    return os_profile_write_string(section, key, value, file);
}

}  // extern "C"
