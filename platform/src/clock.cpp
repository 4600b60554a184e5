// The clock: real or virtual time, the timer queue and, on the real clock, the
// timer thread. Timer procedures always run outside the lock.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "internal.h"
#include "lmplat/control.h"

namespace lmplat {
namespace {

struct Timer {
    uint32_t id;
    uint64_t seq;  // start order: breaks ties between equal due times
    uint64_t due;  // ms, in the time base of the clock that was active
    plat_timer_proc proc;
    void* context;
};

struct Running {
    uint32_t id;
    std::thread::id thread;
};

struct Clock {
    std::mutex lock;
    std::condition_variable changed;  // queue, running set, mode or stop changed
    std::vector<Timer> queue;
    std::vector<Running> running;
    bool is_virtual = false;
    uint64_t virtual_now = 0;
    uint32_t last_id = 0;
    uint64_t last_seq = 0;
    bool worker_started = false;
    bool stop = false;
    std::thread worker;
};

Clock& clock_state() {
    // Never destroyed: the timer thread may outlive statics. A process whose
    // LUMEDRA_CLOCK setting is "virtual" runs on the virtual clock from the
    // start, starting at the real tick count of its first use.
    static Clock* c = [] {
        Clock* made = new Clock;
        if (virtual_clock_setting()) {
            made->is_virtual = true;
            made->virtual_now = os_real_tick();
        }
        return made;
    }();
    return *c;
}

uint64_t steady_ms() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint64_t now_locked(const Clock& c) { return c.is_virtual ? c.virtual_now : steady_ms(); }

std::vector<Timer>::iterator earliest(std::vector<Timer>& q) {
    return std::min_element(q.begin(), q.end(), [](const Timer& a, const Timer& b) {
        return a.due != b.due ? a.due < b.due : a.seq < b.seq;
    });
}

// Take the timer out of the queue and run it on this thread; the lock is
// released while the procedure runs.
void run_timer(Clock& c, std::unique_lock<std::mutex>& lk, std::vector<Timer>::iterator it) {
    const Timer t = *it;
    c.queue.erase(it);
    c.running.push_back({t.id, std::this_thread::get_id()});
    lk.unlock();
    t.proc(t.context);
    lk.lock();
    auto r = std::find_if(c.running.begin(), c.running.end(),
                          [&](const Running& x) { return x.id == t.id; });
    if (r != c.running.end()) c.running.erase(r);
    c.changed.notify_all();
}

void worker_loop() {
    Clock& c = clock_state();
    std::unique_lock lk(c.lock);
    while (!c.stop) {
        if (c.is_virtual || c.queue.empty()) {
            c.changed.wait(lk);
            continue;
        }
        auto it = earliest(c.queue);
        const uint64_t now = steady_ms();
        if (it->due > now) {
            c.changed.wait_for(lk, std::chrono::milliseconds(it->due - now));
            continue;
        }
        run_timer(c, lk, it);
    }
}

// Advance the virtual clock to `target`, running every timer due by then.
void advance_to(Clock& c, std::unique_lock<std::mutex>& lk, uint64_t target) {
    for (;;) {
        auto it = earliest(c.queue);
        if (it == c.queue.end() || it->due > target) break;
        c.virtual_now = std::max(c.virtual_now, it->due);
        run_timer(c, lk, it);
    }
    c.virtual_now = std::max(c.virtual_now, target);
}

#if !defined(_WIN32)
// At unload (process exit or dlclose) stop and join the timer thread before
// the code it runs goes away. On Windows the thread keeps the library loaded
// instead, and the system ends it at process exit.
struct WorkerShutdown {
    ~WorkerShutdown() {
        Clock& c = clock_state();
        {
            std::lock_guard g(c.lock);
            c.stop = true;
        }
        c.changed.notify_all();
        if (c.worker.joinable()) {
            if (c.worker.get_id() == std::this_thread::get_id()) {
                c.worker.detach();
            } else {
                c.worker.join();
            }
        }
    }
} worker_shutdown;
#endif

}  // namespace

bool clock_is_virtual() {
    Clock& c = clock_state();
    std::lock_guard g(c.lock);
    return c.is_virtual;
}

void clock_advance(uint32_t ms) {
    Clock& c = clock_state();
    std::unique_lock lk(c.lock);
    if (!c.is_virtual) return;
    advance_to(c, lk, c.virtual_now + ms);
}

uint32_t clock_virtual_wait(const std::function<Poll()>& poll, uint32_t timeout_ms) {
    Clock& c = clock_state();
    const bool infinite = timeout_ms == PLAT_INFINITE;
    std::unique_lock lk(c.lock);
    const uint64_t deadline = c.virtual_now + timeout_ms;
    for (;;) {
        lk.unlock();
        const Poll p = poll();
        lk.lock();
        if (p == Poll::signaled) return PLAT_WAIT_SIGNALED;
        if (p == Poll::failed) return PLAT_WAIT_FAILED;
        auto it = earliest(c.queue);
        if (it != c.queue.end() && (infinite || it->due <= deadline)) {
            c.virtual_now = std::max(c.virtual_now, it->due);
            run_timer(c, lk, it);
            continue;
        }
        // Nothing can ever signal an infinite wait on the virtual clock.
        if (infinite) return PLAT_WAIT_FAILED;
        c.virtual_now = std::max(c.virtual_now, deadline);
        return PLAT_WAIT_TIMEOUT;
    }
}

}  // namespace lmplat

