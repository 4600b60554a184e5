// The wait for a busy scanner as a host meets it: a library that answers code
// 164 (busy) to the first SetScanParameter calls after its load
// (lmaspi_busy_once, lmaspi_busy_twice), the page start, and "WAITDIALOG"
// run by a dialog script in the user's place, natively and on Windows. A page
// that got through after the wait must be the page that the next start, which
// does not wait, gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "lmplat/control.h"
#include "lmplat/platform.h"
#include "lmplat/resources.h"
#include "lumedra/isis_errors.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace drvtest {
namespace {

constexpr int32_t kWaitTimer = 1004;
constexpr int32_t kWaitText = 1100;

using Bytes = std::vector<uint8_t>;

// What the CALL steps saw of the open dialog.
struct Seen {
    plat_window dialog = nullptr;
    std::string caption, text;
    std::vector<int> timer;  // timer 1004 set, at each look
};

// The user's part, step by step.
enum class Act { Look, Tick, Cancel, Close, Refuse };

struct Case {
    const char* name;
    const char* library;
    bool colour;
    std::vector<Act> acts;
    int32_t error;  // of the page start; 0: the page goes
    int stepsRun;   // the steps after it must not run: the dialog was gone
    int windows;    // SET WINDOW commands the page start had sent (-1: the library's retries)
};

class WaitDialogPages : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        plat_ctl_dialog_terminal(0);  // scripts only, never this process's terminal
    }
    void TearDown() override {
        plat_ctl_dialog_script(nullptr, 0);
        plat_ctl_dialog_terminal(1);
        DriverTest::TearDown();
    }

    // The m3600f behind `library`, the chart on the glass, a small page.
    void Prepare(const std::string& library, bool colour) {
        UnloadDriver();
        UseLibraryFixture(library);
        ASSERT_EQ(Open("m3600f"), 0);
        Module = static_cast<plat_module>(Drv().Instance());
        Dev("document flatbed chart");
        isis::Driver& d = Drv();
        ASSERT_TRUE(d.SetText(PIX_TAG_PAPER_SIZE, "Scanner's Maximum").ok());
        ASSERT_TRUE(d.SetNumber(PIX_TAG_SAMPLES_PER_PIXEL, colour ? 3 : 1).ok());
        ASSERT_TRUE(d.SetNumber(PIX_TAG_BITS_PER_SAMPLE, 8).ok());
        ASSERT_TRUE(d.SetRational(PIX_TAG_XRESOLUTION, 150, 1).ok());
        ASSERT_TRUE(d.SetRational(PIX_TAG_YRESOLUTION, 150, 1).ok());
        ASSERT_TRUE(d.SetNumber(PIX_TAG_XPOSITION, 152).ok());
        ASSERT_TRUE(d.SetNumber(PIX_TAG_IMAGE_WIDTH, 96).ok());
        ASSERT_TRUE(d.SetNumber(PIX_TAG_YPOSITION, 8).ok());
        ASSERT_TRUE(d.SetNumber(PIX_TAG_IMAGE_LENGTH, 64).ok());
        ASSERT_TRUE(d.SetNumber(PIX_TAG_BRIGHTNESS, 150).ok());
    }

    // The page after a good start, to its end.
    Bytes ReadAll() {
        Bytes page;
        uint8_t buffer[4096];
        for (int32_t n; (n = Drv().Read(buffer, sizeof buffer)) > 0;)
            page.insert(page.end(), buffer, buffer + n);
        EXPECT_TRUE(Drv().EndPage().ok());
        return page;
    }

    static size_t CountSent(const std::string& prefix) {
        size_t n = 0;
        for (const auto& c : Commands()) n += c.cdb.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    // CALL: what the open dialog shows.
    static void Look(plat_window dialog, void* context) {
        Seen& s = *static_cast<Seen*>(context);
        s.dialog = dialog;
        char text[256] = "";
        plat_get_dlg_item_text(dialog, kWaitText, text, sizeof text);
        s.text = text;
#if defined(_WIN32)
        GetWindowTextA(static_cast<HWND>(dialog), text, sizeof text);
        s.caption = text;
#else
        // Natively the dialog is built from the module's template.
        const lmplat_dialog_resource* t = plat_find_dialog(Module, "WAITDIALOG");
        s.caption = t ? t->caption : "";
#endif
        s.timer.push_back(plat_ctl_timer_active(dialog, kWaitTimer));
    }
    // CALL: the scanner refuses every SET WINDOW from now on.
    static void Refuse(plat_window, void*) { Dev("fault 0x24 check 05/24/00"); }

    static std::vector<plat_dialog_step> Script(const std::vector<Act>& acts, Seen* seen) {
        std::vector<plat_dialog_step> steps;
        for (Act a : acts) {
            plat_dialog_step s{};
            switch (a) {
                case Act::Look:
                    s.kind = PLAT_STEP_CALL;
                    s.call = Look;
                    s.context = seen;
                    break;
                case Act::Tick:
                    s.kind = PLAT_STEP_TIMER;
                    s.id = kWaitTimer;
                    break;
                case Act::Cancel:
                    s.kind = PLAT_STEP_CLICK;
                    s.id = PLAT_IDCANCEL;
                    break;
                case Act::Close:
                    s.kind = PLAT_STEP_CLOSE;
                    break;
                case Act::Refuse:
                    s.kind = PLAT_STEP_CALL;
                    s.call = Refuse;
                    break;
            }
            steps.push_back(s);
        }
        return steps;
    }

    static plat_module Module;
};

