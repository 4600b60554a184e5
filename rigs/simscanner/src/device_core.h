// The part every simulated device shares: the dispatch table from opcode to
// handler, fault injection around it, the command log and the common text
// controls. A device is a DeviceCore that registers a handler per command it
// implements; everything it does not register is an invalid operation code.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "command.h"
#include "command_log.h"
#include "fault_plan.h"
#include "simscanner/sim_device.h"

namespace simscsi {

class DeviceCore : public SimDevice {
public:
    explicit DeviceCore(DeviceContext context) : context_(std::move(context)) {}

    Outcome submit(const CommandRequest& request) final;
    bool control(const std::vector<std::string>& words, std::string& reply) final;

protected:
    // Runs with the device lock held, after the common CDB checks passed
    // (group length, LUN 0, control byte 0).
    using Handler = std::function<Reply(const Command&)>;
    void register_command(uint8_t opcode, Handler handler);

    // "key=value" lines of the device's own state, each ending in '\n';
    // the first is "model=...". Called with the device lock held.
    virtual void describe_state(std::string& text) const = 0;

    // Controls of the device's own (none yet in the shared set); return true
    // when the words were for it, with its result in ok. Lock held.
    virtual bool device_control(const std::vector<std::string>& words, std::string& reply,
                                bool& ok);

    const DeviceContext& context() const { return context_; }

private:
    Reply dispatch(const Command& command);

    DeviceContext context_;
    std::array<Handler, 256> handlers_{};
    FaultPlan faults_;
    CommandLog log_;
    uint64_t commands_ = 0;
    mutable std::mutex mutex_;
};

}  // namespace simscsi
