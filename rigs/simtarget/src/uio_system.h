// The handler's system calls: the UIO devices in sysfs, the device node, its
// mapping, waiting for the kernel and kicking it. This is the one place where
// the handler reaches the operating system: UIO nodes, mmap and poll have no
// counterpart in the platform layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tcmu_ring.h"
#include "uio_name.h"

namespace simtarget {

struct UioCandidate {
    std::string node;       // /dev/uioN
    std::string sysfs;      // <class folder>/uioN
    UioName name;           // parsed from <sysfs>/name
    uint64_t map_size = 0;  // <sysfs>/maps/map0/size; 0 when unreadable
};

// The target_core_user devices under a UIO class folder (normally
// /sys/class/uio), in the order of their numbers.
std::vector<UioCandidate> list_tcmu_devices(const std::string& class_folder,
                                            const std::string& dev_folder);

class UioDevice {
public:
    UioDevice() = default;
    ~UioDevice();
    UioDevice(const UioDevice&) = delete;
    UioDevice& operator=(const UioDevice&) = delete;

    // Open the node and map `size` bytes of its first map; false with the
    // reason in error.
    bool open(const std::string& node, uint64_t size, std::string& error);
    RingRegion region() const { return {base_, size_}; }
    // Wait up to timeout_ms for the kernel's next notice: 1 on a notice, 0 on
    // the time-out or a signal, -1 on an error (reason in error).
    int wait(int timeout_ms, std::string& error);
    // Tell the kernel that entries were answered.
    bool kick(std::string& error);

private:
    int fd_ = -1;
    uint8_t* base_ = nullptr;
    size_t size_ = 0;
};

// Sleep for a short while (waiting for the device to appear).
void pause_ms(int ms);
// SIGTERM and SIGINT set the flag stop_requested() reads (no restart of
// interrupted waits).
void catch_stop_signals();
bool stop_requested();

}  // namespace simtarget
