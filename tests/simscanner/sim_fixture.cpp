/*
 * Drives one simulated device in-process for the tests. Commands funnel through run(), which hands
 * the CDB and a buffer sized by the caller to submit() and returns the outcome together with that
 * buffer, so a test can check both what was reported and what was written. Controls are text lines
 * split into words for control(), and the state readers parse the key=value lines of its "state"
 * reply.
 */
#include "sim_fixture.h"

#include <cstdio>
#include <sstream>

namespace simtest {

std::string Result::sense() const {
    // Byte 13 is the last one read below, so 14 bytes is the least that will do.
    if (out.sense.size() < 14) return "-";
    char buf[16];
    // The mask keeps the sense key and drops the flag bits above it, so 0x85 in byte 2 would still
    // print as 05.
    std::snprintf(buf, sizeof buf, "%02x/%02x/%02x", out.sense[2] & 0x0F, out.sense[12],
                  out.sense[13]);
    return buf;
}

std::unique_ptr<simscsi::SimDevice> make_device(const std::string& description) {
    std::string error;
    auto device = simscsi::create_device(description, {}, error);
    // EXPECT rather than ASSERT, since ASSERT macros need a void function; a refused description
    // records the failure and null is returned.
    EXPECT_TRUE(device) << description << ": " << error;
    return device;
}

Result run(simscsi::SimDevice& device, std::vector<uint8_t> cdb, DataDir dir,
           std::vector<uint8_t> data) {
    Result r;
    // Moved into the result before the request is built, so the device works on the very buffer
    // the caller gets back.
    r.data = std::move(data);
    simscsi::CommandRequest request{cdb, dir, r.data};
    r.out = device.submit(request);
    return r;
}

Result inquiry(simscsi::SimDevice& device, uint8_t allocation, size_t buffer_len) {
    return run(device, {0x12, 0, 0, 0, allocation, 0}, DataDir::In,
               std::vector<uint8_t>(buffer_len, 0xEE));
}

// The length goes out high byte first in bytes 6 to 8, so just its low 24 bits are sent: 0x1000
// becomes 00 10 00.
std::vector<uint8_t> read10_cdb(uint8_t type, uint32_t length, uint8_t byte3) {
    return {0x28,
            0,
            type,
            byte3,
            0x0A,
            0x0D,
            static_cast<uint8_t>(length >> 16),
            static_cast<uint8_t>(length >> 8),
            static_cast<uint8_t>(length),
            0};
}

std::vector<uint8_t> send10_cdb(uint8_t type, uint32_t length, uint16_t qualifier) {
    return {0x2A,
            0,
            type,
            0,
            static_cast<uint8_t>(qualifier >> 8),
            static_cast<uint8_t>(qualifier),
            static_cast<uint8_t>(length >> 16),
            static_cast<uint8_t>(length >> 8),
            static_cast<uint8_t>(length),
            0};
}

Result read_type(simscsi::SimDevice& device, uint8_t type, uint32_t length, uint8_t byte3) {
    return run(device, read10_cdb(type, length, byte3), DataDir::In,
               std::vector<uint8_t>(length, 0xEE));
}

Result send_type(simscsi::SimDevice& device, uint8_t type, std::vector<uint8_t> data,
                 uint16_t qualifier) {
    // Taken before the move: within one call the order of argument evaluation is unspecified, and
    // data might already be empty.
    const auto length = static_cast<uint32_t>(data.size());
    return run(device, send10_cdb(type, length, qualifier), DataDir::Out, std::move(data));
}

std::vector<std::string> split(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

bool try_ctl(simscsi::SimDevice& device, const std::string& line, std::string& reply) {
    return device.control(split(line), reply);
}

std::string ctl(simscsi::SimDevice& device, const std::string& line) {
    std::string reply;
    EXPECT_TRUE(device.control(split(line), reply)) << line << ": " << reply;
    return reply;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // A final newline adds no empty last element, and empty text gives an empty list.
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

std::string state_value(simscsi::SimDevice& device, const std::string& key) {
    for (const std::string& l : lines(ctl(device, "state"))) {
        // The "=" is part of the match, so that "page" does not pick up the "pages=" line.
        if (l.starts_with(key + "=")) return l.substr(key.size() + 1);
    }
    ADD_FAILURE() << "no state key " << key;
    return {};
}

std::string device_state(simscsi::SimDevice& device) {
    std::string out;
    for (const std::string& l : lines(ctl(device, "state"))) {
        if (l.starts_with("commands=") || l.starts_with("logged=")) continue;
        out += l + '\n';
    }
    return out;
}

}  // namespace simtest
