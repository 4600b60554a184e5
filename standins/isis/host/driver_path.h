// Where an entry of the driver list (PIXDRV.INI) leads. The file is outside
// data: whoever can write it must not make a program load a module from
// anywhere but below the Windows directory.
#pragma once

#include <string>

namespace isis {

struct DriverPath {
    std::string path;   // the module to load, when error is empty
    std::string error;  // why the entry is refused
};

// The module of entry `name` with value `value` (e.g. "\ISIS\LUMEDRA.dll")
// below `windows_dir`. Refused: a value that is not a path below the
// directory (no leading backslash, a second one making it a network path,
// a drive letter or other colon, ".." segments that climb out) and one whose
// resolved form (links followed) is not inside the directory's own resolved
// form. A module that cannot be resolved (missing) is refused as well.
DriverPath ResolveDriverPath(const std::string& windows_dir, const std::string& name,
                             const std::string& value);

}  // namespace isis
