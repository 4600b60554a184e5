// Version, directories and settings, global memory, libraries, formatting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "lmplat/control.h"
#include "lmplat/platform.h"
#include "test_env.h"

namespace {

// Gives "<failed>" for a result of 0 and for one of 512 or more. The call returns the length
// without the NUL on success but the size it needs when the buffer is too small, so n < sizeof buf
// is what tells text from an unfilled buffer.
std::string windows_dir() {
    char buf[512];
    const uint32_t n = plat_windows_directory(buf, sizeof buf);
    return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string("<failed>");
}

std::string system_dir() {
    char buf[512];
    const uint32_t n = plat_system_directory(buf, sizeof buf);
    return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string("<failed>");
}

// The overrides outlast the test that sets them, so each test in this fixture ends by dropping
// both, null for the directory and 0 for the platform id, even after a failed expectation.
// Defaults relies on this when it runs after the others in one process.
class Settings : public ::testing::Test {
protected:
    void TearDown() override {
        plat_ctl_set_windows_directory(nullptr);
        plat_ctl_set_platform_id(0);
    }
};

TEST_F(Settings, OverridesAndSystemDirectory) {
    plat_ctl_set_windows_directory("C:\\LMWIN");
    EXPECT_EQ(windows_dir(), "C:\\LMWIN");
    // The id picks the folder under the Windows directory: 2 gives system32 and reads back as
    // PLAT_ID_WIN32_NT, 1 gives system and reads back as PLAT_ID_WIN32_WINDOWS.
    plat_ctl_set_platform_id(2);
    EXPECT_EQ(system_dir(), "C:\\LMWIN\\system32");
    uint32_t id = 0;
    EXPECT_EQ(plat_get_version(&id), 1);
    EXPECT_EQ(id, PLAT_ID_WIN32_NT);
    plat_ctl_set_platform_id(1);
    EXPECT_EQ(system_dir(), "C:\\LMWIN\\system");
    EXPECT_EQ(plat_get_version(&id), 1);
    EXPECT_EQ(id, PLAT_ID_WIN32_WINDOWS);
    plat_ctl_set_platform_id(-1);
    EXPECT_EQ(plat_get_version(&id), 0);
    // A platform override alone also composes the system directory.
    plat_ctl_set_windows_directory(nullptr);
    plat_ctl_set_platform_id(1);
    EXPECT_EQ(system_dir(), windows_dir() + "\\system");
}

TEST_F(Settings, Defaults) {
    uint32_t id = 0;
    EXPECT_EQ(plat_get_version(&id), 1);
    EXPECT_EQ(id, PLAT_ID_WIN32_NT);
#if !defined(_WIN32)
    // With the variable set, the directory need not be the build's layout. equivalent() compares
    // the folders on disk, so a different spelling of the same path still passes.
    if (!std::getenv("LUMEDRA_WINDIR")) {
        // The parent of the folder that holds the library: the build's layout.
        EXPECT_TRUE(std::filesystem::equivalent(windows_dir(), lmtest::layout_dir()))
            << windows_dir();
        EXPECT_EQ(system_dir(), windows_dir() + "\\system32");
    }
#else
    EXPECT_NE(system_dir(), "<failed>");
#endif
}

// The sizes come from the text: C:\ABC is 6 characters, 7 with the NUL, and \system32 adds 9,
// which makes 15 and 16. A call whose buffer is too small returns the larger number, one that fits
// the smaller.
TEST_F(Settings, TooSmallBufferIsLeftAlone) {
    plat_ctl_set_windows_directory("C:\\ABC");
    plat_ctl_set_platform_id(2);
    char buf[32];
    // The filler makes a stray write visible, even a lone NUL. The check on it has to come before
    // the calls that fit, since those do write.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(plat_windows_directory(buf, 6), 7u);  // needed, with the NUL
    EXPECT_EQ(plat_system_directory(buf, 15), 16u);
    EXPECT_EQ(plat_windows_directory(nullptr, 0), 7u);
    EXPECT_TRUE(std::all_of(buf, buf + sizeof buf, [](char c) { return c == 'x'; }));
    EXPECT_EQ(plat_windows_directory(buf, 7), 6u);  // exact fit
    EXPECT_STREQ(buf, "C:\\ABC");
    EXPECT_EQ(plat_system_directory(buf, 16), 15u);
    EXPECT_STREQ(buf, "C:\\ABC\\system32");
}

// Runs as its own CTest test with LUMEDRA_WINDIR=Q:/envwin, LUMEDRA_PLATFORM_ID=1.
TEST(Environment, SettingsFromEnvironment) {
    if (!std::getenv("LM_PLAT_ENV_TEST")) GTEST_SKIP() << "runs as test_platform_env";
    EXPECT_EQ(windows_dir(), "Q:/envwin");
    EXPECT_EQ(system_dir(), "Q:/envwin\\system");
    uint32_t id = 0;
    EXPECT_EQ(plat_get_version(&id), 1);
    EXPECT_EQ(id, PLAT_ID_WIN32_WINDOWS);
    plat_ctl_set_windows_directory("C:\\OVR");  // an override beats the environment
    plat_ctl_set_platform_id(2);
    EXPECT_EQ(system_dir(), "C:\\OVR\\system32");
    // This test is outside the Settings fixture, so it takes the overrides back itself. The last
    // check then shows that the environment's values apply again, not the built-in defaults.
    plat_ctl_set_windows_directory(nullptr);
    plat_ctl_set_platform_id(0);
    EXPECT_EQ(system_dir(), "Q:/envwin\\system");
}

TEST(GlobalMemory, FixedAndMovableBlocks) {
    const uint32_t live = plat_ctl_live_allocations();
    plat_hglobal fixed = plat_global_alloc(PLAT_GMEM_FIXED | PLAT_GMEM_ZEROINIT, 69632);
    ASSERT_NE(fixed, nullptr);
    auto* p = static_cast<unsigned char*>(plat_global_lock(fixed));
    EXPECT_EQ(p, fixed);  // a fixed block's handle is its address
    EXPECT_TRUE(std::all_of(p, p + 69632, [](unsigned char c) { return c == 0; }));
    plat_hglobal moveable = plat_global_alloc(PLAT_GMEM_MOVEABLE | PLAT_GMEM_ZEROINIT, 100);
    ASSERT_NE(moveable, nullptr);
    // The fixed block is already locked here, so a lock adds nothing to the count; only the two
    // blocks do.
    EXPECT_EQ(plat_ctl_live_allocations(), live + 2);
    auto* q = static_cast<unsigned char*>(plat_global_lock(moveable));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q[99], 0);
    q[0] = 0x5A;
    plat_global_unlock(moveable);
    // The address is fetched anew because a movable block may sit elsewhere after an unlock; what
    // must survive is the content.
    q = static_cast<unsigned char*>(plat_global_lock(moveable));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q[0], 0x5A);
    plat_global_unlock(moveable);
    plat_global_unlock(fixed);
    EXPECT_EQ(plat_global_free(moveable), nullptr);
    EXPECT_EQ(plat_global_free(fixed), nullptr);
    EXPECT_EQ(plat_ctl_live_allocations(), live);
}

