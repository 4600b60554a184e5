/*
 * Opens output files so that a regular file already at the path is refused rather than
 * overwritten. OpenOutputFile first tries exclusive creation, and only when the name is taken does
 * it try to open what is there as a device. Failures travel as errno values on both platforms, so
 * the Windows half translates its system codes, and the fallback depends on EEXIST coming through
 * exactly. Each opened handle or descriptor passes to StreamOf, which turns it into a stdio stream
 * or closes it.
 */
#include "new_file.h"

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lmscan {

namespace {

#if defined(_WIN32)

// Both "exists" codes must become EEXIST, or OpenOutputFile would never try the device. Codes not
// listed end as EIO.
int ErrnoOf(DWORD code) {
    switch (code) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        default:
            return EIO;
    }
}

// The C runtime's stream over a handle; the handle is closed on failure.
FILE* StreamOf(HANDLE handle, const char* mode, int* error) {
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        *error = EIO;
        return nullptr;
    }
    // From here the descriptor owns the handle, so a failure closes the descriptor and not the
    // handle as well.
    FILE* f = _fdopen(fd, mode);
    if (!f) {
        *error = errno ? errno : EIO;
        _close(fd);
    }
    return f;
}

#else

FILE* StreamOf(int fd, const char* mode, int* error) {
    FILE* f = fdopen(fd, mode);
    if (!f) {
        *error = errno ? errno : EIO;
        close(fd);
    }
    return f;
}

#endif

}  // namespace

#if defined(_WIN32)

FILE* CreateNewFile(const std::string& path, int* error) {
    // Shared for reading and writing, as the C runtime's own files are.
    const HANDLE h =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *error = ErrnoOf(GetLastError());
        return nullptr;
    }
    return StreamOf(h, "wb+", error);
}

FILE* OpenDeviceFile(const std::string& path, int* error) {
    const HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *error = ErrnoOf(GetLastError());
        return nullptr;
    }
    // The type is asked of the open handle, not of the name, so the answer holds for the very
    // object that will be written.
    if (GetFileType(h) == FILE_TYPE_DISK) {
        CloseHandle(h);
        *error = EEXIST;
        return nullptr;
    }
    return StreamOf(h, "wb", error);
}

bool IsDevice(const std::string& path) {
    // Access 0 is enough to ask for the type and requests no reading or writing. The backup flag
    // lets a folder open too; it counts as disk and gives false.
    const HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const DWORD type = GetFileType(h);
    CloseHandle(h);
    return type != FILE_TYPE_DISK && type != FILE_TYPE_UNKNOWN;
}

#else

bool IsDevice(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

FILE* CreateNewFile(const std::string& path, int* error) {
    // O_EXCL makes the check for the name and the creation one step. The umask still narrows mode
    // 0666.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = errno;
        return nullptr;
    }
    return StreamOf(fd, "wb+", error);
}

FILE* OpenDeviceFile(const std::string& path, int* error) {
    // No O_CREAT: the name is there already; no O_TRUNC: nothing to cut.
    // A FIFO waits here for its reader, as any writer of one does.
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return nullptr;
    }
    struct stat st {};
    // Checked on the descriptor, so the name cannot come to mean another file between the check
    // and the writing.
    if (fstat(fd, &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
        *error = S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
        close(fd);
        return nullptr;
    }
    return StreamOf(fd, "wb", error);
}

#endif

FILE* OpenOutputFile(const std::string& path, std::string* reason) {
    int error = 0;
    FILE* f = CreateNewFile(path, &error);
    // For /dev/null the first call gives EEXIST and this one opens it. For a regular file both
    // give EEXIST, which becomes the reported reason; other errors, such as a missing folder, skip
    // the second try.
    if (!f && error == EEXIST) f = OpenDeviceFile(path, &error);
    if (!f && reason) *reason = "cannot create " + path + ": " + std::strerror(error);
    return f;
}

}  // namespace lmscan
