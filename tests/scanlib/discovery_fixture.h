// The fixture of the discovery and ability tests: the driver initialised on
// the build's stand-in, then a bus of the case's own and a temporary Windows
// directory for the profile files (lmdrv32.ini, lmdrv.ini, LMMODELS.INI). ASPI
// stays loaded from the build's layout: only the profile files move.
#pragma once

#include <string>

#include "library_fixture.h"
#include "scanlib_env.h"

namespace scantest {

class DiscoveryTest : public DriverTest {
protected:
    void SetUp() override;

    // A bus of `adapters` adapters; `targets` holds "[adapterN]" sections.
    static void Bus(int adapters, const std::string& targets);
    // One adapter with a scanner of `model` at target 2.
    static void OneScanner(const std::string& model);
    // A file of the temporary Windows directory (name without a backslash).
    void WriteWindowsFile(const std::string& name, const std::string& content) const;
    std::string WindowsFile(const std::string& name) const;

    TempWindows windows_;
};

}  // namespace scantest
