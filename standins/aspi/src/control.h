// The control-command parser: one line of SimControl input into a command.
// The input comes from outside (tests, tools, a user's typing): anything at
// all yields either a command or a clear reason.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace aspi {

struct ControlCommand {
    enum class Kind : uint8_t { Load, Reset, Latency, Adapters, Pending, Config, Device };
    Kind kind = Kind::Pending;
    std::string path;                 // Load: the file, empty for the default one
    std::optional<uint32_t> latency;  // Latency: the new value, empty to ask for it
    int adapter = 0;                  // Device
    int target = 0;                   // Device
    std::vector<std::string> words;   // Device: what the device is handed
};

// Nullopt with the reason in `error` when the line is no valid command.
std::optional<ControlCommand> parse_control(std::string_view line, std::string& error);

std::vector<std::string> split_words(std::string_view text);

}  // namespace aspi
