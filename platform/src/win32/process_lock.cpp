// Locks between processes on Windows: a named mutex. Its name is made from
// the path (case folded, as Windows compares file names), hashed so that any
// path fits the name's limit and holds no backslash; two paths of one hash
// only share a lock, which costs a wait, never a wrong result.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <new>

#include "lmplat/platform.h"

struct plat_lock_tag {
    HANDLE mutex;
};

namespace {

uint64_t NameHash(const char* name) {
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (const char* c = name; *c; ++c) {
        char ch = *c == '/' ? '\\' : *c;
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        h = (h ^ static_cast<uint8_t>(ch)) * 1099511628211ull;
    }
    return h;
}

// Global\ reaches every session (a service and the desktop alike); a
// process without the right to create global objects falls back to its
// session's own.
HANDLE OpenMutex(uint64_t hash) {
    for (const char* space : {"Global\\", "Local\\"}) {
        char text[64];
        std::snprintf(text, sizeof text, "%slumedra-lock-%016llx", space,
                      static_cast<unsigned long long>(hash));
        if (HANDLE mutex = CreateMutexA(nullptr, FALSE, text)) return mutex;
    }
    return nullptr;
}

}  // namespace

extern "C" {

plat_lock plat_lock_acquire(const char* name) {
    if (!name || !*name) return nullptr;
    HANDLE mutex = OpenMutex(NameHash(name));
    if (!mutex) return nullptr;
    // An abandoned mutex (its holder ended without releasing it) is ours now.
    const DWORD waited = WaitForSingleObject(mutex, INFINITE);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(mutex);
        return nullptr;
    }
    plat_lock lock = new (std::nothrow) plat_lock_tag{mutex};
    if (!lock) {
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
    return lock;
}

void plat_lock_release(plat_lock lock) {
    if (!lock) return;
    ReleaseMutex(lock->mutex);
    CloseHandle(lock->mutex);
    delete lock;
}

}  // extern "C"
