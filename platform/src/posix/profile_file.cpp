// Whole-file reads and locked, renamed writes of profile files (see
// profile_file.h for the rules every process follows).
#include "profile_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string_view>

namespace lmplat {
namespace {

// Flags for opening a name that must be a regular file of its own: no link
// is followed, and a FIFO or terminal that took the name can neither block
// the open nor become the controlling terminal.
constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

constexpr mode_t kNewFileMode = 0644;  // less the umask, as open() applies it

enum class Opened { file, absent, refused };

// Open an existing name read-only when it is a regular file. lstat() first,
// so that a device is never opened at all; fstat() then checks what was
// opened, in case the name changed in between.
Opened open_regular(const std::string& path, int& fd, struct stat& st) {
    fd = -1;
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Opened::absent : Opened::refused;
    if (!S_ISREG(st.st_mode)) return Opened::refused;
    fd = ::open(path.c_str(), O_RDONLY | kOpenFlags);
    if (fd < 0) return errno == ENOENT ? Opened::absent : Opened::refused;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        fd = -1;
        return Opened::refused;
    }
    return Opened::file;
}

bool read_all(int fd, std::string& out) {
    out.clear();
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            out.append(chunk, static_cast<size_t>(n));
        } else if (n == 0) {
            return true;
        } else if (errno != EINTR) {
            return false;
        }
    }
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n > 0) {
            data.remove_prefix(static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            return false;  // ENOSPC, EFBIG, EIO, ...
        }
    }
    return true;
}

// The lock file is opened read-only (flock() needs no more), so a user who
// may write the profile can lock it whoever made the lock file. When it is
// missing it is made exclusively; losing that race to another writer means
// opening the one it made.
int open_lock_file(const std::string& path) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = -1;
        struct stat st;
        const Opened got = open_regular(path, fd, st);
        if (got == Opened::file) return fd;
        if (got == Opened::refused) return -1;
        fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | kOpenFlags, kNewFileMode);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// The exclusive lock of one profile, held while the object lives.
class ProfileLock {
public:
    explicit ProfileLock(const std::string& profile) : fd_(lock_file(profile + ".lock")) {}
    ~ProfileLock() { unlock_file(fd_); }
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};

// A fresh, hidden name in the profile's folder for its next content.
std::string temp_name(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    const size_t slash = path.rfind('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, base) + "." + path.substr(base) + "." + std::to_string(::getpid()) + "." +
           std::to_string(counter.fetch_add(1)) + ".tmp";
}

// Create the temporary file exclusively; a name left behind by an earlier
// process of the same number is skipped.
int create_temp(const std::string& path, std::string& name) {
    for (int attempt = 0; attempt < 64; ++attempt) {
        name = temp_name(path);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | kOpenFlags, kNewFileMode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Put content at path through a temporary file: written, flushed, given the
// old file's permissions (none: a new file) and renamed over the name.
bool replace(const std::string& path, const std::string& content, std::optional<mode_t> mode) {
    std::string temp;
    const int fd = create_temp(path, temp);
    if (fd < 0) return false;
    bool ok = (!mode || ::fchmod(fd, *mode) == 0) && write_all(fd, content) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

}  // namespace

int lock_file(const std::string& path) {
    const int fd = open_lock_file(path);
    while (fd >= 0 && ::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

void unlock_file(int fd) {
    if (fd >= 0) ::close(fd);
}

bool profile_read(const std::string& path, std::string& out) {
    int fd;
    struct stat st;
    if (open_regular(path, fd, st) != Opened::file) return false;
    const bool ok = read_all(fd, out);
    ::close(fd);
    return ok;
}

bool profile_update(const std::string& path,
                    const std::function<std::optional<std::string>(const std::string&)>& edit) {
    const ProfileLock lock(path);
    if (!lock.held()) return false;
    int fd;
    struct stat st;
    std::string content;
    std::optional<mode_t> mode;
    switch (open_regular(path, fd, st)) {
        case Opened::refused:
            return false;
        case Opened::absent:
            break;
        case Opened::file: {
            const bool ok = read_all(fd, content);
            ::close(fd);
            if (!ok) return false;
            mode = st.st_mode & 07777;
            break;
        }
    }
    const std::optional<std::string> next = edit(content);
    return !next || replace(path, *next, mode);
}

}  // namespace lmplat
