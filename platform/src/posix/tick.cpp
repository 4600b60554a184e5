// The real tick count on POSIX: the monotonic clock in milliseconds.
#include <errno.h>
#include <time.h>

#include "internal.h"

namespace lmplat {

uint32_t os_real_tick() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

void os_sleep_to_next_tick(uint32_t tick) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t now_ns =
        static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
    // The tick is the monotonic clock in whole milliseconds, so it moves on
    // at the next multiple of a millisecond.
    uint64_t due_ns = (now_ns / 1000000u + 1u) * 1000000u;
    if (static_cast<uint32_t>(now_ns / 1000000u) != tick) due_ns = now_ns;
    const timespec due{static_cast<time_t>(due_ns / 1000000000u),
                       static_cast<long>(due_ns % 1000000000u)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
    }
}

void os_keep_loaded() {}

}  // namespace lmplat
