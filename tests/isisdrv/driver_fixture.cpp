#include "driver_fixture.h"

#include <climits>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "lmplat/control.h"
#include "lmplat/platform.h"
#include "private_windows.h"
#include "test_env.h"

namespace drvtest {

namespace fs = std::filesystem;

namespace {

std::string LayoutFile(const std::string& relative) {
    std::string path = lmtest::layout_dir();
    std::string part;
    // The added "/" flushes the last part through the same branch as the others.
    // "ISIS/LUMEDRA.dll" joins "ISIS", then "LUMEDRA.dll"; empty parts are dropped.
    for (char c : relative + "/") {
        if (c == '/' || c == '\\') {
            if (!part.empty()) path = lmtest::join(path, part);
            part.clear();
        } else {
            part += c;
        }
    }
    return path;
}

}  // namespace

std::string LibraryFixturePath(const std::string& name) {
    return lmtest::join(lmtest::join(lmtest::join(lmtest::build_dir(), "fixtures"), name),
                        "LMASPI32.DLL");
}

void DriverTest::SetUp() {
    // These settings outlast a single test, so they are set again here whatever the test before
    // left behind.
    plat_ctl_set_platform_id(0);
    plat_ctl_fail_allocations(0, 0);
    if (!plat_ctl_clock_is_virtual()) plat_ctl_clock_virtual(1);
    // The stand-in is loaded (and its service started) from the layout
    // before the Windows directory moves.
    scantest::Sim("load");

    MakeWindows(true);
    OneScanner(kDefaultModel);
}

void DriverTest::MakeWindows(bool withAspi, bool withLibrary) {
    windows_ = scantest::MakeTempWindows(
        lmtest::run_tag("drv", ::testing::UnitTest::GetInstance()->current_test_info()->name()),
        "system32");
    aspiLinked_ = withAspi;
    if (withAspi)
        lmtest::link_file(scantest::StandInPath(), lmtest::join(windows_.system, "wnaspi32.dll"));
    if (withLibrary) lmtest::link_file(LayoutFile("ZIVADOR/SCANDRV/LMASPI32.DLL"), LibraryPath());
    lmtest::link_file(LayoutFile("ISIS/LUMEDRA.dll"), WindowsPath("ISIS/LUMEDRA.DLL"));
    lmtest::write_file(WindowsPath("PIXDRV.INI"), "[Drivers]\nLUMEDRA=\\ISIS\\LUMEDRA.DLL\n");
    plat_ctl_set_windows_directory(windows_.windows.c_str());
}

void DriverTest::TearDown() {
    // The driver goes first, while its directory and devices are still in place.
    UnloadDriver();
    plat_ctl_fail_allocations(0, 0);
    plat_ctl_set_platform_id(0);
    plat_ctl_set_windows_directory(lmtest::layout_dir().c_str());
    scantest::Sim("load");
}

void DriverTest::Bus(const std::string& ini) { scantest::LoadBus(ini); }

void DriverTest::OneScanner(const std::string& model, int target) {
    Bus("[bus]\nadapters=1\n[adapter0]\ntarget" + std::to_string(target) + "=scanner:" + model +
        "\n");
}

// The adapter is present but has no targets, unlike a bus without an adapter.
void DriverTest::EmptyBus() { Bus("[bus]\nadapters=1\n[adapter0]\n"); }

std::string DriverTest::Dev(const std::string& words, int target) {
    return scantest::Sim("dev 0 " + std::to_string(target) + " " + words);
}

std::vector<std::string> DriverTest::Log(int target) { return scantest::DeviceLog(0, target); }

std::vector<scantest::LoggedCommand> DriverTest::Commands(int target) {
    return scantest::DeviceCommands(0, target);
}

void DriverTest::ClearLog(int target) { scantest::ClearDeviceLog(0, target); }

std::vector<std::string> DriverTest::Opcodes(int target) {
    std::vector<std::string> out;
    // The first two characters of the command text are its first byte in hex, which in SCSI is the
    // operation code: "12" is INQUIRY.
    for (const auto& c : Commands(target)) out.push_back(c.cdb.substr(0, 2));
    return out;
}

std::string DriverTest::WindowsPath(const std::string& relative) const {
    std::string path = windows_.windows;
    std::string part;
    for (char c : relative + "/") {
        if (c == '/' || c == '\\') {
            if (!part.empty()) path = lmtest::join(path, part);
            part.clear();
        } else {
            part += c;
        }
    }
    return path;
}

std::string DriverTest::LibraryPath() const { return WindowsPath("ZIVADOR/SCANDRV/LMASPI32.DLL"); }

void DriverTest::RemoveLibrary() { MakeWindows(aspiLinked_, false); }

void DriverTest::UseLibraryFixture(const std::string& name) {
    RemoveLibrary();
    lmtest::copy_file(LibraryFixturePath(name), LibraryPath());
    lmtest::link_file(LayoutFile("ZIVADOR/SCANDRV/LMASPI32.DLL"),
                      WindowsPath("ZIVADOR/SCANDRV/LMREAL32.DLL"));
}

void DriverTest::RemoveAspi() {
    // A new directory: the link to the loaded stand-in cannot be deleted on
    // Windows.
    MakeWindows(false);
}

// Leaves aspiLinked_ false, so a later RemoveLibrary() or UseLibraryFixture() builds a directory
// without this module.
void DriverTest::UseAspiFixture(const std::string& name) {
    RemoveAspi();
    lmtest::copy_file(scantest::FixturePath(name), lmtest::join(windows_.system, "wnaspi32.dll"));
}

std::string DriverTest::SettingsFile() const { return WindowsPath("PIXENV.INI"); }

std::string DriverTest::ReadSettings() const { return lmtest::read_file(SettingsFile()); }

void DriverTest::LoadDriver() {
    // Released first so that two driver objects never overlap; plain assignment would load the new
    // one before dropping the old.
    UnloadDriver();
    std::string error;
    driver_ = isis::Driver::Load("LUMEDRA", &error);
    ASSERT_TRUE(driver_) << error;
}

// Whatever a test did, the framework found nothing wrong in what the driver
// declared.
void DriverTest::UnloadDriver() {
    if (driver_) {
        EXPECT_EQ(driver_->DriverErrors(), std::vector<std::string>{}) << "driver errors";
    }
    driver_.reset();
}

isis::Driver& DriverTest::Drv() {
    if (!driver_) LoadDriver();
    // A failed ASSERT in LoadDriver() returns from that function alone, so the pointer is checked
    // again before it is dereferenced.
    if (!driver_) throw std::runtime_error("the driver module could not be loaded");
    return *driver_;
}

int32_t DriverTest::Open(const std::string& model, bool listFirst) {
    // Replaces the bus, so a test that set up its own uses OpenOnly() instead. A failed listing is
    // recorded and the open still goes ahead.
    OneScanner(model);
    if (listFirst) {
        const int32_t listed = Drv().ListSetup();
        EXPECT_EQ(listed, 0) << "259 for " << model;
    }
    return OpenOnly();
}

int32_t DriverTest::OpenOnly() { return Drv().Open(); }

// Uses the id of the loaded driver, so ask before unloading: afterwards Drv() would load a new
// one.
int32_t DriverTest::ErrorOf(int32_t error) { return PixStatus(error, Drv().Id()); }

int32_t DriverTest::Number(uint16_t tag) {
    const auto value = Drv().Get(tag);
    EXPECT_TRUE(value) << "tag " << tag << " has no value";
    // A missing value records a failure and yields INT32_MIN instead of dereferencing nothing, so
    // the test runs on.
    return value ? value->number : INT32_MIN;
}

std::string DriverTest::Text(uint16_t tag) {
    const auto value = Drv().Get(tag);
    EXPECT_TRUE(value) << "tag " << tag << " has no value";
    return value ? value->text : std::string();
}

isis::Choices DriverTest::ChoicesOf(uint16_t tag) { return Drv().ChoicesOf(tag); }

}  // namespace drvtest
