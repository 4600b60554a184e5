// Profile files on disk, shared by processes that each read and write them
// whole. A profile is the regular file at its name: a name that is a symbolic
// link, a FIFO, a device or a folder is never opened through, read or
// replaced.
//
// Readers take no lock: a writer never changes the file in place but renames a
// complete new file over it, so one open of the name reads either the old
// content or the new, never a mixture.
//
// Writers serialise on the lock file "<profile>.lock" beside the profile,
// held with flock() for the whole read-modify-write. flock() locks belong to
// the open file description and every update opens the lock file anew, so two
// threads of one process exclude each other as two processes do (POSIX
// record locks, held per process, would let the threads through). The lock
// file is left in place afterwards: removing it would let a waiter lock a file
// that no longer has the name the next writer opens.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace lmplat {

// The whole content of the profile at path (opened once). False when there is
// no such file, the name is not a regular file, or reading fails.
bool profile_read(const std::string& path, std::string& out);

// Change the profile at path as one step against other writers: under the
// lock, edit() gets the current content ("" for a missing file) and returns
// the new content, or nothing when the file stays as it is. The new content
// goes to a fresh file in the same folder, flushed to disk and renamed over
// the profile with the old file's permissions (a new file gets 0644 less the
// umask). False, with the old file untouched and no temporary file left, when
// the lock cannot be taken, the name is refused or the new file cannot be
// written in full.
bool profile_update(const std::string& path,
                    const std::function<std::optional<std::string>(const std::string&)>& edit);

// An exclusive flock() on the lock file at path (made when missing, never
// through a link or onto a device), waited for: the open descriptor that
// holds it, or -1 when the file cannot be opened or locked. Each call opens
// the file anew, so threads of one process exclude each other too; a second
// lock of the same file by the holder waits for ever. unlock_file(fd) closes
// the descriptor, which ends the lock (as the holder's exit does).
int lock_file(const std::string& path);
void unlock_file(int fd);

}  // namespace lmplat
