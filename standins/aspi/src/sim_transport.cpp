/*
 * Builds the configured devices once and then answers commands by calling them directly. A
 * position without a device holds a null pointer, and the private device lookup turns that, an
 * index out of range or a nonzero LUN into the same null result. execute reports this null as a
 * selection timeout, device_control as a text reason. There is no queue or thread here: a command
 * is finished, and its completion run, before execute returns.
 */
#include "sim_transport.h"

#include <algorithm>

#include "aspi/wnaspi32.h"

namespace aspi {

namespace {

simscsi::DataDir to_device(Direction dir) {
    switch (dir) {
        case Direction::In:
            return simscsi::DataDir::In;
        case Direction::Out:
            return simscsi::DataDir::Out;
        case Direction::None:
            break;
    }
    return simscsi::DataDir::None;
}

Delivery from_device(simscsi::Delivery delivery) {
    switch (delivery) {
        case simscsi::Delivery::Late:
            return Delivery::Late;
        case simscsi::Delivery::Never:
            return Delivery::Never;
        case simscsi::Delivery::Normal:
            break;
    }
    return Delivery::Normal;
}

}  // namespace

SimTransport::SimTransport(const BusConfig& config, const std::string& state_dir,
                           std::vector<std::string>& errors) {
    adapters_.resize(config.adapters.size());
    for (size_t a = 0; a < config.adapters.size(); ++a) {
        adapters_[a].identifier = config.adapters[a].identifier;
        for (int t = 0; t < kTargets; ++t) {
            const std::string& kind = config.adapters[a].targets[t];
            // An empty kind means an unoccupied position, which is no error and leaves the pointer
            // null.
            if (kind.empty()) continue;
            simscsi::DeviceContext context{state_dir, static_cast<int>(a), t};
            std::string error;
            auto device = simscsi::create_device(kind, context, error);
            if (!device) {
                errors.push_back("[adapter" + std::to_string(a) + "] target" + std::to_string(t) +
                                 "=" + kind + ": " + (error.empty() ? "unknown device" : error) +
                                 "; left empty");
                // A device that cannot be made costs only its own position; the loop goes on with
                // the next target.
                continue;
            }
            adapters_[a].devices[t] = std::move(device);
        }
    }
}

int SimTransport::adapter_count() const { return static_cast<int>(adapters_.size()); }

std::string SimTransport::identifier(int adapter) const {
    if (adapter < 0 || adapter >= adapter_count()) return {};
    return adapters_[adapter].identifier;
}

// Callers get a borrowed pointer; the adapter's array keeps ownership.
simscsi::SimDevice* SimTransport::device(int adapter, int target, int lun) const {
    if (adapter < 0 || adapter >= adapter_count() || target < 0 || target >= kTargets || lun != 0) {
        return nullptr;
    }
    return adapters_[adapter].devices[target].get();
}

void SimTransport::execute(const Command& command, Completion done) {
    simscsi::SimDevice* dev = device(command.adapter, command.target, command.lun);
    Result result;
    if (!dev) {
        result.host_status = HASTAT_SEL_TO;  // nobody answers the selection
        done(std::move(result));
        return;
    }
    simscsi::CommandRequest request;
    request.cdb = command.cdb;
    request.dir = to_device(command.dir);
    request.data = command.data;
    simscsi::Outcome outcome = dev->submit(request);
    result.host_status = outcome.host_status;
    result.target_status = outcome.status;
    // The count is capped at the request's buffer: a device that reports 512 bytes for a 36-byte
    // buffer yields 36.
    result.transferred =
        std::min<uint32_t>(outcome.transferred, static_cast<uint32_t>(command.data.size()));
    result.sense = std::move(outcome.sense);
    result.delivery = from_device(outcome.delivery);
    // The delay and delivery kind are only passed on; nothing waits here, and even a late or
    // never-delivered result reaches the completion at once.
    result.extra_delay_ms = outcome.extra_delay_ms;
    done(std::move(result));
}

bool SimTransport::device_control(int adapter, int target, const std::vector<std::string>& words,
                                  std::string& reply) {
    // The LUN is left at its default of 0, the only one that the lookup accepts.
    simscsi::SimDevice* dev = device(adapter, target);
    if (!dev) {
        reply =
            "no device at adapter " + std::to_string(adapter) + " target " + std::to_string(target);
        return false;
    }
    return dev->control(words, reply);
}

}  // namespace aspi
