// The ASPI stand-in as a whole: the bus configuration in use, its transport,
// the checks every request goes through before the request engine takes it,
// and the control commands. One instance per process; its configuration is
// read at the first call of any entry point.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "aspi/wnaspi32.h"
#include "bus_config.h"
#include "transport.h"

namespace aspi {

class AspiService {
public:
    uint32_t support_info();
    uint32_t send(void* srb);
    bool control(std::string_view line, std::string& reply);

private:
    void ensure_loaded();  // these run with mutex_ held
    bool load(const std::string& path, std::string& reply);
    std::string describe() const;
    int adapter_count() const;
    std::string identifier(int adapter) const;  // as reported: at most 16 characters
    uint32_t ha_inquiry(SRB_HAInquiry* srb);
    uint32_t execute(SRB_ExecSCSICmd* srb);
    uint32_t abort(SRB_Abort* srb);

    std::mutex mutex_;
    bool loaded_ = false;
    std::string path_;  // the configuration file in use
    BusConfig config_;
    std::unique_ptr<Transport> transport_;
    uint32_t latency_ms_ = kDefaultLatencyMs;
};

AspiService& service();

// <system directory>\wnaspi32.ini
std::string default_config_path();

}  // namespace aspi