plat_module WaitDialogPages::Module = nullptr;

// Each script ends in a look that must not run: the dialog had closed.
const Case kCases[] = {
    // The tick finds the scanner ready: the dialog closes by itself.
    {"OneTick", "lmaspi_busy_once", false, {Act::Look, Act::Tick, Act::Look}, 0, 2, 1},
    // Still busy at the first tick; a colour page keeps its three tone tables.
    {"TwoTicksColour",
     "lmaspi_busy_twice",
     true,
     {Act::Look, Act::Tick, Act::Look, Act::Tick, Act::Look},
     0,
     4,
     1},
    // Cancel: one more attempt at once, which the scanner takes or refuses.
    {"CancelThenReady", "lmaspi_busy_once", false, {Act::Look, Act::Cancel, Act::Look}, 0, 2, 1},
    {"CancelStillBusy",
     "lmaspi_busy_twice",
     false,
     {Act::Cancel, Act::Look},
     LM_ERR_PARAMETERS,
     1,
     0},
    // The close box is Cancel.
    {"TickThenClose", "lmaspi_busy_twice", false, {Act::Tick, Act::Close, Act::Look}, 0, 2, 1},
    // Another failure at a tick ends the wait with that failure.
    {"TickFails",
     "lmaspi_busy_once",
     false,
     {Act::Refuse, Act::Tick, Act::Look},
     LM_ERR_NO_SCANNER,  // the library's codes without a number of their own
     2,
     -1},
};

TEST_F(WaitDialogPages, ScriptedWaits) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Prepare(c.library, c.colour);
        Seen seen;
        std::vector<plat_dialog_step> steps = Script(c.acts, &seen);
        ASSERT_EQ(plat_ctl_dialog_script(steps.data(), static_cast<uint32_t>(steps.size())), 1);
        ClearLog();
        const isis::Status s = Drv().StartPage();
        EXPECT_EQ(plat_ctl_dialog_steps_run(), c.stepsRun);
        if (!seen.timer.empty()) {
            EXPECT_EQ(seen.caption, "Scanner busy");
            EXPECT_EQ(seen.text,
                      "The scanner is busy. The scan goes on by itself as soon as the scanner "
                      "is ready.");
            for (int t : seen.timer) EXPECT_EQ(t, 1) << "the wait's timer runs while it is open";
            EXPECT_EQ(plat_ctl_window_exists(seen.dialog), 0);
            EXPECT_EQ(plat_ctl_timer_active(seen.dialog, kWaitTimer), 0);
        }
        if (c.windows >= 0) {
            EXPECT_EQ(CountSent("24"), static_cast<size_t>(c.windows));
        }
        if (c.error != 0) {
            EXPECT_EQ(s.raw, ErrorOf(c.error)) << isis::ErrorText(s.raw);
            EXPECT_EQ(CountSent("1b"), 0u) << "no scan after a failed start";
            Drv().EndPage();
            Dev("fault clear");
        } else {
            ASSERT_TRUE(s.ok()) << isis::ErrorText(s.raw);
        }
        const size_t tones = CountSent("2a");
        const Bytes waited = s.ok() ? ReadAll() : Bytes{};

        // The next start does not wait (the library is busy no more), and
        // after a failure it sets the scanner up in full.
        ClearLog();
        ASSERT_TRUE(Drv().StartPage().ok());
        EXPECT_EQ(CountSent("24"), 1u);
        const size_t plainTones = CountSent("2a");
        const Bytes plain = ReadAll();
        EXPECT_FALSE(plain.empty());
        if (s.ok()) {
            EXPECT_EQ(tones, plainTones);
            EXPECT_TRUE(waited == plain) << waited.size() << " bytes, " << plain.size() << " plain";
        }
    }
}

#if !defined(_WIN32)
// Natively without a terminal (or a script) the dialog cannot be shown: the
// retry follows at once, and a scanner busy twice fails the page before
// anything reaches it.
TEST_F(WaitDialogPages, NoTerminalRetriesOnce) {
    for (const auto& [library, goes] :
         {std::pair{"lmaspi_busy_once", true}, std::pair{"lmaspi_busy_twice", false}}) {
        SCOPED_TRACE(library);
        Prepare(library, false);
        ClearLog();
        const isis::Status s = Drv().StartPage();
        if (goes) {
            ASSERT_TRUE(s.ok()) << isis::ErrorText(s.raw);
            EXPECT_EQ(CountSent("24"), 1u);
            const Bytes waited = ReadAll();
            ASSERT_TRUE(Drv().StartPage().ok());
            EXPECT_TRUE(waited == ReadAll());
        } else {
            EXPECT_EQ(s.raw, ErrorOf(LM_ERR_PARAMETERS));
            EXPECT_EQ(CountSent("24") + CountSent("1b"), 0u);
            Drv().EndPage();
        }
    }
}
#endif

}  // namespace
}  // namespace drvtest
