// Windows and thread messages of the platform: natively its own window
// objects, on Windows real hidden windows; the same expectations on both.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "lmplat/control.h"
#include "lmplat/platform.h"

namespace {

struct Received {
    plat_window window;
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
};
// Window procedures are plain functions with no pointer to the test, so what they receive has to
// go into a global.
std::vector<Received> Log;

constexpr uint32_t kAppMessage = 0x8001;  // WM_APP + 1

// Real windows also get messages of the system's own, and recording those would make the log
// differ between platforms. The 77 for the application message lets a test see that the
// procedure's result travels back through the send.
intptr_t Recorder(plat_window w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (message != PLAT_WM_DESTROY && message != kAppMessage) return 0;  // system traffic
    Log.push_back({w, message, wparam, lparam});
    return message == kAppMessage ? 77 : 0;
}

// As a dialog procedure may do: destroy the window from its own WM_DESTROY.
intptr_t DestroysAgain(plat_window w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    // The message is logged before the nested destroy, so a second WM_DESTROY caused by that call
    // would show up as a count of 2.
    const intptr_t r = Recorder(w, message, wparam, lparam);
    if (message == PLAT_WM_DESTROY) plat_destroy_window(w);
    return r;
}

// Counting by window and message keeps the tests independent of the order in which parent and
// child are told.
int Count(plat_window w, uint32_t message) {
    int n = 0;
    for (const auto& r : Log) n += r.window == w && r.message == message;
    return n;
}

class Windows : public ::testing::Test {
protected:
    // The log outlives each test, and the tests check its size and counts from zero.
    void SetUp() override { Log.clear(); }
};

TEST_F(Windows, ParentsEnablingAndMessagesToTheProcedure) {
    plat_window parent = plat_ctl_window_create(nullptr);
    ASSERT_NE(parent, nullptr);
    plat_window child = plat_ctl_window_create(parent);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(plat_get_parent(child), parent);
    EXPECT_EQ(plat_get_parent(parent), nullptr);

    EXPECT_EQ(plat_ctl_window_enabled(parent), 1);
    // The result is the earlier state, with 1 for "was disabled", as in Win32's EnableWindow. It
    // does not tell success from failure.
    EXPECT_EQ(plat_enable_window(parent, 0), 0);  // was enabled
    EXPECT_EQ(plat_ctl_window_enabled(parent), 0);
    EXPECT_EQ(plat_enable_window(parent, 1), 1);  // was disabled
    EXPECT_EQ(plat_ctl_window_enabled(parent), 1);

    ASSERT_EQ(plat_ctl_window_set_proc(child, Recorder), 1);
    // The negative lparam checks that the sign survives the trip, and 77 can only come from
    // Recorder.
    EXPECT_EQ(plat_send_message(child, kAppMessage, 5, -6), 77);
    ASSERT_EQ(Log.size(), 1u);
    EXPECT_EQ(Log[0].window, child);
    EXPECT_EQ(Log[0].wparam, 5u);
    EXPECT_EQ(Log[0].lparam, -6);
    // The child is not destroyed on its own here; it goes with its parent.
    EXPECT_EQ(plat_destroy_window(parent), 1);
}

TEST_F(Windows, DestroySendsDestroyOnceAndTakesOwnedWindowsAndTimers) {
    plat_window parent = plat_ctl_window_create(nullptr);
    plat_window child = plat_ctl_window_create(parent);
    ASSERT_TRUE(parent && child);
    // The parent's procedure calls destroy again while the outer destroy is still running, so the
    // teardown must cope with being entered twice for one window.
    plat_ctl_window_set_proc(parent, DestroysAgain);
    plat_ctl_window_set_proc(child, Recorder);
    ASSERT_EQ(plat_ctl_set_timer(parent, 1004, 60000), 1);
    ASSERT_EQ(plat_ctl_set_timer(child, 7, 60000), 1);
    EXPECT_EQ(plat_ctl_timer_active(parent, 1004), 1);

    // This single call must end both windows and both timers, although the child is never named.
    EXPECT_EQ(plat_destroy_window(parent), 1);
    EXPECT_EQ(Count(parent, PLAT_WM_DESTROY), 1);
    EXPECT_EQ(Count(child, PLAT_WM_DESTROY), 1);
    EXPECT_EQ(plat_ctl_window_exists(parent), 0);
    EXPECT_EQ(plat_ctl_window_exists(child), 0);
    EXPECT_EQ(plat_ctl_timer_active(parent, 1004), 0);
    EXPECT_EQ(plat_ctl_timer_active(child, 7), 0);

    // A destroyed window answers nothing.
    EXPECT_EQ(plat_destroy_window(parent), 0);
    EXPECT_EQ(plat_send_message(child, kAppMessage, 0, 0), 0);
    EXPECT_EQ(plat_kill_timer(parent, 1004), 0);
    EXPECT_EQ(plat_enable_window(parent, 1), 0);
    // A dead parent makes the creation fail; it must not quietly give a window without a parent.
    EXPECT_EQ(plat_ctl_window_create(parent), nullptr);
    // The log shows that the send above did not reach the child's procedure, which its result of 0
    // alone would leave open.
    EXPECT_EQ(Count(child, kAppMessage), 0);
}

TEST_F(Windows, KillTimer) {
    plat_window w = plat_ctl_window_create(nullptr);
    ASSERT_NE(w, nullptr);
    // Killing reports 1 only for a timer that is running, so an id that was never set and one
    // already killed both give 0. Timers are told apart by id within a window, and killing 1004
    // leaves 1005 active.
    EXPECT_EQ(plat_kill_timer(w, 1004), 0);  // never set
    ASSERT_EQ(plat_ctl_set_timer(w, 1004, 60000), 1);
    ASSERT_EQ(plat_ctl_set_timer(w, 1005, 60000), 1);
    EXPECT_EQ(plat_kill_timer(w, 1004), 1);
    EXPECT_EQ(plat_ctl_timer_active(w, 1004), 0);
    EXPECT_EQ(plat_ctl_timer_active(w, 1005), 1);
    EXPECT_EQ(plat_kill_timer(w, 1004), 0);
    plat_destroy_window(w);
}

TEST(ThreadMessages, PostedInOrderAndPeekedOnce) {
    const uint32_t self = plat_current_thread_id();
    ASSERT_NE(self, 0u);
    // Messages left in this thread's queue by earlier tests would be peeked first, so the queue is
    // emptied. Null pointers are accepted when the contents do not matter.
    while (plat_ctl_peek_thread_message(nullptr, nullptr, nullptr)) {
    }
    ASSERT_EQ(plat_post_thread_message(self, 0x4D42, 0, 1234), 1);
    std::thread other([self] { EXPECT_EQ(plat_post_thread_message(self, 0x4D43, 9, -1), 1); });
    // Joining before the first peek makes sure that the second message is queued, and queued after
    // the first.
    other.join();
    uint32_t message = 0;
    // The start values differ from those expected of the first message, 1 against 0 and 0 against
    // 1234, so an output that is not written is noticed.
    uintptr_t wparam = 1;
    intptr_t lparam = 0;
    ASSERT_EQ(plat_ctl_peek_thread_message(&message, &wparam, &lparam), 1);
    EXPECT_EQ(message, 0x4D42u);
    EXPECT_EQ(wparam, 0u);
    EXPECT_EQ(lparam, 1234);
    ASSERT_EQ(plat_ctl_peek_thread_message(&message, &wparam, &lparam), 1);
    EXPECT_EQ(message, 0x4D43u);
    EXPECT_EQ(wparam, 9u);
    EXPECT_EQ(lparam, -1);
    // Each peek removes its message, so the queue is empty after two.
    EXPECT_EQ(plat_ctl_peek_thread_message(&message, &wparam, &lparam), 0);
    // The other thread's id differs and its queue ended with it.
    uint32_t gone = 0;
    // The join makes the id readable here and guarantees that the thread has ended before the post
    // that must fail.
    std::thread([&gone] { gone = plat_current_thread_id(); }).join();
    EXPECT_NE(gone, self);
    EXPECT_EQ(plat_post_thread_message(gone, 0x4D42, 0, 0), 0);
}

}  // namespace
