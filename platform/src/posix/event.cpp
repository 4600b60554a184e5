// Events on POSIX: a mutex, a condition variable and the signalled flag.
// Handles are checked against the set of live events, so a stale or foreign
// handle fails instead of crashing.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <unordered_set>

#include "internal.h"

namespace lmplat {
namespace {

// `signaled` changes only under `lock`; `manual_reset` is fixed at creation, so os_event_set can
// read it after unlocking.
struct Event {
    std::mutex lock;
    std::condition_variable cv;
    bool manual_reset;
    bool signaled;
};

struct Registry {
    std::mutex lock;
    std::unordered_set<Event*> live;
};

// Allocated on first use and never freed, so no destructor takes it away from code that still uses
// events during process exit.
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

// Only the pointer value is compared, so a stale or foreign handle is never dereferenced here.
Event* lookup(plat_event h) {
    Registry& r = registry();
    std::lock_guard g(r.lock);
    auto* e = static_cast<Event*>(h);
    return r.live.count(e) ? e : nullptr;
}

}  // namespace

plat_event os_event_create(bool manual_reset, bool initially_signaled) {
    auto* e = new Event{{}, {}, manual_reset, initially_signaled};
    Registry& r = registry();
    std::lock_guard g(r.lock);
    r.live.insert(e);
    return e;
}

int os_event_set(plat_event h) {
    Event* e = lookup(h);
    if (!e) return 0;
    {
        std::lock_guard g(e->lock);
        e->signaled = true;
    }
    // A manual-reset event stays signaled and lets all waiters through; an auto-reset one is used
    // up by a single waiter, so waking one is enough.
    if (e->manual_reset) {
        e->cv.notify_all();
    } else {
        e->cv.notify_one();
    }
    return 1;
}

int os_event_reset(plat_event h) {
    Event* e = lookup(h);
    if (!e) return 0;
    std::lock_guard g(e->lock);
    e->signaled = false;
    return 1;
}

int os_event_close(plat_event h) {
    Registry& r = registry();
    auto* e = static_cast<Event*>(h);
    {
        std::lock_guard g(r.lock);
        // A second close of the same handle finds nothing to erase and returns 0 instead of
        // deleting twice.
        if (!r.live.erase(e)) return 0;
    }
    delete e;
    return 1;
}

Poll os_event_poll(plat_event h) {
    Event* e = lookup(h);
    if (!e) return Poll::failed;
    std::lock_guard g(e->lock);
    if (!e->signaled) return Poll::unsignaled;
    // Polling consumes an auto-reset signal: after one set, the first poll returns signaled, the
    // next unsignaled.
    if (!e->manual_reset) e->signaled = false;
    return Poll::signaled;
}

uint32_t os_event_wait_real(plat_event h, uint32_t timeout_ms) {
    Event* e = lookup(h);
    if (!e) return PLAT_WAIT_FAILED;
    std::unique_lock lk(e->lock);
    // Rechecked on each wakeup, so a spurious one, or a signal already taken by a poll, does not
    // end the wait.
    auto ready = [e] { return e->signaled; };
    if (timeout_ms == PLAT_INFINITE) {
        e->cv.wait(lk, ready);
    } else if (!e->cv.wait_for(lk, std::chrono::milliseconds(timeout_ms), ready)) {
        return PLAT_WAIT_TIMEOUT;
    }
    // The lock is held again here, so seeing the flag and clearing it are one step.
    if (!e->manual_reset) e->signaled = false;
    return PLAT_WAIT_SIGNALED;
}

}  // namespace lmplat
