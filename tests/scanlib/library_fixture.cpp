/*
 * Puts the library and the platform layer's process-wide settings back to a known state around
 * each case, so that one case's overrides don't reach the next.
 */
#include "library_fixture.h"

#include "core/command_set.h"
#include "core/lifecycle.h"
#include "core/state.h"
#include "lmplat/control.h"
#include "test_env.h"

namespace scantest {

void LibraryTest::SetUp() {
    lmaspi::ResetModuleStateForTest();
    plat_ctl_set_windows_directory(lmtest::layout_dir().c_str());
    plat_ctl_set_platform_id(0);
    plat_ctl_fail_allocations(0, 0);
    if (!plat_ctl_clock_is_virtual()) plat_ctl_clock_virtual(1);
    Sim("load");  // the default bus, fresh devices
}

void LibraryTest::TearDown() {
    lmaspi::ResetModuleStateForTest();
    plat_ctl_fail_allocations(0, 0);
    plat_ctl_set_platform_id(0);
    plat_ctl_set_windows_directory(lmtest::layout_dir().c_str());
}

void DriverTest::SetUp() {
    LibraryTest::SetUp();
    // A failure returns before the templates are stored, and GoogleTest then skips the test body.
    ASSERT_EQ(lmaspi::InitializeDriver(), 1);
    lmaspi::InitCommandTemplates();
}

}  // namespace scantest
