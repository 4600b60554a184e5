// The name a target_core_user backstore gives its UIO device
// (/sys/class/uio/uioN/name): "tcm-user/<hba>/<device>/<configuration>",
// where <hba> is the number of the user_<hba> folder in configfs, <device>
// the backstore's folder and <configuration> its dev_config string (which
// may hold slashes of its own).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace simtarget {

struct UioName {
    std::string hba;
    std::string device;
    std::string config;
};

std::optional<UioName> parse_uio_name(std::string_view name);

// The simulated device a backstore asks for: its configuration
// "simscanner/<device value>" (as create_device takes it), or "scanner" for
// a bare "simscanner". Empty when the configuration is not one of ours.
std::string device_from_config(std::string_view config);

}  // namespace simtarget
