// Clock, timers and events: the virtual clock for everything with a time-out,
// the real clock only for a few milliseconds.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "lmplat/control.h"
#include "lmplat/platform.h"

namespace {

// Checks the platform layer's tick counter, one-shot timers and waitable events against each
// other. Tests built on this fixture run on a virtual clock: a wait or sleep moves the tick
// forward itself and runs timers as they fall due, so a minute's time-out costs no real time.
// Timers and the clock mode are shared by the whole process, so the fixture switches the mode on
// and off around each test and expects no pending timer at either end. The RealClock tests cover
// what needs real time: a timer proc on a thread of its own, and cancelling one that is running.
class VirtualClock : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(plat_ctl_pending_timers(), 0u);
        plat_ctl_clock_virtual(1);
    }
    void TearDown() override {
        EXPECT_EQ(plat_ctl_pending_timers(), 0u);
        plat_ctl_clock_virtual(0);
    }
};

// Fits the timer's void* callback: the event handle itself is the argument, so the event must stay
// open until the timer has run or been cancelled.
void set_event(void* e) { plat_event_set(static_cast<plat_event>(e)); }

TEST_F(VirtualClock, WaitWithoutTimerTimesOutAtOnce) {
    plat_event e = plat_event_create(1, 0);
    ASSERT_NE(e, nullptr);
    const uint32_t t0 = plat_tick_count();
    EXPECT_EQ(plat_event_wait(e, 60000), PLAT_WAIT_TIMEOUT);
    // Unsigned subtraction keeps the difference right even if the tick wraps past zero between the
    // two readings.
    EXPECT_EQ(plat_tick_count() - t0, 60000u);
    // Nothing can end an infinite wait: it fails instead of hanging.
    EXPECT_EQ(plat_event_wait(e, PLAT_INFINITE), PLAT_WAIT_FAILED);
    EXPECT_EQ(plat_tick_count() - t0, 60000u);
    EXPECT_EQ(plat_event_close(e), 1);
}

TEST_F(VirtualClock, TimerEndsWaitEarly) {
    plat_event e = plat_event_create(1, 0);
    ASSERT_NE(e, nullptr);
    int noise = 0;
    const uint32_t t0 = plat_tick_count();
    // A timer that does not set the event runs on the way, then the one that does.
    ASSERT_NE(plat_timer_start(
                  100, [](void* n) { ++*static_cast<int*>(n); }, &noise),
              0u);
    ASSERT_NE(plat_timer_start(250, set_event, e), 0u);
    EXPECT_EQ(plat_event_wait(e, 60000), PLAT_WAIT_SIGNALED);
    EXPECT_EQ(plat_tick_count() - t0, 250u);
    EXPECT_EQ(noise, 1);
    // A timer past the deadline stays pending; an infinite wait reaches it.
    plat_event_reset(e);
    // Started at tick 250, so due at 750. The 100 ms wait ends at 350 with the timer still
    // pending, and the infinite wait covers the remaining 400.
    ASSERT_NE(plat_timer_start(500, set_event, e), 0u);
    EXPECT_EQ(plat_event_wait(e, 100), PLAT_WAIT_TIMEOUT);
    EXPECT_EQ(plat_ctl_pending_timers(), 1u);
    EXPECT_EQ(plat_event_wait(e, PLAT_INFINITE), PLAT_WAIT_SIGNALED);
    EXPECT_EQ(plat_tick_count() - t0, 750u);
    plat_event_close(e);
}

TEST_F(VirtualClock, TimersRunInDueOrderAndCancel) {
    std::vector<int> order;
    struct Tag {
        std::vector<int>* order;
        int n;
    };
    Tag a{&order, 1}, b{&order, 2}, c{&order, 3}, d{&order, 4}, x{&order, 5};
    auto rec = [](void* p) {
        auto* t = static_cast<Tag*>(p);
        t->order->push_back(t->n);
    };
    const uint32_t t0 = plat_tick_count();
    plat_timer_start(30, rec, &a);
    plat_timer_start(10, rec, &b);
    plat_timer_start(20, rec, &c);
    plat_timer_start(10, rec, &d);  // same due time as b: start order
    const uint32_t cx = plat_timer_start(15, rec, &x);
    EXPECT_EQ(plat_ctl_pending_timers(), 5u);
    EXPECT_EQ(plat_timer_cancel(cx), 1);
    EXPECT_EQ(plat_timer_cancel(cx), 0);
    EXPECT_EQ(plat_timer_cancel(0xDEAD), 0);
    // Reaches tick 25: b and d at 10, then c at 20. The cancelled x would have put a 5 between 4
    // and 3; a, due at 30, stays pending.
    plat_ctl_clock_advance(25);
    EXPECT_EQ(order, (std::vector<int>{2, 4, 3}));
    EXPECT_EQ(plat_tick_count() - t0, 25u);
    plat_sleep(5);  // a sleep runs what falls due as well
    EXPECT_EQ(order, (std::vector<int>{2, 4, 3, 1}));
    EXPECT_EQ(plat_tick_count() - t0, 30u);
}

