// The library frame: InitializeDriver and its ASPI loading order, buffers,
// TerminateDriver, the module entry point, the line ring, paths and the
// command templates.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/aspi_binding.h"
#include "core/buffers.h"
#include "core/command_set.h"
#include "core/execute.h"
#include "core/lifecycle.h"
#include "core/line_ring.h"
#include "core/paths.h"
#include "core/state.h"
#include "library_fixture.h"
#include "lmplat/control.h"
#include "scanlib_env.h"
#include "test_env.h"

namespace {

using namespace scantest;
namespace lm = lmaspi;

// ---- InitializeDriver ----------------------------------------------------

class InitializeDriverTest : public LibraryTest {};

TEST_F(InitializeDriverTest, LoadsTheStandInAndCountsItsAdapters) {
    const uint32_t before = plat_ctl_live_allocations();
    // A leftover code that a successful initialisation must reset to 0.
    lm::ErrorRecord.ErrorCode = ERR_NO_SCANNER;
    EXPECT_EQ(lm::InitializeDriver(), 1);
    EXPECT_EQ(lm::ErrorRecord.ErrorCode, 0);
    EXPECT_TRUE(lm::DriverReady());
    EXPECT_NE(lm::CompletionEvent, nullptr);
    EXPECT_EQ(lm::AdapterCount, 1);
    // The live count grows by exactly one allocation per fixed buffer, so loading the library and
    // making the event must leave none of their own in this counter.
    EXPECT_EQ(plat_ctl_live_allocations(), before + lm::kFixedBuffers.size());
    for (const auto& slot : lm::kFixedBuffers) {
        ASSERT_EQ(slot.buffer->size(), slot.bytes);
        for (uint8_t byte : *slot.buffer) ASSERT_EQ(byte, 0);  // zero-filled
    }
}

TEST_F(InitializeDriverTest, SecondCallAllocatesAndLoadsNothing) {
    ASSERT_EQ(lm::InitializeDriver(), 1);
    const uint32_t allocations = plat_ctl_live_allocations();
    const plat_module library = lm::AspiLibrary;
    // The buffer's address is compared as well as the allocation count, since freeing and
    // allocating again would leave the count unchanged.
    const uint8_t* command = lm::CommandBuffer.data();
    lm::AdapterCount = 3;  // a new load would count again
    EXPECT_EQ(lm::InitializeDriver(), 1);
    EXPECT_EQ(plat_ctl_live_allocations(), allocations);
    EXPECT_EQ(lm::AspiLibrary, library);
    EXPECT_EQ(lm::CommandBuffer.data(), command);
    EXPECT_EQ(lm::AdapterCount, 3);
}

TEST_F(InitializeDriverTest, AllocationFailureAtEachBufferFreesEverything) {
    // Fails each buffer in turn, counted from 0. At position 2, for example, two buffers already
    // exist and have to be released again, which the return to the earlier live count proves.
    for (uint32_t position = 0; position < lm::kFixedBuffers.size(); ++position) {
        SCOPED_TRACE("failing allocation " + std::to_string(position));
        lm::ResetModuleStateForTest();
        const uint32_t before = plat_ctl_live_allocations();
        plat_ctl_fail_allocations(position, 1);
        EXPECT_EQ(lm::InitializeDriver(), 0);
        // Switches the injected failure off, so the last call of the round can show that a failed
        // initialisation leaves a state from which a retry succeeds.
        plat_ctl_fail_allocations(0, 0);
        EXPECT_EQ(lm::ErrorRecord.ErrorCode, ERR_NO_MEMORY);
        EXPECT_EQ(plat_ctl_live_allocations(), before);
        for (const auto& slot : lm::kFixedBuffers) EXPECT_TRUE(slot.buffer->empty());
        EXPECT_EQ(lm::AspiLibrary, nullptr);  // ASPI is not tried without buffers
        EXPECT_EQ(lm::InitializeDriver(), 1);
    }
}

TEST_F(InitializeDriverTest, MissingEventIsNotReported) {
    // Initialisation still returns 1 when the event cannot be created, so callers cannot take a
    // result of 1 as proof that CompletionEvent is set.
    plat_ctl_fail_events(1);
    EXPECT_EQ(lm::InitializeDriver(), 1);
    EXPECT_EQ(lm::CompletionEvent, nullptr);
}

TEST_F(InitializeDriverTest, AdapterCountIsLimitedToFour) {
    const TempWindows win = MakeTempWindows("many", "system32");
    // The fixture stands in under the name the loader looks for. The Windows directory must be set
    // before InitializeDriver, because the library is searched and loaded during that call.
    lmtest::copy_file(FixturePath("aspi_many_adapters"), lmtest::join(win.system, "wnaspi32.dll"));
    plat_ctl_set_windows_directory(win.windows.c_str());
    EXPECT_EQ(lm::InitializeDriver(), 1);
    EXPECT_EQ(lm::AdapterCount, 4);
}

// The libraries found in the system directory and what InitializeDriver makes
// of them. "standin" is the build's ASPI stand-in, other names are failure
// fixtures, "" is no file.
struct LoadCase {
    const char* name;
    int32_t platformId;  // 0: the default (Windows NT), -1: the version query fails
    const char* wnaspi32;
    const char* wndtc32;
    int32_t result;
    int32_t errorCode;
    // An empty name means that the library handle and both entry points must be null afterwards.
    const char* loaded;  // "wnaspi32", "wndtc32" or ""
};

// On NT the second library is tried when the first fails; on Windows 9x only wnaspi32 is. If none
// loads, ERR_ASPI_INIT wins over ERR_NO_ASPI whichever library caused it: a bad status followed by
// a missing file keeps the first code, and a missing function followed by a bad status takes the
// second.
const LoadCase kLoadCases[] = {
    {"nt_first_works", 2, "standin", "aspi_bad_status", 1, 0, "wnaspi32"},
    // A working second library leaves the first attempt's code in place.
    {"nt_first_missing_second_works", 2, "", "standin", 1, ERR_NO_ASPI, "wndtc32"},
    {"nt_first_lacks_send_second_works", 2, "aspi_no_send", "standin", 1, ERR_NO_ASPI, "wndtc32"},
    {"nt_first_bad_status_second_works", 2, "aspi_bad_status", "standin", 1, ERR_ASPI_INIT,
     "wndtc32"},
    {"nt_default_platform_tries_second", 0, "", "standin", 1, ERR_NO_ASPI, "wndtc32"},
    {"nt_none", 2, "", "", 0, ERR_NO_ASPI, ""},
    {"nt_first_lacks_support_none_second", 2, "aspi_no_support", "", 0, ERR_NO_ASPI, ""},
    {"nt_bad_status_restored_over_missing", 2, "aspi_bad_status", "", 0, ERR_ASPI_INIT, ""},
    {"nt_bad_status_restored_over_no_send", 2, "aspi_bad_status", "aspi_no_send", 0, ERR_ASPI_INIT,
     ""},
    {"nt_second_code_stands", 2, "aspi_no_send", "aspi_bad_status", 0, ERR_ASPI_INIT, ""},
    {"nt_both_bad_status", 2, "aspi_bad_status", "aspi_bad_status", 0, ERR_ASPI_INIT, ""},
    {"w9x_missing_never_tries_second", 1, "", "standin", 0, ERR_NO_ASPI, ""},
    {"w9x_lacks_send", 1, "aspi_no_send", "standin", 0, ERR_NO_ASPI, ""},
    {"w9x_bad_status", 1, "aspi_bad_status", "standin", 0, ERR_ASPI_INIT, ""},
    {"w9x_works", 1, "standin", "", 1, 0, "wnaspi32"},
    {"version_query_fails_counts_as_w9x", -1, "", "standin", 0, ERR_NO_ASPI, ""},
};

class AspiLoadOrder : public LibraryTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(AspiLoadOrder, ResultErrorAndLibrary) {
    const LoadCase& c = GetParam();
    // Platform 0 keeps the NT default, so 0 and 2 use system32. Windows 9x (1) and a failed
    // version query (-1) use system.
    const bool nt = c.platformId == 0 || c.platformId == 2;
    const TempWindows win = MakeTempWindows(c.name, nt ? "system32" : "system");
    auto place = [&](const char* what, const char* as) {
        // An empty name places no file, which is how a case describes a missing library.
        if (!*what) return;
        const std::string to = lmtest::join(win.system, as);
        if (std::string(what) == "standin") {
            CopyStandIn(to);
        } else {
            lmtest::copy_file(FixturePath(what), to);
        }
    };
    place(c.wnaspi32, "wnaspi32.dll");
    place(c.wndtc32, "wndtc32.dll");
    // Directory and platform both steer the search, so they are set before the driver is
    // initialised.
    plat_ctl_set_windows_directory(win.windows.c_str());
    plat_ctl_set_platform_id(c.platformId);