using namespace lmplat;

extern "C" {

uint32_t plat_tick_count(void) {
    Clock& c = clock_state();
    {
        std::lock_guard g(c.lock);
        if (c.is_virtual) return static_cast<uint32_t>(c.virtual_now);
    }
    return os_real_tick();
}

void plat_sleep(uint32_t ms) {
    Clock& c = clock_state();
    std::unique_lock lk(c.lock);
    if (c.is_virtual) {
        advance_to(c, lk, c.virtual_now + ms);
        return;
    }
    lk.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void plat_sleep_past_tick(uint32_t tick) {
    Clock& c = clock_state();
    {
        std::unique_lock lk(c.lock);
        if (c.is_virtual) {
            if (static_cast<uint32_t>(c.virtual_now) == tick) advance_to(c, lk, c.virtual_now + 1);
            return;
        }
    }
    while (os_real_tick() == tick) os_sleep_to_next_tick(tick);
}

uint32_t plat_timer_start(uint32_t delay_ms, plat_timer_proc proc, void* context) {
    if (!proc) return 0;
    Clock& c = clock_state();
    std::unique_lock lk(c.lock);
    if (!c.is_virtual && !c.worker_started) {
        os_keep_loaded();
        try {
            c.worker = std::thread(worker_loop);
        } catch (...) {
            return 0;
        }
#if defined(_WIN32)
        c.worker.detach();
#endif
        c.worker_started = true;
    }
    if (++c.last_id == 0) ++c.last_id;
    const uint32_t id = c.last_id;
    c.queue.push_back({id, ++c.last_seq, now_locked(c) + delay_ms, proc, context});
    lk.unlock();
    c.changed.notify_all();
    return id;
}

int plat_timer_cancel(uint32_t id) {
    if (id == 0) return 0;
    Clock& c = clock_state();
    std::unique_lock lk(c.lock);
    auto q =
        std::find_if(c.queue.begin(), c.queue.end(), [&](const Timer& t) { return t.id == id; });
    if (q != c.queue.end()) {
        c.queue.erase(q);
        lk.unlock();
        c.changed.notify_all();
        return 1;
    }
    // Running on another thread: wait until the procedure has returned.
    for (;;) {
        auto r = std::find_if(c.running.begin(), c.running.end(),
                              [&](const Running& x) { return x.id == id; });
        if (r == c.running.end() || r->thread == std::this_thread::get_id()) return 0;
        c.changed.wait(lk);
    }
}

// ---- test controls (the test build of the platform only) ---------------------
#if defined(LMPLAT_TEST_CONTROLS)

void plat_ctl_clock_virtual(int on) {
    Clock& c = clock_state();
    const uint32_t start = os_real_tick();
    {
        std::lock_guard g(c.lock);
        const bool want = on != 0;
        if (want && !c.is_virtual) c.virtual_now = start;
        c.is_virtual = want;
    }
    c.changed.notify_all();
}

int plat_ctl_clock_is_virtual(void) { return clock_is_virtual() ? 1 : 0; }

void plat_ctl_clock_advance(uint32_t ms) { clock_advance(ms); }

uint32_t plat_ctl_pending_timers(void) {
    Clock& c = clock_state();
    std::lock_guard g(c.lock);
    return static_cast<uint32_t>(c.queue.size());
}
#endif

}  // extern "C"
