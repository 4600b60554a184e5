// How lmscan opens the files it writes. A file is created new, never opened
// through a name that is already there: a file or a link in the way is never
// written through or truncated, so that a name planted beside the output
// cannot redirect the page elsewhere. Devices and FIFOs are the exception:
// they are written where they are (their data goes to whoever reads them).
#pragma once

#include <cstdio>
#include <string>

namespace lmscan {

// `path` created exclusively for reading and writing, not following a link
// (O_CREAT|O_EXCL|O_NOFOLLOW; CREATE_NEW on Windows). Null with errno's
// value in *error (EEXIST when anything has the name, a link included).
FILE* CreateNewFile(const std::string& path, int* error);

// An existing device or FIFO opened for writing. A regular file is refused
// (EEXIST: it is replaced by renaming a new file over it, never rewritten),
// a folder too (EISDIR).
FILE* OpenDeviceFile(const std::string& path, int* error);

// Whether `path` (a link followed) is a device, FIFO or other file that is
// not a regular file or folder: written where it is, never renamed over.
bool IsDevice(const std::string& path);

// A new file, else the device or FIFO of that name: what an image writer
// writes to. Null with the reason ("cannot create PATH: ...").
FILE* OpenOutputFile(const std::string& path, std::string* reason);

}  // namespace lmscan
