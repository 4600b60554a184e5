/*
 * Brings the library up on the bus a case has loaded, then reads back what reached a target of
 * adapter 0 and what state it reports.
 */
#include "services_fixture.h"

#include <sstream>

#include "core/library_exports.h"
#include "core/state.h"

namespace scantest {

namespace lm = lmaspi;

void ServiceTest::Ready(bool abilities) {
    ASSERT_EQ(lm::InitializeDriver(), 1);
    ASSERT_EQ(lm::InitializeScanner(), 1);
    if (abilities) {
        SCANNERABILITY ability{};
        lm::GetScannerAbility(&ability);
    }
    // Drops the commands that initialisation itself sent, so Opcodes shows just the case's own.
    for (int t = 0; t < 7; ++t) {
        if (lm::DeviceKind[0][t]) ClearDeviceLog(0, t);
    }
}

std::vector<std::string> ServiceTest::Opcodes(int target) {
    std::vector<std::string> ops;
    for (const LoggedCommand& c : DeviceCommands(0, target)) ops.push_back(c.cdb.substr(0, 2));
    return ops;
}

std::string ServiceTest::State(int target, const std::string& key) {
    std::istringstream in(Sim("dev 0 " + std::to_string(target) + " state"));
    for (std::string line; std::getline(in, line);) {
        // Matching "=" too keeps key "a" from taking the line "ab=1".
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return "(no " + key + ")";
}

}  // namespace scantest
