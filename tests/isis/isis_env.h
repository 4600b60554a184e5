// What the framework tests share: a private Windows directory per test (the
// settings file and the driver list live there), the fixture driver module
// loaded through the host framework, and its counters.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "isis/host.h"
#include "isis/pixstore.h"
#include "lmplat/control.h"
#include "lmplat/platform.h"
#include "test_env.h"

namespace isistest {

inline std::string FixtureDriverPath() {
    return lmtest::join(lmtest::join(lmtest::join(lmtest::build_dir(), "fixtures"), "isis"),
                        "FIXDRV.dll");
}

class FrameworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        windows_ = lmtest::make_temp_dir("isis");
        plat_ctl_set_windows_directory(windows_.c_str());
    }
    void TearDown() override { plat_ctl_set_windows_directory(nullptr); }

    // The fixture driver by path, opened (1312) unless told otherwise.
    std::unique_ptr<isis::Driver> LoadFixture(bool open = true) {
        std::string error;
        auto driver = isis::Driver::Load(FixtureDriverPath(), &error);
        EXPECT_NE(driver, nullptr) << error;
        if (driver && open) {
            EXPECT_EQ(driver->Open(), 0);
        }
        return driver;
    }

    template <typename Proc>
    static Proc Bind(isis::Driver& d, const char* name) {
        return reinterpret_cast<Proc>(plat_get_proc(static_cast<plat_module>(d.Instance()), name));
    }
    static int32_t Calls(isis::Driver& d, uint16_t message, uint16_t tag) {
        return Bind<int32_t (*)(uint16_t, uint16_t)>(d, "FixtureCalls")(message, tag);
    }
    static void ResetCalls(isis::Driver& d) { Bind<void (*)()>(d, "FixtureReset")(); }
    static int32_t Deepest(isis::Driver& d) { return Bind<int32_t (*)()>(d, "FixtureDeepest")(); }

    // A message as the driver sends it to the host.
    static int32_t FromDriver(isis::Driver& d, uint16_t message, int32_t l1, PixLParam l2) {
        PIXDRVHANDLE* h = d.Handle();
        return h->Own.lpCode(h->Own.hData, message, l1, l2);
    }

    static int32_t Number(isis::Driver& d, uint16_t tag) {
        const auto v = d.Get(tag);
        EXPECT_TRUE(v && v->set) << tag;
        return v ? v->number : -1;
    }

    std::string windows_;
};

}  // namespace isistest