    EXPECT_EQ(lm::InitializeDriver(), c.result);
    EXPECT_EQ(lm::ErrorRecord.ErrorCode, c.errorCode);
    EXPECT_TRUE(lm::BuffersPresent());  // buffers come first and stay
    if (!*c.loaded) {
        EXPECT_EQ(lm::AspiLibrary, nullptr);
        EXPECT_EQ(lm::AspiSendCommand, nullptr);
        EXPECT_EQ(lm::AspiSupportInfo, nullptr);
        return;
    }
    const std::string path = lmtest::join(win.system, std::string(c.loaded) + ".dll");
    // Loading a path that is already loaded yields the same handle, so equality shows which of the
    // two files the driver kept. The extra load is released again to keep the load count balanced.
    plat_module expected = plat_load_library(path.c_str());
    EXPECT_EQ(lm::AspiLibrary, expected);
    plat_free_library(expected);
    EXPECT_EQ(lm::AdapterCount, 1);
}

// The case names become part of the test names, so they must be unique and consist of letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Libraries, AspiLoadOrder, ::testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InitializeDriverTest, LibraryWithBadStatusIsReleased) {
    const TempWindows win = MakeTempWindows("released", "system32");
    const std::string path = lmtest::join(win.system, "wnaspi32.dll");
    lmtest::copy_file(FixturePath("aspi_bad_status"), path);
    plat_ctl_set_windows_directory(win.windows.c_str());
    EXPECT_EQ(lm::InitializeDriver(), 0);
    EXPECT_EQ(lm::ErrorRecord.ErrorCode, ERR_ASPI_INIT);
    EXPECT_EQ(lm::AspiLibrary, nullptr);
    // A fresh load shows the library's state anew: its one support query was
    // made by a copy that has been unloaded since.
    plat_module module = plat_load_library(path.c_str());
    ASSERT_NE(module, nullptr);
    using CountProc = uint32_t(ASPI_CALL*)(void);
    auto calls = reinterpret_cast<CountProc>(plat_get_proc(module, "FakeAspiSupportCalls"));
    ASSERT_NE(calls, nullptr);
    // Had the driver kept its copy loaded, this load would have returned that copy with its count
    // already raised.
    EXPECT_EQ(calls(), 0u);
    plat_free_library(module);
}

