// The SG_IO transport's system calls. This file is the one place where the
// ASPI stand-in reaches the operating system around the platform layer: the
// sg driver's nodes and ioctls have no counterpart in it.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "sg_transport.h"

namespace aspi {

SgSystem real_sg_system() {
    SgSystem system;
    system.open = [](const std::string& path, int& error) {
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        error = fd < 0 ? errno : 0;
        return fd;
    };
    system.ioctl = [](int fd, unsigned long request, void* arg, int& error) {
        int rc;
        do {
            rc = ::ioctl(fd, request, arg);
        } while (rc < 0 && errno == EINTR);
        error = rc < 0 ? errno : 0;
        return rc;
    };
    system.close = [](int fd) { ::close(fd); };
    system.read_text = [](const std::string& path) -> std::optional<std::string> {
        std::ifstream in(path);
        if (!in) return std::nullopt;
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    };
    return system;
}

}  // namespace aspi
