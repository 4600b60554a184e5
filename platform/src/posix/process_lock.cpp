// Locks between processes, natively: an flock() on the named file, through
// the same lock files the profile writers use (profile_file.h).
#include <algorithm>
#include <new>
#include <string>

#include "lmplat/platform.h"
#include "profile_file.h"

struct plat_lock_tag {
    int fd;
};

extern "C" {

plat_lock plat_lock_acquire(const char* name) {
    if (!name || !*name) return nullptr;
    std::string path(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    const int fd = lmplat::lock_file(path);
    if (fd < 0) return nullptr;
    plat_lock lock = new (std::nothrow) plat_lock_tag{fd};
    if (!lock) lmplat::unlock_file(fd);
    return lock;
}

void plat_lock_release(plat_lock lock) {
    if (!lock) return;
    lmplat::unlock_file(lock->fd);
    delete lock;
}

}  // extern "C"
