// lmscan flash: the scanner's flash memory.
#include <cstdio>

#include "commands.h"
#include "exit_status.h"

namespace lmscan {

int RunFlash(int, char**) {
    std::fputs("lmscan flash: not available yet\n", stderr);
    return kExitFailure;
}

}  // namespace lmscan