// A Windows directory whose system directory has exactly `length` characters.
std::string WindowsDirForSystemLength(const std::string& base, size_t length) {
    // The suffix has 9 characters, so a system directory of 149 needs a Windows directory of 140,
    // padded with 'w'. The base plus its separator must not be longer than that, because the
    // subtraction below is unsigned.
    const size_t windowsLength = length - std::strlen("\\system32");
    std::string dir = base + lmtest::separator();
    dir += std::string(windowsLength - dir.size(), 'w');
    return dir;
}

TEST_F(InitializeDriverTest, SystemDirectoryUpTo149CharactersIsUsed) {
    const std::string base = lmtest::make_temp_dir("long");
    for (const auto& [length, result] : {std::pair<size_t, int32_t>{149, 1}, {150, 0}}) {
        SCOPED_TRACE("system directory of " + std::to_string(length) + " characters");
        // Without the reset the second round would find the driver already initialised and would
        // not search for the library.
        lm::ResetModuleStateForTest();
        const std::string windows = WindowsDirForSystemLength(base, length);
        ASSERT_EQ(windows.size() + 9, length);
        // The library is really there in both rounds, so the length of the directory is the only
        // thing that can make the second one fail.
        CopyStandIn(lmtest::join(lmtest::join(windows, "system32"), "wnaspi32.dll"));
        plat_ctl_set_windows_directory(windows.c_str());
        EXPECT_EQ(lm::InitializeDriver(), result);
        EXPECT_EQ(lm::ErrorRecord.ErrorCode, result ? 0 : ERR_NO_ASPI);
    }
}

