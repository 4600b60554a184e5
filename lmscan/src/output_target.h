// Where a file lmscan writes ends up. A regular file (or a name that is
// absent) is written as a fresh partial file beside it and renamed over it
// when complete, so that an interrupted write never leaves a file that looks
// complete and a reader never sees half of one. A device or FIFO is written
// directly: renaming over it would replace the device node itself. A name
// that is a symbolic link stands for its target: the target is what gets
// replaced, and the link stays.
#pragma once

#include <string>

namespace lmscan {

struct OutputTarget {
    std::string name;     // as named on the command line (for messages)
    std::string final;    // the name replaced when complete: `name`, or a link's target
    std::string written;  // what is opened: the partial file, or the device
    bool direct = false;  // a device or FIFO: no partial file, nothing renamed
};

// The target of `name` with a partial file name that nothing has yet (not
// even a dangling link): NAME.part, else NAME.1.part, NAME.2.part, ... No
// file is created. False with the reason (a folder, a folder that is not
// there or takes no files, a link loop).
bool PlanTarget(const std::string& name, OutputTarget* target, std::string* reason);

// The complete partial file renamed over `final` (nothing for a device).
bool CommitTarget(const OutputTarget& target, std::string* reason);
// The partial file removed (nothing for a device).
void DiscardTarget(const OutputTarget& target);

}  // namespace lmscan
