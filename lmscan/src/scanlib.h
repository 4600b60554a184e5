// The scanner access library bound directly, for the tools that talk to it
// without the ISIS driver (push buttons, flash memory, the selection
// dialog): the kit's binding, with a sentence for the library's status code
// of the last failure that says what to do.
#pragma once

#include <string>

#include "lmclient/scanner_library.h"

namespace lmscan {

class ScannerLibrary : public lmclient::ScannerLibrary {
public:
    std::string LastErrorText() const;
};

}  // namespace lmscan
