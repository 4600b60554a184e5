// Two callers of the built library in one process. One call runs at a time:
// a call that finds another in progress fails at once with result 0 and the
// status ERR_BUSY for its own thread, and changes nothing of the running call.
// GoogleTest assertions stay on the main thread; the callers' threads only
// record what they saw.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "lmaspi32.h"
#include "lmplat/control.h"
#include "lmplat/platform.h"
#include "scanlib_env.h"
#include "simscanner/test_chart.h"
#include "test_env.h"

namespace {

using namespace scantest;
using Bytes = std::vector<uint8_t>;

// The exports under one of the two name forms.
struct Exports {
    LMASPI32_InitializeDriver_PROC InitializeDriver;
    LMASPI32_TerminateDriver_PROC TerminateDriver;
    LMASPI32_InitializeScanner_PROC InitializeScanner;
    LMASPI32_GetScannerAbilityEx_PROC GetScannerAbilityEx;
    LMASPI32_SetScanParameter_PROC SetScanParameter;
    LMASPI32_StartScan_PROC StartScan;
    LMASPI32_ReadScan_PROC ReadScan;
    LMASPI32_StopScan_PROC StopScan;
    LMASPI32_LampOn_PROC LampOn;
    LMASPI32_GetScannerStatus_PROC GetScannerStatus;
    LMASPI32_GetScannerStatusEx_PROC GetScannerStatusEx;

    int32_t Status() const {
        int32_t code = -1;
        GetScannerStatusEx(nullptr, nullptr, nullptr, &code);
        return code;
    }
};

plat_module Library() {
    static plat_module module = plat_load_library(
        lmtest::join(lmtest::join(lmtest::join(lmtest::layout_dir(), "ZIVADOR"), "SCANDRV"),
                     "LMASPI32.DLL")
            .c_str());
    return module;
}

template <typename Proc>
Proc Bind(const std::string& name) {
    return reinterpret_cast<Proc>(plat_get_proc(Library(), name.c_str()));
}

Exports BindExports(const std::string& prefix) {
    Exports x{};
#define LM_BIND(name) x.name = Bind<LMASPI32_##name##_PROC>(prefix + #name)
    LM_BIND(InitializeDriver);
    LM_BIND(TerminateDriver);
    LM_BIND(InitializeScanner);
    LM_BIND(GetScannerAbilityEx);
    LM_BIND(SetScanParameter);
    LM_BIND(StartScan);
    LM_BIND(ReadScan);
    LM_BIND(StopScan);
    LM_BIND(LampOn);
    LM_BIND(GetScannerStatus);
    LM_BIND(GetScannerStatusEx);
#undef LM_BIND
    return x;
}

// A colour page of the chart from row 500 (colour patches), 200 pixels by 30
// lines at 300 dpi, realigned in the line ring of the default model.
SCANPARAMETER ColourPage() {
    SCANPARAMETER p{};
    p.Top = 500;
    p.Width = p.PixelNum = 200;
    p.Length = p.LineNum = 30;
    p.ScanMode = 4;
    p.BitsPerPixel = 24;
    p.ScanSpeed = 1;
    p.Highlight = 255;
    return p;
}

Bytes ExpectedPage() {
    Bytes out;
    for (uint32_t y = 0; y < 30; ++y) {
        for (uint32_t x = 0; x < 200; ++x) {
            const simscsi::ChartPixel px = simscsi::test_chart_pixel(x, 500 + y);
            out.insert(out.end(), {px.r, px.g, px.b});
        }
    }
    return out;
}

// Wait on the real clock for a flag another thread sets; false after 20 s (a
// fault, not a time-out the test relies on).
bool AwaitFlag(const std::atomic<bool>& flag) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

class ConcurrentEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(Library(), nullptr);
        plain = BindExports("");
        underscore = BindExports("_");
        ASSERT_NE(plain.StartScan, nullptr);
        ASSERT_NE(underscore.StartScan, nullptr);
        plat_ctl_set_windows_directory(lmtest::layout_dir().c_str());
        plat_ctl_set_platform_id(0);
        if (!plat_ctl_clock_is_virtual()) plat_ctl_clock_virtual(1);
        Sim("load");  // the default scanner at adapter 0, target 2
        Sim("dev 0 2 calibration status 0");
        ASSERT_EQ(plain.InitializeDriver(), 1);
        ASSERT_EQ(plain.InitializeScanner(), 1);
        SCANNERABILITYEX ability{};
        ASSERT_EQ(plain.GetScannerAbilityEx(&ability), 1);
        ClearDeviceLog(0, 2);
    }
    void TearDown() override {
        plain.StopScan();
        plain.TerminateDriver();
    }
    static std::string Opcodes() {
        std::string ops;
        for (const auto& c : DeviceCommands(0, 2)) ops += c.cdb.substr(0, 2);
        return ops;
    }
    Exports plain{}, underscore{};
};

