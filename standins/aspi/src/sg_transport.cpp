/*
 * Scans the sg nodes once, at construction, to build a fixed map of adapters and targets, then
 * runs commands on one worker thread. execute looks up the node, queues a job and wakes the
 * worker; run takes jobs in queue order, and run_one opens the node, issues the ioctl and closes
 * it again for each command. The mutex covers the queue and the stopping flag. The map needs no
 * lock, because it is complete before the worker starts and only read afterwards.
 */
#include "sg_transport.h"

#include <algorithm>
#include <cerrno>
#include <set>

#include "aspi/wnaspi32.h"
#include "bus_config.h"
#include "sg_translate.h"

namespace aspi {

namespace {

std::string first_line(std::string text) {
    const auto end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.resize(end);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    return text;
}

}  // namespace

SgTransport::SgTransport(SgSystem system) : system_(std::move(system)) {
    std::map<std::pair<int, int>, std::string> by_host;  // (host, id) -> path
    std::set<int> hosts;
    for (int n = 0; n < kMaxSgDevices; ++n) {
        const std::string path = "/dev/sg" + std::to_string(n);
        int error = 0;
        const int fd = system_.open(path, error);
        if (fd < 0) continue;
        sg_scsi_id id{};
        if (system_.ioctl(fd, SG_GET_SCSI_ID, &id, error) == 0 && id.channel == 0 && id.lun == 0 &&
            id.scsi_id >= 0 && id.scsi_id < kTargets && id.host_no >= 0) {
            // emplace keeps an existing entry, so if two nodes report the same host and ID, the
            // lower-numbered node stays.
            by_host.emplace(std::make_pair(id.host_no, id.scsi_id), path);
            hosts.insert(id.host_no);
        }
        system_.close(fd);
    }
    // The set iterates in ascending order, which fixes the numbering: hosts 2 and 5 become
    // adapters 0 and 1.
    for (int host : hosts) {
        if (static_cast<int>(hosts_.size()) == kMaxAdapters) break;
        const int adapter = static_cast<int>(hosts_.size());
        hosts_.push_back(host);
        auto name =
            system_.read_text("/sys/class/scsi_host/host" + std::to_string(host) + "/proc_name");
        std::string id = name ? first_line(*name) : std::string();
        identifiers_.push_back(id.empty() ? "host" + std::to_string(host) : id);
        for (const auto& [key, path] : by_host) {
            if (key.first == host) paths_[{adapter, key.second}] = path;
        }
    }
    // Started last, so the worker never sees a half-built map.
    worker_ = std::thread([this] { run(); });
}

SgTransport::~SgTransport() {
    {
        // Setting the flag under the lock keeps the worker from missing the wake-up between
        // testing its condition and going to sleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

int SgTransport::adapter_count() const { return static_cast<int>(hosts_.size()); }

std::string SgTransport::identifier(int adapter) const {
    if (adapter < 0 || adapter >= adapter_count()) return {};
    return identifiers_[adapter];
}

std::string SgTransport::device_path(int adapter, int target) const {
    auto it = paths_.find({adapter, target});
    return it == paths_.end() ? std::string() : it->second;
}

void SgTransport::execute(const Command& command, Completion done) {
    Job job;
    // A LUN other than 0 gets an empty path, which run_one answers on the worker as a selection
    // timeout.
    job.path = command.lun == 0 ? device_path(command.adapter, command.target) : std::string();
    job.cdb.assign(command.cdb.begin(), command.cdb.end());
    job.command = command;
    job.done = std::move(done);
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
        // The copied span still refers to the caller's CDB; it is pointed at the job's own copy
        // before the lock is released and the worker can take the job.
        queue_.back().command.cdb = queue_.back().cdb;
    }
    wake_.notify_one();
}

bool SgTransport::device_control(int, int, const std::vector<std::string>&, std::string& reply) {
    reply = "device controls exist on the simulated bus only (transport is sg)";
    return false;
}

void SgTransport::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping, nothing left
            job = std::move(queue_.front());
            queue_.pop_front();
            job.command.cdb = job.cdb;
        }
        Result result = run_one(job);
        // Runs without the lock held, so a completion may call execute again without deadlock.
        job.done(std::move(result));
    }
}

Result SgTransport::run_one(const Job& job) {
    if (job.path.empty()) {
        Result none;
        none.host_status = HASTAT_SEL_TO;
        return none;
    }
    int error = 0;
    const int fd = system_.open(job.path, error);
    if (fd < 0) {
        sg_io_hdr unused{};
        return from_sg_io(unused, -1, error, SgBuffers{});
    }
    SgBuffers buffers;
    sg_io_hdr header = to_sg_io(job.command, buffers);
    const int rc = system_.ioctl(fd, SG_IO, &header, error);
    system_.close(fd);
    return from_sg_io(header, rc, error, buffers);
}

}  // namespace aspi
