// lmscan buttons: watch the scanners' push buttons.
#include <cstdio>

#include "commands.h"
#include "exit_status.h"

namespace lmscan {

int RunButtons(int, char**) {
    std::fputs("lmscan buttons: not available yet\n", stderr);
    return kExitFailure;
}

}  // namespace lmscan
