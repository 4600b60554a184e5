// Settings (environment, read once) and the test controls that override them,
// plus the failure injection and allocation counting of control.h (the
// controls are exported by the test build of the platform only).
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "internal.h"
#include "lmplat/control.h"

namespace lmplat {
namespace {

struct Settings {
    std::mutex lock;
    bool environment_read = false;
    std::optional<std::string> env_windows_directory;
    int32_t env_platform_id = 0;
    bool env_virtual_clock = false;
    std::optional<std::string> override_windows_directory;
    int32_t override_platform_id = 0;
    // Allocation failure injection: `alloc_after` successes, then
    // `alloc_fail` failures.
    uint32_t alloc_after = 0;
    uint32_t alloc_fail = 0;
    uint32_t event_fail = 0;
};

Settings& settings() {
    static Settings* s = new Settings;  // never destroyed: usable until exit
    return *s;
}

std::atomic<uint32_t> live_allocations{0};

// Accepts only a decimal number that runs to the end of the text: "2" gives 2, while "2x" gives 0,
// the same as unset.
int32_t parse_platform_id(const char* text) {
    if (!text || !*text) return 0;
    char* end = nullptr;
    // strtol reports overflow through errno but never clears it, so a stale value would reject
    // good input.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return 0;
    return static_cast<int32_t>(v);
}

void read_environment(Settings& s) {
    if (s.environment_read) return;
    s.environment_read = true;
    if (const char* dir = std::getenv("LUMEDRA_WINDIR"); dir && *dir) {
        s.env_windows_directory = dir;
    }
    s.env_platform_id = parse_platform_id(std::getenv("LUMEDRA_PLATFORM_ID"));
    const char* clock = std::getenv("LUMEDRA_CLOCK");
    s.env_virtual_clock = clock && std::string(clock) == "virtual";
}

}  // namespace

std::optional<std::string> windows_directory_setting() {
    Settings& s = settings();
    std::lock_guard g(s.lock);
    read_environment(s);
    if (s.override_windows_directory) return s.override_windows_directory;
    return s.env_windows_directory;
}

int32_t platform_id_setting() {
    Settings& s = settings();
    std::lock_guard g(s.lock);
    read_environment(s);
    // Zero stands for no override, so an override cannot force the value 0.
    return s.override_platform_id != 0 ? s.override_platform_id : s.env_platform_id;
}

bool virtual_clock_setting() {
    Settings& s = settings();
    std::lock_guard g(s.lock);
    read_environment(s);
    return s.env_virtual_clock;
}

// Armed with after 2 and count 1, two calls return false, the third returns true and later ones
// false again.
bool take_allocation_failure() {
    Settings& s = settings();
    std::lock_guard g(s.lock);
    if (s.alloc_fail == 0) return false;
    if (s.alloc_after > 0) {
        --s.alloc_after;
        return false;
    }
    --s.alloc_fail;
    return true;
}

bool take_event_failure() {
    Settings& s = settings();
    std::lock_guard g(s.lock);
    if (s.event_fail == 0) return false;
    --s.event_fail;
    return true;
}

void count_allocation(int delta) {
    // Only the sign of delta matters: 8 adds one allocation, not eight.
    if (delta > 0) {
        live_allocations.fetch_add(1);
    } else {
        live_allocations.fetch_sub(1);
    }
}

}  // namespace lmplat

using namespace lmplat;

// The test controls: the test build of the platform only.
#if defined(LMPLAT_TEST_CONTROLS)
extern "C" {

void plat_ctl_set_windows_directory(const char* dir) {
    Settings& s = settings();
    std::lock_guard g(s.lock);
    if (dir) {
        s.override_windows_directory = dir;
    } else {
        // Null removes the override, so the environment's value shows through again.
        s.override_windows_directory.reset();
    }
}

void plat_ctl_set_platform_id(int32_t id) {
    Settings& s = settings();
    std::lock_guard g(s.lock);
    s.override_platform_id = id;
}

void plat_ctl_fail_allocations(uint32_t after, uint32_t count) {
    Settings& s = settings();
    std::lock_guard g(s.lock);
    // Each call replaces both counters, and a count of 0 disarms the injection entirely.
    s.alloc_after = count == 0 ? 0 : after;
    s.alloc_fail = count;
}

uint32_t plat_ctl_live_allocations(void) { return live_allocations.load(); }

void plat_ctl_fail_events(uint32_t count) {
    Settings& s = settings();
    std::lock_guard g(s.lock);
    s.event_fail = count;
}

}  // extern "C"
#endif
