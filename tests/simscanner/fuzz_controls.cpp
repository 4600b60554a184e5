// Fuzz target for the device controls and the command path. The input is
// text, one line per step. A first line "device <value>" picks the device
// (default: the default scanner); a line "cdb <hex>" submits that CDB (data-in,
// 128-byte buffer), "out <hex>" the same as data-out (128 bytes of 0xEE);
// any other line is split into words and given to control(). Each run starts from a fresh device;
// nothing may crash or leak, whatever the lines hold.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "simscanner/sim_device.h"

namespace {

std::vector<std::string> split_words(std::string_view line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        size_t start = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i > start) words.emplace_back(line.substr(start, i - start));
    }
    return words;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void submit_hex(simscsi::SimDevice& device, std::string_view hex, simscsi::DataDir dir) {
    std::vector<uint8_t> cdb;
    for (size_t i = 0; i + 1 < hex.size() && cdb.size() < 16; i += 2) {
        int hi = hex_value(hex[i]), lo = hex_value(hex[i + 1]);
        if (hi < 0 || lo < 0) break;
        cdb.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    std::vector<uint8_t> buffer(128, 0xEE);
    simscsi::CommandRequest request{cdb, dir, buffer};
    simscsi::Outcome out = device.submit(request);
    if (out.transferred > buffer.size()) __builtin_trap();
}

}  // namespace

extern "C" int lm_fuzz_controls(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string_view description = "scanner";
    if (text.starts_with("device ")) {
        const size_t end = text.find('\n');
        description =
            text.substr(7, end == std::string_view::npos ? std::string_view::npos : end - 7);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    std::string error;
    auto device = simscsi::create_device(description, {}, error);
    if (!device) return 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.starts_with("cdb ")) {
            submit_hex(*device, line.substr(4), simscsi::DataDir::In);
            continue;
        }
        if (line.starts_with("out ")) {
            submit_hex(*device, line.substr(4), simscsi::DataDir::Out);
            continue;
        }
        std::string reply;
        device->control(split_words(line), reply);
    }
    return 0;
}
