// ISIS error statuses as one clear line and an exit status.
#pragma once

#include <cstdint>
#include <string>

#include "isis/host.h"

namespace lmscan {

struct Failure {
    std::string message;  // one line, no "lmscan:" prefix
    int exit_status = 1;
};

// Where in the run a status came from: the same error number can mean
// different things (-4405 at open is a scanner that does not answer, during
// a page one that stopped answering).
enum class Stage { Open, PageStart, Read, NextPage, Setting };

// `driver` (may be null) supplies the driver's own string for the error.
Failure DescribeStatus(int32_t status, Stage stage, isis::Driver* driver,
                       bool flatbed_available = true);

// After a page start failed: when the scanner access library's last status
// is the scanner refusing the scan settings (the driver reports that as a
// scanner that does not answer, after the library's ready wait), what it
// refused; false otherwise. Asks the library the driver loaded.
bool SettingsRefused(isis::Driver* driver, std::string* what);

}  // namespace lmscan
