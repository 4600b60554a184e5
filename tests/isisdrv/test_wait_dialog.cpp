// White-box: the wait dialog's procedure (lumedra_dialogs.cpp linked in) on
// the platform's windows, natively and as real hidden windows on Windows.
#include <gtest/gtest.h>

#include <vector>

#include "lmplat/control.h"
#include "lmplat/platform.h"
#include "lumedra.h"

namespace {

constexpr uintptr_t kTimer = 1004;

// What the procedure found each time WM_DESTROY reached it.
struct AtDestroy {
    bool timer;
    bool parentEnabled;
};
std::vector<AtDestroy> Seen;
plat_window Parent = nullptr;

intptr_t Watch(plat_window dlg, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (message == PLAT_WM_DESTROY) {
        Seen.push_back(
            {plat_ctl_timer_active(dlg, kTimer) == 1, plat_ctl_window_enabled(Parent) == 1});
    }
    return TestScannerDlg(dlg, message, wparam, lparam);
}

class WaitDialog : public ::testing::Test {
protected:
    void SetUp() override {
        Seen.clear();
        Parent = plat_ctl_window_create(nullptr);
        ASSERT_NE(Parent, nullptr);
        plat_enable_window(Parent, 0);  // a modal dialog disables its owner
        dlg_ = plat_ctl_window_create(Parent);
        ASSERT_NE(dlg_, nullptr);
        ASSERT_EQ(plat_ctl_window_set_proc(dlg_, Watch), 1);
        ASSERT_EQ(plat_ctl_set_timer(dlg_, kTimer, 60000), 1);
        ASSERT_EQ(plat_ctl_set_timer(dlg_, 7, 60000), 1);
    }
    void TearDown() override {
        plat_destroy_window(dlg_);
        plat_destroy_window(Parent);
    }
    // The state a closed dialog leaves: parent enabled, dialog gone, and the
    // timer stopped before the dialog was destroyed.
    void ExpectClosed() {
        EXPECT_EQ(plat_ctl_window_exists(dlg_), 0);
        EXPECT_EQ(plat_ctl_window_exists(Parent), 1);
        EXPECT_EQ(plat_ctl_window_enabled(Parent), 1);
        ASSERT_EQ(Seen.size(), 2u);  // once as asked, once from the destruction
        EXPECT_TRUE(Seen[0].timer);
        EXPECT_FALSE(Seen[0].parentEnabled);
        EXPECT_FALSE(Seen[1].timer);
        EXPECT_TRUE(Seen[1].parentEnabled);
    }
    plat_window dlg_ = nullptr;
};

TEST_F(WaitDialog, HandledMessagesAndTheRest) {
    EXPECT_EQ(TestScannerDlg(dlg_, PLAT_WM_INITDIALOG, 0, 0), 1);
    EXPECT_EQ(TestScannerDlg(dlg_, PLAT_WM_TIMER, kTimer, 0), 1);
    EXPECT_EQ(TestScannerDlg(dlg_, PLAT_WM_COMMAND, PLAT_IDOK, 0), 1);
    EXPECT_EQ(TestScannerDlg(dlg_, PLAT_WM_COMMAND, 0x00020001, 0), 1);  // low word 1
    EXPECT_EQ(TestScannerDlg(dlg_, PLAT_WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(TestScannerDlg(dlg_, 0x8001, 0, 0), 0);
    // None of them closed anything.
    EXPECT_EQ(plat_ctl_window_exists(dlg_), 1);
    EXPECT_EQ(plat_ctl_window_enabled(Parent), 0);
    EXPECT_EQ(plat_ctl_timer_active(dlg_, kTimer), 1);
    EXPECT_TRUE(Seen.empty());
}

TEST_F(WaitDialog, CancelClosesIt) {
    // Cancel with a notification code in the high word: the low word counts.
    EXPECT_EQ(plat_send_message(dlg_, PLAT_WM_COMMAND, (1u << 16) | PLAT_IDCANCEL, 0), 1);
    ExpectClosed();
}

TEST_F(WaitDialog, DestroyClosesIt) {
    plat_send_message(dlg_, PLAT_WM_DESTROY, 0, 0);
    ExpectClosed();
    EXPECT_EQ(plat_ctl_timer_active(dlg_, 7), 0);
}

// A module without "WAITDIALOG" (this test program; the driver module has it):
// the wait returns at once, and the page start is to try once more itself.
TEST(WaitDialogBox, ReturnsAtOnceWithoutItsTemplate) {
    const uint32_t before = plat_tick_count();
    SCANPARAMETER parameter{};
    EXPECT_EQ(ShowWaitDialog(&parameter), LM_ERR_WAIT_RETRY);
    EXPECT_EQ(plat_tick_count() - before < 1000u, true);
    EXPECT_EQ(plat_dialog_box(static_cast<plat_module>(PixDefaultInstance), "WAITDIALOG", nullptr,
                              TestScannerDlg, 0),
              -1);
}

}  // namespace
