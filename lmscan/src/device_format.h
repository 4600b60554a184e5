// -f FORMAT: the scanners one line each (or as the format says) with
// scanimage's escapes, for scripts: %d the device's name (lumedra:A:T), %v
// the vendor, %m the model, %t the type, %i the index in -L's order (from 0),
// %n a newline and %% a percent sign.
#pragma once

#include <string>
#include <vector>

#include "devices.h"

namespace lmscan {

// False with the reason when FORMAT holds an escape of no meaning (or ends
// in a lone %).
bool CheckListFormat(const std::string& format, std::string* error);

// FORMAT for every device in turn; FORMAT passed CheckListFormat. `type`
// is the same for every device of the driver.
std::string FormattedList(const std::vector<Device>& devices, const std::string& format);

}  // namespace lmscan