TEST_F(InitializeDriverTest, FarTooLongWindowsDirectoryFailsCleanly) {
    plat_ctl_set_windows_directory(std::string(400, 'w').c_str());
    EXPECT_EQ(lm::InitializeDriver(), 0);
    EXPECT_EQ(lm::ErrorRecord.ErrorCode, ERR_NO_ASPI);
    std::array<char, lm::kPathChars> path;
    // The path builder refuses the same directory and leaves an empty string, so the buffer never
    // holds a cut-off path.
    EXPECT_FALSE(lm::WindowsDirectoryPath("\\lmdrv32.ini", path));
    EXPECT_EQ(path[0], '\0');
}

// ---- TerminateDriver and the module entry point --------------------------

class TerminateDriverTest : public LibraryTest {};

// Terminating needs no earlier initialisation and still clears an old error code.
TEST_F(TerminateDriverTest, WithoutInitializeDriverReturnsOne) {
    lm::ErrorRecord.ErrorCode = ERR_NO_ASPI;
    EXPECT_EQ(lm::TerminateDriver(), 1);
    EXPECT_EQ(lm::ErrorRecord.ErrorCode, 0);
}

TEST_F(TerminateDriverTest, ClosesOnlyTheEvent) {
    ASSERT_EQ(lm::InitializeDriver(), 1);
    const uint32_t allocations = plat_ctl_live_allocations();
    lm::ErrorRecord.ErrorCode = ERR_NO_SCANNER;
    EXPECT_EQ(lm::TerminateDriver(), 1);
    EXPECT_EQ(lm::ErrorRecord.ErrorCode, 0);
    EXPECT_EQ(lm::CompletionEvent, nullptr);
    // DriverReady does not depend on the event: buffers and library outlive TerminateDriver and
    // are released at process detach.
    EXPECT_TRUE(lm::DriverReady());
    EXPECT_EQ(plat_ctl_live_allocations(), allocations);
    // A new InitializeDriver makes a new event and returns at once.
    EXPECT_EQ(lm::InitializeDriver(), 1);
    EXPECT_NE(lm::CompletionEvent, nullptr);
    EXPECT_EQ(plat_ctl_live_allocations(), allocations);
}

TEST_F(LibraryTest, EntryPointKeepsModuleAndFreesAtDetach) {
    // Its address lies inside the test binary, which gives plat_module_of a real module to find.
    static const char anchor = 0;
    plat_module self = plat_module_of(&anchor);
    ASSERT_NE(self, nullptr);
    // Attaching with a null module is refused with 0, while a real handle is accepted and kept in
    // ModuleHandle.
    EXPECT_EQ(lm::DllEntryPoint(nullptr, lm::ENTRY_PROCESS_ATTACH, nullptr), 0);
    EXPECT_EQ(lm::DllEntryPoint(self, lm::ENTRY_PROCESS_ATTACH, nullptr), 1);
    EXPECT_EQ(lm::ModuleHandle, self);

    const uint32_t before = plat_ctl_live_allocations();
    ASSERT_EQ(lm::InitializeDriver(), 1);
    // Thread notifications return 1 and must leave the buffers alone; only the process detach
    // below frees them and unloads the library.
    EXPECT_EQ(lm::DllEntryPoint(self, lm::ENTRY_THREAD_ATTACH, nullptr), 1);
    EXPECT_EQ(lm::DllEntryPoint(self, lm::ENTRY_THREAD_DETACH, nullptr), 1);
    EXPECT_TRUE(lm::DriverReady());
    EXPECT_EQ(lm::DllEntryPoint(self, lm::ENTRY_PROCESS_DETACH, nullptr), 1);
    EXPECT_EQ(plat_ctl_live_allocations(), before);
    EXPECT_EQ(lm::AspiLibrary, nullptr);
    EXPECT_FALSE(lm::DriverReady());
}

