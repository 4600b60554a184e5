// libtiff reports errors through process-wide handlers; ours keeps the last
// error of the calling thread, for the writer whose call just failed.
#pragma once

#include <string>

namespace lmscan::detail {

// Installs the handlers (warnings are dropped) and clears this thread's
// last error.
void StartTiffErrors();
// This thread's last libtiff error, or `fallback` when there was none.
std::string LastTiffError(const char* fallback);

}  // namespace lmscan::detail
