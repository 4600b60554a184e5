// The fixtures of the white-box tests: each case starts with the library in
// its load-time state, the Windows directory of the build's layout, the
// default platform, the virtual clock and the stand-in's default bus.
#pragma once

#include <gtest/gtest.h>

#include "scanlib_env.h"

namespace scantest {

// Each case starts with the library in its load-time state, the Windows
// directory of the build's layout, the default platform, the virtual clock
// and the stand-in's default bus.
class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// LibraryTest with InitializeDriver done and the command templates stored.
class DriverTest : public LibraryTest {
protected:
    void SetUp() override;
};

}  // namespace scantest
