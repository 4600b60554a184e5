// lmscan's subcommands beside scanning: `lmscan buttons ...` watches the
// scanners' push buttons, `lmscan flash ...` reads and writes a scanner's
// flash memory. argv[0] is the subcommand's name; each returns an exit status
// (exit_status.h).
#pragma once

namespace lmscan {

int RunButtons(int argc, char** argv);
int RunFlash(int argc, char** argv);

}  // namespace lmscan
