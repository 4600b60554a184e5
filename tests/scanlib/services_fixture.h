// The fixture of the device service tests: a bus of the stand-in with the
// models a case needs, the library initialised on it and, as an application
// would, the abilities asked for.
#pragma once

#include <string>
#include <vector>

#include "library_fixture.h"
#include "scanlib_env.h"

namespace scantest {

class ServiceTest : public LibraryTest {
protected:
    // One adapter with the given "targetN=..." lines. The bus's state folder is
    // a fresh temporary one.
    static void Bus(const std::string& targets) {
        LoadBus("[bus]\nadapters=1\n[adapter0]\n" + targets);
    }
    // InitializeDriver and InitializeScanner, then GetScannerAbility when asked;
    // the device logs are cleared afterwards.
    static void Ready(bool abilities);
    static std::vector<std::string> Opcodes(int target);
    static std::string State(int target, const std::string& key);
};

}  // namespace scantest