TEST_F(VirtualClock, AutoResetEventWakesOneWait) {
    plat_event e = plat_event_create(0, 1);
    ASSERT_NE(e, nullptr);
    // A time-out of 0 only polls. The successful wait uses up the auto-reset event's signal, so
    // the second poll times out; the manual-reset event below stays signaled until it is reset.
    EXPECT_EQ(plat_event_wait(e, 0), PLAT_WAIT_SIGNALED);
    EXPECT_EQ(plat_event_wait(e, 0), PLAT_WAIT_TIMEOUT);
    plat_event m = plat_event_create(1, 1);
    EXPECT_EQ(plat_event_wait(m, 0), PLAT_WAIT_SIGNALED);
    EXPECT_EQ(plat_event_wait(m, 0), PLAT_WAIT_SIGNALED);
    EXPECT_EQ(plat_event_reset(m), 1);
    EXPECT_EQ(plat_event_wait(m, 0), PLAT_WAIT_TIMEOUT);
    plat_event_close(e);
    plat_event_close(m);
}

TEST(Events, InjectedFailure) {
    // Makes just the next creation fail; the one after it succeeds, so no failure is left over for
    // later tests.
    plat_ctl_fail_events(1);
    EXPECT_EQ(plat_event_create(1, 0), nullptr);
    plat_event e = plat_event_create(1, 0);
    EXPECT_NE(e, nullptr);
    plat_event_close(e);
    EXPECT_EQ(plat_event_wait(nullptr, 0), PLAT_WAIT_FAILED);
    EXPECT_EQ(plat_event_set(nullptr), 0);
}

TEST_F(VirtualClock, SleepPastTickMovesOnlyToTheTicksChange) {
    const uint32_t t0 = plat_tick_count();
    plat_sleep_past_tick(t0);
    EXPECT_EQ(plat_tick_count() - t0, 1u);
    plat_sleep_past_tick(t0);  // already past: no time passes
    plat_sleep_past_tick(t0 - 7);
    EXPECT_EQ(plat_tick_count() - t0, 1u);
    int ran = 0;
    // Started at t0 + 1 and due at t0 + 2, the very tick the next call moves to.
    plat_timer_start(
        1, [](void* p) { ++*static_cast<int*>(p); }, &ran);
    plat_sleep_past_tick(t0 + 1);  // runs what falls due on the way
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(plat_tick_count() - t0, 2u);
}

TEST(RealClock, SleepPastTickReturnsOnceTheTickHasMoved) {
    ASSERT_EQ(plat_ctl_clock_is_virtual(), 0);
    for (int i = 0; i < 20; ++i) {
        const uint32_t t = plat_tick_count();
        plat_sleep_past_tick(t);
        EXPECT_NE(plat_tick_count(), t);
    }
}

TEST(RealClock, ShortTimerCompletesWait) {
    ASSERT_EQ(plat_ctl_clock_is_virtual(), 0);
    plat_event e = plat_event_create(1, 0);
    struct Ctx {
        plat_event e;
        std::thread::id thread;
    } ctx{e, {}};
    ASSERT_NE(plat_timer_start(
                  3,
                  [](void* p) {
                      auto* c = static_cast<Ctx*>(p);
                      // Stored before the event is set, so the test thread can read it once its
                      // wait returns.
                      c->thread = std::this_thread::get_id();
                      plat_event_set(c->e);
                  },
                  &ctx),
              0u);
    EXPECT_EQ(plat_event_wait(e, 10000), PLAT_WAIT_SIGNALED);
    EXPECT_NE(ctx.thread, std::this_thread::get_id());
    EXPECT_EQ(plat_ctl_pending_timers(), 0u);
    EXPECT_EQ(plat_event_reset(e), 1);
    EXPECT_EQ(plat_event_wait(e, 5), PLAT_WAIT_TIMEOUT);
    plat_event_close(e);
}

TEST(RealClock, CancelWaitsForRunningProc) {
    struct Ctx {
        plat_event started;
        std::atomic<bool> done{false};
    } ctx;
    ctx.started = plat_event_create(1, 0);
    const uint32_t id = plat_timer_start(
        1,
        [](void* p) {
            auto* c = static_cast<Ctx*>(p);
            plat_event_set(c->started);
            // Keeps the proc busy so that the cancel arrives while it runs. A cancel that returned
            // without waiting would find done still false, and the proc would go on using a ctx
            // that is about to leave the stack.
            plat_sleep(30);
            c->done = true;
        },
        &ctx);
    ASSERT_EQ(plat_event_wait(ctx.started, 10000), PLAT_WAIT_SIGNALED);
    EXPECT_EQ(plat_timer_cancel(id), 0);  // it already runs: wait, not removed
    EXPECT_TRUE(ctx.done);
    plat_event_close(ctx.started);
}

}  // namespace
