// Direct access to one simulated device for its own tests: commands go
// straight to submit(), controls to control(), as the bus would hand them on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "simscanner/sim_device.h"

namespace simtest {

using simscsi::DataDir;
using simscsi::Outcome;

struct Result {
    Outcome out;
    std::vector<uint8_t> data;  // the host's buffer afterwards
    // Sense as "kk/aa/qq", or "-" without sense data.
    std::string sense() const;
};

std::unique_ptr<simscsi::SimDevice> make_device(const std::string& description);

// One command; data is the host's buffer before the command (its size is the
// host's length).
Result run(simscsi::SimDevice& device, std::vector<uint8_t> cdb, DataDir dir = DataDir::None,
           std::vector<uint8_t> data = {});

// INQUIRY with the given allocation length into a host buffer of buffer_len
// (filled with 0xEE).
Result inquiry(simscsi::SimDevice& device, uint8_t allocation = 0x60, size_t buffer_len = 512);

// READ(10) of a data type, 28 00 TT BB 0A 0D LL LL LL 00, into a host buffer
// of length bytes (filled with 0xEE).
Result read_type(simscsi::SimDevice& device, uint8_t type, uint32_t length, uint8_t byte3 = 0);
// SEND(10) of a data type, 2A 00 TT 00 QQ QQ LL LL LL 00, with LL the data's size.
Result send_type(simscsi::SimDevice& device, uint8_t type, std::vector<uint8_t> data,
                 uint16_t qualifier = 0);
std::vector<uint8_t> read10_cdb(uint8_t type, uint32_t length, uint8_t byte3 = 0);
std::vector<uint8_t> send10_cdb(uint8_t type, uint32_t length, uint16_t qualifier = 0);

// A control line split at blanks; the reply, or a test failure when the
// control is refused.
std::string ctl(simscsi::SimDevice& device, const std::string& line);
// The same without expecting success.
bool try_ctl(simscsi::SimDevice& device, const std::string& line, std::string& reply);

std::vector<std::string> lines(const std::string& text);
std::string state_value(simscsi::SimDevice& device, const std::string& key);
// The state without the counters that every command changes.
std::string device_state(simscsi::SimDevice& device);

}  // namespace simtest
