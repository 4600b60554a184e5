// lumedra.conf values the backend cannot take: sane_init refuses the file
// with SANE_STATUS_INVAL and logs the reason, instead of scanning from a
// substitute (a shortened folder, the default bus, fewer control lines).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sane_fixture.h"

namespace sanetest {
namespace {

// Errors are logged at level 1; set before the backend reads the level.
const bool kLogged = setenv("SANE_DEBUG_LUMEDRA", "1", 0) == 0;

using Config = SaneTest;

TEST_F(Config, UnusableValuesAreRefusedWithTheirReason) {
    ASSERT_TRUE(kLogged);
    struct Case {
        const char* what;
        std::string bus_line, more, logged;
    } cases[] = {
        {"a value longer than the backend takes", "bus=bus.ini",
         "control1=" + std::string(9000, 'x') + "\n", "the value of control1 is longer than 8191"},
        {"a bus file that is not there", "bus=missing.ini", "", "missing.ini: no such file"},
        {"a control line past the last", "bus=bus.ini", "control65=dev 0 2 feeder jam on\n",
         "control65: at most 64 control lines"},
        // Keys match in any case, and every number up to 1024 is looked at.
        {"a control key past the last in capitals", "bus=bus.ini",
         "control1=dev 0 2 feeder jam on\nCONTROL70 = dev 0 2 feeder jam on\n",
         "control70: at most 64 control lines"},
        {"the last number looked at", "bus=bus.ini",
         "; control2 is not a key here\ncontrol1024=dev 0 2 feeder jam on\n",
         "control1024: at most 64 control lines"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        const SANE_Status status = TryInit(c.bus_line + "\n" + c.more);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, SANE_STATUS_INVAL);
        EXPECT_NE(err.find(c.logged), std::string::npos) << err;
        EXPECT_NE(err.find("the backend is not started"), std::string::npos) << err;
    }
}

}  // namespace
}  // namespace sanetest
