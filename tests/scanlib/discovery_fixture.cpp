/*
 * Starts each discovery case on an initialised driver, then moves the Windows directory to a
 * temporary one, so profile files written through WriteWindowsFile stay apart from the build's
 * layout.
 */
#include "discovery_fixture.h"

#include <cctype>

#include "lmplat/control.h"
#include "test_env.h"

namespace scantest {

void DiscoveryTest::SetUp() {
    DriverTest::SetUp();
    std::string tag = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : tag) {
        // A parameterised name such as "Reads/0" becomes "Reads_0"; a slash left in would split
        // the directory name.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    // Paths of the profile files stay well inside the library's 128 characters.
    windows_ = MakeTempWindows(tag.substr(0, 40), "system32");
    // LibraryTest::TearDown points the directory back at the layout.
    plat_ctl_set_windows_directory(windows_.windows.c_str());
}

void DiscoveryTest::Bus(int adapters, const std::string& targets) {
    LoadBus("[bus]\nadapters=" + std::to_string(adapters) + "\n" + targets);
}

void DiscoveryTest::OneScanner(const std::string& model) {
    Bus(1, "[adapter0]\ntarget2=scanner:" + model + "\n");
}

std::string DiscoveryTest::WindowsFile(const std::string& name) const {
    return lmtest::join(windows_.windows, name);
}

void DiscoveryTest::WriteWindowsFile(const std::string& name, const std::string& content) const {
    lmtest::write_file(WindowsFile(name), content);
}

}  // namespace scantest