TEST(GlobalMemory, InjectedFailures) {
    const uint32_t live = plat_ctl_live_allocations();
    // The first argument is how many allocations still succeed, the second how many then fail.
    // With 1 and 2, a succeeds, b and c fail whatever their kind, and d succeeds, which leaves two
    // more blocks live.
    plat_ctl_fail_allocations(1, 2);
    plat_hglobal a = plat_global_alloc(PLAT_GMEM_FIXED, 16);
    plat_hglobal b = plat_global_alloc(PLAT_GMEM_FIXED, 16);
    plat_hglobal c = plat_global_alloc(PLAT_GMEM_MOVEABLE, 16);
    plat_hglobal d = plat_global_alloc(PLAT_GMEM_FIXED, 16);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(c, nullptr);
    EXPECT_NE(d, nullptr);
    EXPECT_EQ(plat_ctl_live_allocations(), live + 2);
    plat_ctl_fail_allocations(0, 1);
    EXPECT_EQ(plat_global_alloc(PLAT_GMEM_FIXED, 16), nullptr);
    plat_ctl_fail_allocations(5, 0);  // count 0 ends the injection
    plat_hglobal e = plat_global_alloc(PLAT_GMEM_FIXED, 16);
    EXPECT_NE(e, nullptr);
    for (plat_hglobal m : {a, d, e}) EXPECT_EQ(plat_global_free(m), nullptr);
    EXPECT_EQ(plat_ctl_live_allocations(), live);
    EXPECT_EQ(plat_global_lock(nullptr), nullptr);
}

std::string fixture_path() {
    std::string p = lmtest::join(lmtest::build_dir(), "tests\\platform_fixture\\plfixture.dll");
    std::replace(p.begin(), p.end(), '/', '\\');  // callers use backslashes
    return p;
}

