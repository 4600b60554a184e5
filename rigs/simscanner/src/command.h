// One command as a handler sees it, and the handler's answer before the
// transfer phase. The device core turns a Reply into the bus Outcome: it cuts
// data-in to the host's buffer, builds the sense data and applies faults.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sense.h"
#include "simscanner/sim_device.h"

namespace simscsi {

struct Command {
    std::span<const uint8_t> cdb;       // at least the length of the opcode's group
    DataDir dir = DataDir::None;        // as the initiator announced it
    std::span<const uint8_t> data_out;  // the host's buffer when dir is Out, else empty
    size_t host_length = 0;             // size of the host's buffer, any direction
    // The host's buffer when dir is not Out: a handler that moves much data
    // (image lines) writes into it directly and reports the count in
    // Reply::data_in_placed instead of filling data_in.
    std::span<uint8_t> data_in_buffer;
};

namespace status {
inline constexpr uint8_t kGood = 0x00;
inline constexpr uint8_t kCheckCondition = 0x02;
inline constexpr uint8_t kBusy = 0x08;
}  // namespace status

struct Reply {
    uint8_t status = status::kGood;
    std::optional<Sense> sense;    // set with CHECK CONDITION
    std::vector<uint8_t> data_in;  // what the device sends, before the host's limit
    uint32_t data_out_taken = 0;   // bytes the device took from data-out
    // Data-in written straight into Command::data_in_buffer (with GOOD only);
    // when set, data_in is not used.
    std::optional<uint32_t> data_in_placed;
    uint8_t host_status = 0;  // 0x12: the device sent less than the host asked (underrun)

    static Reply good() { return {}; }
    static Reply good_with(std::vector<uint8_t> data) {
        Reply r;
        r.data_in = std::move(data);
        return r;
    }
    static Reply check(const Sense& s) {
        Reply r;
        r.status = status::kCheckCondition;
        r.sense = s;
        return r;
    }
};

}  // namespace simscsi