// ---- line ring -------------------------------------------------------------

class LineRingTest : public LibraryTest {};

TEST_F(LineRingTest, SizeAbove31IsRefusedWithoutAllocating) {
    const uint32_t before = plat_ctl_live_allocations();
    for (uint8_t size : {32, 33, 255}) {
        // LineDistance sets the ring size, and the ring uses three entries more than that. Size 31
        // fills all 34 entries, while 32 would need 35. The refusal applies with either value of
        // the second argument.
        lm::LineDistance = size;
        EXPECT_EQ(lm::PrepareLineRing(100, true), 0);
        EXPECT_EQ(lm::PrepareLineRing(100, false), 0);
        EXPECT_EQ(plat_ctl_live_allocations(), before);
    }
    for (const auto& entry : lm::LineRing.Entries) EXPECT_EQ(entry.Buffer, nullptr);
    EXPECT_EQ(lm::LineRing.Output, nullptr);
}

TEST_F(LineRingTest, LargestRingUsesAllEntries) {
    const uint32_t before = plat_ctl_live_allocations();
    lm::LineDistance = 31;
    ASSERT_EQ(lm::PrepareLineRing(64, true), 1);
    // 31 + 3 = 34 line buffers, one allocation each.
    EXPECT_EQ(plat_ctl_live_allocations(), before + 34);
    for (const auto& entry : lm::LineRing.Entries) {
        ASSERT_NE(entry.Buffer, nullptr);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(entry.Buffer[i], 0);  // zero-filled
    }
    // Entries that have a buffer keep it.
    ASSERT_EQ(lm::PrepareLineRing(64, true), 1);
    EXPECT_EQ(plat_ctl_live_allocations(), before + 34);
    lm::FreeLineRing();
    EXPECT_EQ(plat_ctl_live_allocations(), before);
    for (const auto& entry : lm::LineRing.Entries) EXPECT_EQ(entry.Buffer, nullptr);
}

TEST_F(LineRingTest, ResetLinksEntriesAndSetsCounters) {
    struct Case {
        uint8_t size;
        int32_t second, third;
    };
    // The second counter starts at -(size / 2 + 1) with integer division, the third at -(size +
    // 1). Size 5 gives -(2 + 1) = -3 and -6; size 0 starts all three at -1.
    for (const Case& c : {Case{0, -1, -1}, Case{4, -3, -5}, Case{5, -3, -6}, Case{31, -16, -32}}) {
        SCOPED_TRACE("ring size " + std::to_string(c.size));
        // Each size starts from an empty ring, since entries that already have a buffer would keep
        // it.
        lm::FreeLineRing();
        lm::LineDistance = c.size;
        ASSERT_EQ(lm::PrepareLineRing(16, true), 1);
        // Flags and colour are dirtied on purpose, so the next call has to show that it resets
        // them while the buffers are already in place.
        for (auto& entry : lm::LineRing.Entries) entry.Flags = {1, 1, 1};
        lm::LineRing.CurrentColor = 2;
        ASSERT_EQ(lm::PrepareLineRing(16, false), 1);
        // Index of the last entry in use: 2 for size 0 and 33 for size 31.
        const uint32_t last = c.size + 2u;
        EXPECT_EQ(lm::LineRing.LineCounter[0], -1);
        EXPECT_EQ(lm::LineRing.LineCounter[1], c.second);
        EXPECT_EQ(lm::LineRing.LineCounter[2], c.third);
        EXPECT_EQ(lm::LineRing.CurrentColor, 0);
        for (uint32_t i = 0; i < last; ++i) {
            EXPECT_EQ(lm::LineRing.Entries[i].Next, &lm::LineRing.Entries[i + 1]);
            EXPECT_EQ(lm::LineRing.Entries[i].Flags, (std::array<uint32_t, 3>{}));
        }
        // The ring closes at the last entry in use, not at the end of the array. All heads start
        // at entry 0 and the output starts at this last entry, just behind them in ring order.
        EXPECT_EQ(lm::LineRing.Entries[last].Next, &lm::LineRing.Entries[0]);
        for (auto* head : lm::LineRing.Head) EXPECT_EQ(head, &lm::LineRing.Entries[0]);
        EXPECT_EQ(lm::LineRing.Output, &lm::LineRing.Entries[last]);
        EXPECT_EQ(lm::LineRing.OutputLine, lm::LineRing.Entries[last].Buffer);
        EXPECT_NE(lm::LineRing.OutputLine, nullptr);
    }
}

