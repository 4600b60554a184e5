// The SG_IO transport (Linux): real SCSI devices through the sg driver.
// Adapter n is the n-th SCSI host (by host number) that has an sg device at
// channel 0, LUN 0; the target is the device's SCSI ID. Commands run one at a
// time on a worker thread of the transport and complete through the request
// engine like any other. Everything that touches the system goes through
// SgSystem, so tests can put a fake device behind it.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "transport.h"

namespace aspi {

struct SgSystem {
    // A descriptor, or -1 with errno in `error`.
    std::function<int(const std::string& path, int& error)> open;
    // ioctl(fd, request, arg); -1 with errno in `error`.
    std::function<int(int fd, unsigned long request, void* arg, int& error)> ioctl;
    std::function<void(int fd)> close;
    // A small text file (sysfs), or nullopt.
    std::function<std::optional<std::string>(const std::string& path)> read_text;
};

SgSystem real_sg_system();

class SgTransport final : public Transport {
public:
    static constexpr int kMaxSgDevices = 64;  // /dev/sg0 .. /dev/sg63 are looked at

    explicit SgTransport(SgSystem system);
    ~SgTransport() override;  // runs what was queued, then stops the worker

    int adapter_count() const override;
    std::string identifier(int adapter) const override;
    void execute(const Command& command, Completion done) override;
    bool device_control(int adapter, int target, const std::vector<std::string>& words,
                        std::string& reply) override;

    // The sg device node at (adapter, target), or empty.
    std::string device_path(int adapter, int target) const;

private:
    struct Job {
        std::string path;
        Command command;
        std::vector<uint8_t> cdb;  // the command's CDB points here
        Completion done;
    };

    void run();
    Result run_one(const Job& job);

    SgSystem system_;
    std::vector<int> hosts_;  // adapter index -> SCSI host number
    std::vector<std::string> identifiers_;
    std::map<std::pair<int, int>, std::string> paths_;  // (adapter, target) -> /dev/sgN

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace aspi
