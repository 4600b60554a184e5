// The bus configuration: which transport, the completion latency and, for the
// simulated bus, the adapters and what sits at each target. Read from an INI
// file (standins/aspi/README.md); every bad value is reported in `errors` and replaced
// by a sane fallback, so a configuration can always be used.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace aspi {

enum class TransportKind : uint8_t { Sim, Sg };

inline constexpr int kMaxAdapters = 4;
inline constexpr int kTargets = 8;        // SCSI IDs 0..7 on each adapter
inline constexpr int kAdapterScsiId = 7;  // the host adapter's own ID
inline constexpr int kDefaultTarget = 2;  // where the default scanner sits
inline constexpr uint32_t kDefaultLatencyMs = 1;
inline constexpr uint32_t kMaxLatencyMs = 600000;

struct AdapterConfig {
    std::string identifier;
    std::array<std::string, kTargets> targets;  // device value, empty: no device
};

struct BusConfig {
    TransportKind transport = TransportKind::Sim;
    uint32_t latency_ms = kDefaultLatencyMs;
    std::vector<AdapterConfig> adapters;
    std::vector<std::string> errors;
};

// One key of the file: its value, or nullopt when the key (or file) is missing.
using ProfileLookup =
    std::function<std::optional<std::string>(const std::string& section, const std::string& key)>;

// The configuration described by a file. Without [bus] adapters the default
// bus applies (transport and latency are still taken from the file).
BusConfig read_bus_config(const ProfileLookup& lookup);
// One adapter "LMSIM BUS 0" with the default scanner at target 2.
BusConfig default_bus_config();
// Keys of an INI file, read through the platform's profile functions.
ProfileLookup profile_file_lookup(std::string path);

// A decimal number without sign, at most `max`; nullopt for anything else.
std::optional<uint32_t> parse_decimal(std::string_view text, uint32_t max);
std::string default_identifier(int adapter);

}  // namespace aspi