TEST_F(LineRingTest, AllocationFailureFreesTheRing) {
    const uint32_t before = plat_ctl_live_allocations();
    lm::LineDistance = 8;
    // Size 8 needs 11 buffers. Five succeed and the sixth fails, so the ring has to give back the
    // five it already holds.
    plat_ctl_fail_allocations(5, 1);
    EXPECT_EQ(lm::PrepareLineRing(32, true), 0);
    plat_ctl_fail_allocations(0, 0);
    EXPECT_EQ(plat_ctl_live_allocations(), before);
    for (const auto& entry : lm::LineRing.Entries) EXPECT_EQ(entry.Buffer, nullptr);
}

// ---- paths -----------------------------------------------------------------

template <size_t Length>
uint32_t DirectoryOf(char* buf, uint32_t size) {
    // GetWindowsDirectoryA semantics for a directory of Length characters.
    if (Length + 1 > size) return Length + 1;
    // The size check above leaves room for the terminator too: a directory of 149 characters takes
    // 150 bytes.
    std::memset(buf, 'd', Length);
    buf[Length] = '\0';
    return Length;
}

TEST(Paths, DirectoryMustFitTheBuffer) {
    std::array<char, lm::kPathChars> out;
    EXPECT_TRUE(lm::BuildPath(DirectoryOf<148>, "\\lmdrv32.ini", out));
    EXPECT_EQ(std::string(out.data()), std::string(148, 'd') + "\\lmdrv32.ini");
    EXPECT_TRUE(lm::BuildPath(DirectoryOf<149>, "\\wnaspi32.dll", out));
    // One character past the limit: 149 plus the terminator is still accepted, 150 is not. On
    // failure the output becomes an empty string.
    EXPECT_FALSE(lm::BuildPath(DirectoryOf<150>, "\\wnaspi32.dll", out));
    EXPECT_EQ(out[0], '\0');
    EXPECT_FALSE(lm::BuildPath(DirectoryOf<0>, "\\wnaspi32.dll", out));  // query failed
    EXPECT_FALSE(lm::BuildPath(DirectoryOf<10>, nullptr, out));
    // The directory itself passes at 149 characters, but the joined path would have 189. With the
    // 13 characters of the library name it has 162 and fits.
    EXPECT_FALSE(lm::BuildPath(DirectoryOf<149>, std::string(40, 'n').c_str(), out));
}

// ---- command templates and field packing -----------------------------------

