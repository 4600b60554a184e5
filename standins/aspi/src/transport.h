// The transport behind the request engine: something that executes one CDB at
// an adapter, a target and LUN 0 with a data buffer and reports what a host
// adapter reports (host status, target status, sense bytes, bytes moved).
// Two exist: the simulated bus and, on Linux, the SG_IO pass-through.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace aspi {

enum class Direction : uint8_t { None, In, Out };

// When the transport's answer becomes visible to the caller.
enum class Delivery : uint8_t {
    Normal,  // after the bus latency
    Late,    // after the bus latency plus Result::extra_delay_ms
    Never,   // not at all; only an abort ends the request
};

struct Command {
    uint8_t adapter = 0;
    uint8_t target = 0;
    uint8_t lun = 0;
    std::span<const uint8_t> cdb;
    Direction dir = Direction::None;
    std::span<uint8_t> data;  // the request's own buffer; valid until `done` ran
    uint32_t timeout_ms = 0;  // for transports that need one (0: theirs)
};

struct Result {
    uint8_t host_status = 0;    // HASTAT_*
    uint8_t target_status = 0;  // SCSI status byte
    uint32_t transferred = 0;   // bytes moved, from the start of the buffer
    std::vector<uint8_t> sense;
    Delivery delivery = Delivery::Normal;
    uint32_t extra_delay_ms = 0;
};

using Completion = std::function<void(Result)>;

class Transport {
public:
    virtual ~Transport() = default;
    virtual int adapter_count() const = 0;
    // The adapter's identifier (at most 16 characters are reported).
    virtual std::string identifier(int adapter) const = 0;
    // Run one command. `done` is called exactly once: before execute returns
    // or later from another thread; the command's buffers stay valid until.
    virtual void execute(const Command& command, Completion done) = 0;
    // Text controls for the device at (adapter, target); false with a reason.
    virtual bool device_control(int adapter, int target, const std::vector<std::string>& words,
                                std::string& reply) = 0;
};

// The direction of a request's data phase from its flags: SRB_DIR_IN, SRB_DIR_OUT,
// both bits (no data phase) or neither, in which case the command decides (the
// commands that send data to the device are data-out, the others data-in).
Direction resolve_direction(uint8_t srb_flags, std::span<const uint8_t> cdb, uint32_t length);

}  // namespace aspi
