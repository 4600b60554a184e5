/*
 * Loads a whole regular file into a byte vector, or gives a reason in words why it could not. Thin
 * wrappers hide the Windows and POSIX calls, so the reading itself is written once.
 * read_document_file opens the path, checks type and size on the open descriptor, lets read_all
 * fill the vector and closes the descriptor on success and failure alike. The size limit is
 * applied twice: to the size reported before reading and to the bytes really received.
 */
#include "document_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace simscsi {
namespace {

#if defined(_WIN32)
using Stat = struct _stat64;
int open_read(const std::string& path) { return _open(path.c_str(), _O_RDONLY | _O_BINARY); }
int stat_of(int fd, Stat* st) { return _fstat64(fd, st); }
// _read takes a 32-bit count and returns an int, so one call asks for at most 1 GiB; a shorter
// result is fine, as read_all loops.
long read_some(int fd, uint8_t* p, size_t n) {
    return _read(fd, p, static_cast<unsigned>(std::min<size_t>(n, 1u << 30)));
}
void close_file(int fd) { _close(fd); }
#else
using Stat = struct stat;
// Non-blocking, so that naming a FIFO without a writer cannot hang here;
// only regular files are read after the check, where it changes nothing.
int open_read(const std::string& path) {
    std::string native = path;
    std::replace(native.begin(), native.end(), '\\', '/');
    return open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}
int stat_of(int fd, Stat* st) { return fstat(fd, st); }
long read_some(int fd, uint8_t* p, size_t n) {
    ssize_t got;
    // A read interrupted by a signal is repeated, not reported as an error.
    do {
        got = read(fd, p, n);
    } while (got < 0 && errno == EINTR);
    return static_cast<long>(got);
}
void close_file(int fd) { close(fd); }
#endif

std::string limit_text() { return std::to_string(kMaxDocumentFileBytes >> 20) + " MiB"; }

// Reads the regular file fd of st_size bytes; one byte more than that is
// asked for, so that a file growing past the limit is noticed.
bool read_all(int fd, uint64_t size, const std::string& path, std::vector<uint8_t>& bytes,
              std::string& error) {
    bytes.resize(static_cast<size_t>(size) + 1);
    size_t have = 0;
    while (have < bytes.size()) {
        const long got = read_some(fd, bytes.data() + have, bytes.size() - have);
        if (got < 0) {
            error = path + ": read error (" + std::strerror(errno) + ")";
            return false;
        }
        if (got == 0) break;
        have += static_cast<size_t>(got);
        if (have > kMaxDocumentFileBytes) {
            error = path + ": larger than the document limit of " + limit_text();
            return false;
        }
        // A full buffer means the file outgrew its reported size. A file of 100 bytes gets 101; if
        // all 101 fill, the buffer grows to 202, but never beyond the limit plus one, which is
        // enough to notice an oversized file.
        if (have == bytes.size())
            bytes.resize(std::min<uint64_t>(2 * have, kMaxDocumentFileBytes + 1));
    }
    bytes.resize(have);
    return true;
}

}  // namespace

bool read_document_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    const int fd = open_read(path);
    if (fd < 0) {
        error = "cannot open " + path + " (" + std::strerror(errno) + ")";
        return false;
    }
    Stat st{};
    bool ok = false;
    if (stat_of(fd, &st) != 0) {
        error = "cannot open " + path + " (" + std::strerror(errno) + ")";
    } else if ((st.st_mode & S_IFMT) != S_IFREG) {
        error = path + ": not a regular file";
    } else if (static_cast<uint64_t>(st.st_size) > kMaxDocumentFileBytes) {
        error = path + ": " + std::to_string(static_cast<uint64_t>(st.st_size)) +
                " bytes, larger than the document limit of " + limit_text();
    } else {
        // Caught here so that the descriptor is still closed below.
        try {
            ok = read_all(fd, static_cast<uint64_t>(st.st_size), path, bytes, error);
        } catch (const std::bad_alloc&) {
            error = path + ": not enough memory";
        }
    }
    close_file(fd);
    return ok;
}

}  // namespace simscsi