TEST(CommandTemplates, ZeroAtLoadConstantsAfterInit) {
    // Puts the templates back to their load state, whichever tests ran before. Checking the raw
    // bytes covers the whole set at once.
    lm::ResetModuleStateForTest();
    const auto* raw = reinterpret_cast<const uint8_t*>(&lm::CommandTemplates);
    for (size_t i = 0; i < sizeof lm::CommandTemplates; ++i) ASSERT_EQ(raw[i], 0) << i;

    lm::InitCommandTemplates();
    const lm::CommandTemplateSet& t = lm::CommandTemplates;
    auto hex = [](const auto& a) { return Hex(a.data(), a.size()); };
    EXPECT_EQ(hex(t.TestUnitReady), "000000000000");
    EXPECT_EQ(hex(t.Inquiry), "120000006000");
    EXPECT_EQ(hex(t.ReserveUnit), "160000000000");
    EXPECT_EQ(hex(t.ReleaseUnit), "170000000000");
    EXPECT_EQ(hex(t.Scan), "1b0000000100");
    EXPECT_EQ(hex(t.FeederStatus), "080000000100");
    // The length 0x3b is 59: the 8-byte window header plus the 51-byte descriptor that the header
    // announces as 0x33.
    EXPECT_EQ(hex(t.SetWindow), "24000000000000003b00");
    EXPECT_EQ(hex(t.Read), "280000000a0d00000000");
    EXPECT_EQ(hex(t.Send), "2a000000000000000000");
    EXPECT_EQ(hex(t.ObjectPosition), "31000000000000000000");
    EXPECT_EQ(hex(t.WindowHeader), "0000000000000033");
    for (size_t i = 0; i < t.WindowDescriptor.size(); ++i) {
        const uint8_t expected = i == 40 ? 0xFF : i == 41 ? 0x09 : 0;
        EXPECT_EQ(t.WindowDescriptor[i], expected) << i;
    }
    // Leaves the templates zeroed again, as a following test may expect them.
    lm::ResetModuleStateForTest();
}

TEST(FieldPacking, BigEndianFields) {
    lm::Cdb10 send = lm::kSendCdb;
    // The qualifier fills bytes 4 and 5 and the length bytes 6 to 8, high byte first, so 4096
    // appears as 00 10 00.
    lm::PackSend(send, 0x81, 0x0011, 4096);
    EXPECT_EQ(Hex(send.data(), send.size()), "2a008100001100100000");
    lm::PackSend(send, 0xA2, 0xABCD, 0xFEDCBA);
    EXPECT_EQ(Hex(send.data(), send.size()), "2a00a200abcdfedcba00");

    lm::Cdb10 read = lm::kReadCdb;
    // Only bytes 2, 3 and 6 to 8 are filled in; 0a and 0d in bytes 4 and 5 come from the template
    // and must survive packing.
    lm::PackRead(read, 0x6B, 0x05, 0x012345);
    EXPECT_EQ(Hex(read.data(), read.size()), "28006b050a0d01234500");
    lm::PackRead(read, 0x00, 0x00, 0x01000000 | 0x10);  // only 24 bits fit
    EXPECT_EQ(Hex(read.data(), read.size()), "280000000a0d00001000");

    lm::Cdb10 window = lm::kSetWindowCdb;
    std::array<uint8_t, 8> header{};
    lm::PackSetWindow(window, header, 63);
    // The command carries header plus descriptor, 8 + 63 = 71 = 0x47, while the header carries the
    // descriptor length alone, 0x3f.
    EXPECT_EQ(Hex(window.data(), window.size()), "24000000000000004700");
    EXPECT_EQ(Hex(header.data(), header.size()), "000000000000003f");
}

TEST(WindowLength, FromDeviceKindAndCapability) {
    struct Case {
        uint32_t kind, capability;
        uint16_t length;
    };
    // An extended scanner gets 63 whatever its capability. Otherwise the capability bit of value 2
    // gives 58, and all remaining cases give 51: 0xFFFFFFFD has every bit set except that one, and
    // the button flag alone changes nothing.
    const Case cases[] = {
        {lm::DK_SCANNER | lm::DK_EXTENDED, 0, 63},
        {lm::DK_SCANNER | lm::DK_EXTENDED, 2, 63},
        {lm::DK_SCANNER, 2, 58},
        {lm::DK_SCANNER, 0xFFFFFFFD, 51},
        {lm::DK_SCANNER | lm::DK_BUTTONS, 0, 51},
        {0, 0, 51},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lm::WindowDescriptorLength(c.kind, c.capability), c.length)
            << c.kind << "/" << c.capability;
    }
}

}  // namespace
