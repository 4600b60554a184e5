/*
 * Finds the backstores' UIO nodes through sysfs, maps one and exchanges notices with the kernel
 * over its descriptor. A UioDevice has to be opened before wait or kick. Commands and answers pass
 * through the mapping, so the descriptor carries only wake-ups.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "uio_system.h"

namespace simtarget {
namespace {

// An unreadable file gives empty text, which parse_uio_name refuses and strtoull turns into 0.
std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    return text.str();
}

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

volatile std::sig_atomic_t g_stop = 0;

}  // namespace

std::vector<UioCandidate> list_tcmu_devices(const std::string& class_folder,
                                            const std::string& dev_folder) {
    namespace fs = std::filesystem;
    std::vector<std::pair<unsigned long, UioCandidate>> found;
    std::error_code ec;
    // With ec given, a class folder that cannot be opened yields no entries instead of an
    // exception, so the list is empty.
    for (const fs::directory_entry& entry : fs::directory_iterator(class_folder, ec)) {
        const std::string leaf = entry.path().filename().string();
        // The size test is needed because all_of accepts an empty range, and stoul below would
        // throw on a bare "uio".
        if (!leaf.starts_with("uio") || leaf.size() == 3 ||
            !std::all_of(leaf.begin() + 3, leaf.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const std::string sysfs = entry.path().string();
        const auto name = parse_uio_name(read_text(sysfs + "/name"));
        if (!name) continue;
        UioCandidate c;
        c.node = dev_folder + "/" + leaf;
        c.sysfs = sysfs;
        c.name = *name;
        // Base 0 takes the 0x prefix that sysfs writes.
        c.map_size = std::strtoull(read_text(sysfs + "/maps/map0/size").c_str(), nullptr, 0);
        found.emplace_back(std::stoul(leaf.substr(3)), std::move(c));
    }
    // Sorting by number puts uio2 before uio10, which sorting by name would not.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<UioCandidate> out;
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
}

UioDevice::~UioDevice() {
    if (base_ != nullptr) ::munmap(base_, size_);
    if (fd_ >= 0) ::close(fd_);
}

bool UioDevice::open(const std::string& node, uint64_t size, std::string& error) {
    if (size == 0) {
        error = node + ": no map size";
        return false;
    }
    fd_ = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
        error = errno_text(node);
        return false;
    }
    // UIO picks the map by the offset, in pages, so 0 is map0. MAP_SHARED lets the kernel see the
    // handler's writes.
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (p == MAP_FAILED) {
        error = errno_text(node + ": mmap");
        return false;
    }
    // Set only after mmap succeeded, so the destructor does not unmap MAP_FAILED; it still closes
    // the descriptor.
    base_ = static_cast<uint8_t*>(p);
    size_ = size;
    return true;
}

int UioDevice::wait(int timeout_ms, std::string& error) {
    pollfd p{fd_, POLLIN, 0};
    const int rc = ::poll(&p, 1, timeout_ms);
    if (rc < 0) {
        if (errno == EINTR) return 0;
        error = errno_text("poll");
        return -1;
    }
    if (rc == 0) return 0;
    // UIO hands out a 32-bit event count. The value is not used, but reading it consumes the
    // notice; otherwise the next poll would return at once.
    uint32_t count = 0;
    if (::read(fd_, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) {
        if (errno == EINTR || errno == EAGAIN) return 0;
        error = errno_text("read");
        return -1;
    }
    return 1;
}

bool UioDevice::kick(std::string& error) {
    // UIO accepts only a write of exactly four bytes.
    const uint32_t one = 1;
    if (::write(fd_, &one, sizeof one) != static_cast<ssize_t>(sizeof one)) {
        error = errno_text("write");
        return false;
    }
    return true;
}

void pause_ms(int ms) { ::usleep(static_cast<useconds_t>(ms) * 1000); }

void catch_stop_signals() {
    struct sigaction action {};
    action.sa_handler = [](int) { g_stop = 1; };
    sigemptyset(&action.sa_mask);
    // A signal during poll gives EINTR, wait returns 0, and the caller can then check
    // stop_requested.
    action.sa_flags = 0;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

bool stop_requested() { return g_stop != 0; }

}  // namespace simtarget
