// The real tick count on POSIX: the monotonic clock in milliseconds.
#include <time.h>

#include "internal.h"

namespace lmplat {

uint32_t os_real_tick() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

void os_keep_loaded() {}

}  // namespace lmplat
