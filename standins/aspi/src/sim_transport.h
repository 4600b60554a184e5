// The simulated bus: up to four adapters with eight positions each, the
// devices made from the configuration by the simulated-scanner library.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "bus_config.h"
#include "simscanner/sim_device.h"
#include "transport.h"

namespace aspi {

class SimTransport final : public Transport {
public:
    // The bus of a configuration. A position whose device cannot be made
    // stays empty and the reason is added to `errors`. Device state goes
    // below `state_dir` (may be empty).
    SimTransport(const BusConfig& config, const std::string& state_dir,
                 std::vector<std::string>& errors);

    int adapter_count() const override;
    std::string identifier(int adapter) const override;
    void execute(const Command& command, Completion done) override;
    bool device_control(int adapter, int target, const std::vector<std::string>& words,
                        std::string& reply) override;

private:
    simscsi::SimDevice* device(int adapter, int target, int lun = 0) const;

    struct Adapter {
        std::string identifier;
        std::array<std::unique_ptr<simscsi::SimDevice>, kTargets> devices;
    };
    std::vector<Adapter> adapters_;
};

}  // namespace aspi
