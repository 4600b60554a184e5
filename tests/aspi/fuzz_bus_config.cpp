// Fuzz target of the bus configuration reader. The input is the content of
// a configuration file, written to a scratch file and read through the
// platform's profile functions as a load reads it; every device value it
// gives is then made into a device. Whatever the file holds, the
// configuration is usable: a known transport, a latency within its limit,
// 1 to kMaxAdapters adapters with an identifier each, nothing at the
// adapter's own ID, and a reason for every bad value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bus_config.h"
#include "simscanner/sim_device.h"
#include "test_env.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int lm_fuzz_bus_config(const uint8_t* data, size_t size) {
    static const std::string file = lmtest::join(lmtest::scratch_dir(), "fuzz_bus.ini");
    lmtest::write_file(file, std::string_view(reinterpret_cast<const char*>(data), size));
    const aspi::BusConfig config = aspi::read_bus_config(aspi::profile_file_lookup(file));

    Check(config.transport == aspi::TransportKind::Sim ||
          config.transport == aspi::TransportKind::Sg);
    Check(config.latency_ms <= aspi::kMaxLatencyMs);
    Check(!config.adapters.empty() && config.adapters.size() <= aspi::kMaxAdapters);
    // At most one reason per key read: transport, latency, adapters and one
    // target per adapter.
    Check(config.errors.size() <= 3 + aspi::kMaxAdapters);
    for (const std::string& e : config.errors) Check(!e.empty());
    for (const aspi::AdapterConfig& adapter : config.adapters) {
        Check(!adapter.identifier.empty());
        Check(adapter.targets[aspi::kAdapterScsiId].empty());
        for (int t = 0; t < aspi::kTargets; ++t) {
            const std::string& value = adapter.targets[t];
            if (value.empty()) continue;
            Check(value.find(';') == std::string::npos);  // comments are cut off
            std::string error;
            const auto device = simscsi::create_device(value, {}, error);
            Check(device != nullptr || !error.empty());
        }
    }
    return 0;
}