// A call on another thread is held inside the library (by a platform timer,
// which on the virtual clock runs within that call's first wait); the main
// thread's calls in the meantime fail at once and leave that call alone.
TEST_F(ConcurrentEntryTest, ACallThatMeetsAnotherFailsAtOnce) {
    Sim("dev 0 2 fault 1b check 05/24/00 count=1");  // the held StartScan will fail: code 117
    struct Hold {
        std::atomic<bool> inside{false}, release{false};
    } hold;
    ASSERT_NE(plat_timer_start(
                  0,
                  [](void* context) {
                      auto* h = static_cast<Hold*>(context);
                      h->inside = true;
                      AwaitFlag(h->release);
                  },
                  &hold),
              0u);
    int32_t heldResult = -1, heldStatus = -1;
    std::thread held([&] {
        heldResult = plain.StartScan();
        heldStatus = plain.Status();
    });
    ASSERT_TRUE(AwaitFlag(hold.inside));

    SCANPARAMETER p = ColourPage();
    uint8_t data[64] = {}, status = 0x55;
    std::vector<std::string> wrong;
    for (const Exports* x : {&plain, &underscore}) {
        const std::string form = x == &plain ? "" : "_";
        const auto expect = [&](const char* name, int32_t result, int32_t wanted) {
            if (result != wanted) wrong.push_back(form + name + " gave " + std::to_string(result));
        };
        expect("StartScan", x->StartScan(), 0);
        expect("SetScanParameter", x->SetScanParameter(&p), 0);
        expect("ReadScan", x->ReadScan(&status, data, sizeof data), 0);
        expect("StopScan", x->StopScan(), 0);
        expect("LampOn", x->LampOn(), 0);
        expect("InitializeDriver", x->InitializeDriver(), 0);
        expect("TerminateDriver", x->TerminateDriver(), 0);
        // The status exports keep their results and report the busy library.
        int32_t code = -1;
        expect("GetScannerStatusEx", x->GetScannerStatusEx(nullptr, nullptr, nullptr, &code), 1);
        expect("GetScannerStatusEx code", code, ERR_BUSY);
        uint8_t byte = 0;
        expect("GetScannerStatus", x->GetScannerStatus(nullptr, nullptr, nullptr, &byte), 0);
        expect("GetScannerStatus byte", byte, ERR_BUSY);
    }
    hold.release = true;
    held.join();
    EXPECT_EQ(wrong, std::vector<std::string>{});
    EXPECT_EQ(status, 0x55);

    // The held call ran as if alone: its calibration READ and its SCAN, and
    // its own reason for failing (invalid field in CDB).
    EXPECT_EQ(Opcodes(), "281b");
    EXPECT_EQ(heldResult, 0);
    EXPECT_EQ(heldStatus, 117);
    // The refused thread sees ERR_BUSY until its next call gets in.
    EXPECT_EQ(plain.Status(), ERR_BUSY);
    EXPECT_EQ(underscore.Status(), ERR_BUSY);
    EXPECT_EQ(plain.StopScan(), 1);
    EXPECT_EQ(underscore.Status(), 117);
}

// Two threads scan pages of the same parameters as fast as they can, one
// through each name form. Calls refused as busy are repeated; a page counts
// as reported good when every call of it returned 1. No page reported good
// may differ from the document, and every page that started must end good.
TEST_F(ConcurrentEntryTest, TwoThreadsHammeringScans) {
    const Bytes expected = ExpectedPage();
    constexpr int kPages = 6;
    struct Outcome {
        int good = 0, wrong = 0, broken = 0;  // broken: started, then a call failed
        long refusals = 0;
    };
    const auto hammer = [&](const Exports& x, Outcome& out) {
        // A call, repeated while it is refused because the other thread is in.
        const auto call = [&](auto f) {
            for (;;) {
                const int32_t r = f();
                if (r != 0 || x.Status() != ERR_BUSY) return r;
                ++out.refusals;
                std::this_thread::yield();
            }
        };
        for (long attempt = 0; out.good + out.wrong + out.broken < kPages && attempt < 10000000;
             ++attempt) {
            SCANPARAMETER p = ColourPage();
            // Refused while the other thread's page runs, or after its refusal.
            if (!call([&] { return x.SetScanParameter(&p); }) ||
                !call([&] { return x.StartScan(); })) {
                std::this_thread::yield();
                continue;
            }
            Bytes page(expected.size(), 0);
            bool reported = true;
            const uint32_t piece = attempt % 2 ? 1000 : 7001;
            for (uint32_t at = 0; at < page.size(); at += piece) {
                const uint32_t n =
                    std::min<uint32_t>(piece, static_cast<uint32_t>(page.size()) - at);
                uint8_t status = 0x55;
                reported = call([&] { return x.ReadScan(&status, page.data() + at, n); }) == 1 &&
                           status == 0 && reported;
            }
            reported = call([&] { return x.StopScan(); }) == 1 && reported;
            if (!reported) {
                ++out.broken;
            } else if (page != expected) {
                ++out.wrong;
            } else {
                ++out.good;
            }
        }
    };
    Outcome first, second;
    std::thread a([&] { hammer(plain, first); });
    std::thread b([&] { hammer(underscore, second); });
    a.join();
    b.join();
    for (const Outcome* o : {&first, &second}) {
        SCOPED_TRACE(std::string(o == &first ? "plain names" : "underscore names") + ", " +
                     std::to_string(o->refusals) + " calls refused as busy");
        EXPECT_EQ(o->wrong, 0);
        EXPECT_EQ(o->broken, 0);
        EXPECT_EQ(o->good, kPages);
    }
    // Alone again, the library scans the page as ever.
    SCANPARAMETER p = ColourPage();
    ASSERT_EQ(plain.SetScanParameter(&p), 1);
    ASSERT_EQ(plain.StartScan(), 1);
    Bytes page(expected.size());
    EXPECT_EQ(plain.ReadScan(nullptr, page.data(), static_cast<uint32_t>(page.size())), 1);
    EXPECT_EQ(page, expected);
    EXPECT_EQ(plain.StopScan(), 1);
}

}  // namespace
