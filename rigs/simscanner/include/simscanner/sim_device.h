// What the simulated SCSI bus sees at one target position: a device that takes
// one command at a time and answers it as hardware would, with the transport
// effects (late, never, host adapter errors) that fault injection asks for.
// The bus (in the ASPI stand-in) owns the positions; nothing else reaches a
// device except through the bus and the text controls below.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace simscsi {

enum class DataDir : uint8_t { None, In, Out };

struct CommandRequest {
    std::span<const uint8_t> cdb;  // 6, 10 or 12 bytes
    DataDir dir = DataDir::None;   // as the initiator announced it
    std::span<uint8_t> data;       // the transfer buffer; its size is the host's length
};

enum class Delivery : uint8_t {
    Normal,  // completes after the bus latency
    Late,    // completes after the bus latency plus extra_delay_ms
    Never,   // never completes (only an abort ends it)
};

struct Outcome {
    uint8_t status = 0;          // SCSI status: 0 GOOD, 2 CHECK CONDITION, 8 BUSY
    uint8_t host_status = 0;     // host adapter status (0, 0x11 selection time-out, 0x12 ...)
    uint32_t transferred = 0;    // bytes moved; for In, written at the start of data
    std::vector<uint8_t> sense;  // fixed-format sense data after CHECK CONDITION
    Delivery delivery = Delivery::Normal;
    uint32_t extra_delay_ms = 0;
};

// Where a device keeps what must survive a new process (flash contents, ...).
struct DeviceContext {
    std::string state_dir;  // a directory beside the bus configuration; may be empty
    int adapter = 0;
    int target = 0;
};

class SimDevice {
public:
    virtual ~SimDevice() = default;
    // Execute one command. Called on the submitting thread; must not block.
    virtual Outcome submit(const CommandRequest& request) = 0;
    // Text controls addressed to this device, already split into words, for
    // example {"fault", "0x12", "check", "05/24/00"}, {"log"}, {"state"}.
    // Returns false with a reason in reply for an unknown or malformed control.
    virtual bool control(const std::vector<std::string>& words, std::string& reply) = 0;
};

// A device from its configuration value: "scanner:<model>" (or "scanner" for
// the default model), "disk", "device:<type>". Null with a reason in error
// for an unknown kind or model.
std::unique_ptr<SimDevice> create_device(std::string_view description, const DeviceContext& context,
                                         std::string& error);

}  // namespace simscsi
