// The fixture of the driver module's tests: every test runs in a Windows
// directory of its own, holding what the driver needs and nothing it leaves
// behind elsewhere:
//
//   <tmp>/ISIS/LUMEDRA.DLL                the build's driver module
//   <tmp>/PIXDRV.INI                      the driver list ("LUMEDRA")
//   <tmp>/ZIVADOR/SCANDRV/LMASPI32.DLL    the scanner access library
//   <tmp>/system32/wnaspi32.dll           the ASPI stand-in
//
// The module files are links to the build's layout (copies where a link
// cannot be made): the stand-in is the one the test reaches with SimControl,
// so the bus a test loads is the bus the driver sees. Settings the driver and
// the framework write (PIXENV.INI, lmdrv32.ini) land in the test's own
// directory. The platform runs on the virtual clock.
//
// The driver is loaded through the host framework (isis::Driver::Load) and
// unloaded when the test ends, so its module-wide state starts from zero in
// every test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "isis/host.h"
#include "scanlib_env.h"

namespace drvtest {

// A model key of the simulated scanner (rigs/simscanner/README.md).
inline constexpr const char* kDefaultModel = "m3600f";

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // ---- the bus (the build's ASPI stand-in) ------------------------------------
    // The bus from the text of a bus configuration ("[bus]\nadapters=...").
    static void Bus(const std::string& ini);
    // One adapter with one scanner of `model` (a configuration value after
    // "scanner:", options allowed: "m3600f,batch=window") at `target`.
    static void OneScanner(const std::string& model, int target = 2);
    // One adapter and no device on it.
    static void EmptyBus();
    // A SimControl line to the device of the scanner (adapter 0, `target`).
    static std::string Dev(const std::string& words, int target = 2);

    // The scanner's command log, one line or one record per SCSI command.
    static std::vector<std::string> Log(int target = 2);
    static std::vector<scantest::LoggedCommand> Commands(int target = 2);
    static void ClearLog(int target = 2);
    // Operation codes (first CDB byte, two hex digits) in log order.
    static std::vector<std::string> Opcodes(int target = 2);

    // ---- the Windows directory -------------------------------------------------
    const std::string& Windows() const { return windows_.windows; }
    const std::string& SystemDir() const { return windows_.system; }
    // A path below the Windows directory, from parts joined by the separator.
    std::string WindowsPath(const std::string& relative) const;
    // The scanner access library of this directory.
    std::string LibraryPath() const;
    // Remove the scanner access library, or put a fixture library
    // (<build>/fixtures/<name>/LMASPI32.DLL, tests/fixtures/lmaspi_partial.cpp)
    // in its place, with the real library beside it as LMREAL32.DLL.
    // Both move the test to a new directory: Windows does not delete a file
    // that a module of this process was loaded from (a link to it included).
    void RemoveLibrary();
    void UseLibraryFixture(const std::string& name);
    // A Windows directory without the ASPI stand-in, or with a failure
    // fixture (<build>/fixtures/<name>/wnaspi32.dll) in its place: the
    // library's InitializeDriver fails then. Both move the test to a new
    // directory (settings written before stay behind).
    void RemoveAspi();
    void UseAspiFixture(const std::string& name);
    // The framework's settings file and the library's selection file.
    std::string SettingsFile() const;  // PIXENV.INI
    std::string ReadSettings() const;

    // ---- the driver -------------------------------------------------------------
    // Load the driver through the framework (a fresh module: all state zero).
    // A loaded driver is unloaded first.
    void LoadDriver();
    // Unload it; the framework must have found no driver error (the check of
    // every test that loaded the driver).
    void UnloadDriver();
    isis::Driver& Drv();  // loads it on first use

    // One scanner of `model` on the bus; 259 when `listFirst` (the SCSI device
    // listing a SCSI scanner needs before it opens), then 1312. Returns the
    // result of 1312.
    int32_t Open(const std::string& model = kDefaultModel, bool listFirst = true);
    // Only 1312, on the bus as it is.
    int32_t OpenOnly();
    // The expected status of a driver error: the error word and the handle's id.
    int32_t ErrorOf(int32_t error);

    // The current value and choices of a tag, as the host sees them.
    int32_t Number(uint16_t tag);
    std::string Text(uint16_t tag);
    isis::Choices ChoicesOf(uint16_t tag);

    void MakeWindows(bool withAspi, bool withLibrary = true);

    scantest::TempWindows windows_;
    bool aspiLinked_ = true;
    std::unique_ptr<isis::Driver> driver_;
};

// The build's fixture library of the scanner access library: <build>/fixtures/<name>/LMASPI32.DLL.
std::string LibraryFixturePath(const std::string& name);

}  // namespace drvtest