TEST(Libraries, LoadBindAndFree) {
    plat_module m = plat_load_library(fixture_path().c_str());
    ASSERT_NE(m, nullptr) << fixture_path();
    auto answer = reinterpret_cast<int (*)()>(plat_get_proc(m, "plfixture_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(plat_get_proc(m, "plfixture_missing"), nullptr);
    auto self = reinterpret_cast<plat_module (*)()>(plat_get_proc(m, "plfixture_self"));
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self(), m);                                     // a library finds its own handle
    EXPECT_EQ(plat_load_library(fixture_path().c_str()), m);  // counted twice
    // Two loads gave the same handle, so it takes two frees to balance them, and each reports 1.
    EXPECT_EQ(plat_free_library(m), 1);
    EXPECT_EQ(plat_free_library(m), 1);
}

TEST(Libraries, MissingFileAndBadArguments) {
    const std::string missing = lmtest::join(lmtest::build_dir(), "no_such_library.dll");
    EXPECT_EQ(plat_load_library(missing.c_str()), nullptr);
    EXPECT_EQ(plat_load_library(nullptr), nullptr);
    EXPECT_EQ(plat_get_proc(nullptr, "x"), nullptr);
    EXPECT_EQ(plat_free_library(nullptr), 0);
    EXPECT_EQ(plat_module_of(nullptr), nullptr);
}

// The platform that ships (<windows>/system32) exports the platform interface
// and none of the test controls; the test build this program runs on exports
// them all (so that the names checked are the real ones). The shipped one is
// loaded by path beside it, as a module of its own.
TEST(Libraries, TheShippedPlatformHasNoTestControls) {
#if defined(_WIN32)
    std::string path = lmtest::join(lmtest::layout_dir(), "system32\\lmplat.dll");
#else
    std::string path = lmtest::join(lmtest::layout_dir(), "system32\\liblmplat.so");
#endif
    std::replace(path.begin(), path.end(), '/', '\\');
    plat_module shipped = plat_load_library(path.c_str());
    ASSERT_NE(shipped, nullptr) << path;
    // Finds the module this program is linked to from the address of one of its functions, without
    // needing its name or path.
    plat_module tested = plat_module_of(reinterpret_cast<const void*>(&plat_ctl_clock_virtual));
    ASSERT_NE(tested, nullptr);
    // If the loader handed back the same module for both, the checks below would test one library
    // against itself.
    ASSERT_NE(tested, shipped);
    // These lookups succeeding shows that names can be found in the shipped library, so a null for
    // a control means it is absent.
    for (const char* name :
         {"plat_get_version", "plat_load_library", "plat_event_wait", "plat_tick_count",
          "plat_timer_start", "plat_global_alloc", "plat_profile_get_string", "plat_dialog_box",
          "plat_message_box", "plat_post_thread_message", "plat_windows_directory"}) {
        EXPECT_NE(plat_get_proc(shipped, name), nullptr) << name;
    }
    const char* const controls[] = {
        "plat_ctl_set_windows_directory", "plat_ctl_set_platform_id",  "plat_ctl_clock_virtual",
        "plat_ctl_clock_is_virtual",      "plat_ctl_clock_advance",    "plat_ctl_pending_timers",
        "plat_ctl_fail_allocations",      "plat_ctl_live_allocations", "plat_ctl_fail_events",
        "plat_ctl_window_create",         "plat_ctl_window_set_proc",  "plat_ctl_window_exists",
        "plat_ctl_window_enabled",        "plat_ctl_set_timer",        "plat_ctl_timer_active",
        "plat_ctl_dialog_script",         "plat_ctl_dialog_steps_run", "plat_ctl_dialog_terminal",
        "plat_ctl_peek_thread_message"};
    for (const char* name : controls) {
        EXPECT_EQ(plat_get_proc(shipped, name), nullptr) << name;
        EXPECT_NE(plat_get_proc(tested, name), nullptr) << name;
    }
    // Kept loaded: the platform's state lives until the process ends.
}

// Runs as its own CTest test with LUMEDRA_CLOCK=virtual: the process starts
// on the virtual clock, where a minute's sleep passes at once and moves the
// tick count by exactly that minute.
TEST(Environment, VirtualClockFromEnvironment) {
    // On a real clock the sleep below would hold the run up for a full minute, so the test runs
    // only where the variable announces the virtual one.
    if (!std::getenv("LM_PLAT_CLOCK_ENV_TEST")) GTEST_SKIP() << "runs as test_platform_clock_env";
    EXPECT_EQ(plat_ctl_clock_is_virtual(), 1);
    const uint32_t before = plat_tick_count();
    plat_sleep(60000);
    EXPECT_EQ(plat_tick_count() - before, 60000u);
}

TEST(Format, Decimal) {
    struct {
        int32_t value;
        uint32_t size;
        const char* expect;
    } const cases[] = {
        {0, 16, "0"},
        {-1, 16, "-1"},
        {4750, 16, "4750"},
        {INT32_MIN, 16, "-2147483648"},
        {INT32_MAX, 16, "2147483647"},
        {12345, 3, "12"},
    };
    // The size counts the NUL, so 12345 in 3 bytes becomes "12" and the result is 2: the
    // characters written, not the number needed as with the directory calls. INT32_MIN is a case
    // of its own because its positive counterpart does not fit in int32_t.
    for (const auto& c : cases) {
        char buf[16];
        EXPECT_EQ(plat_format_decimal(buf, c.size, c.value), static_cast<int>(strlen(c.expect)));
        EXPECT_STREQ(buf, c.expect);
    }
    // A size of 0 leaves no room even for the NUL, so a null buffer is accepted and the result is
    // 0.
    EXPECT_EQ(plat_format_decimal(nullptr, 0, 5), 0);
}

}  // namespace
