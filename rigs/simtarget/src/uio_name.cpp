/*
 * Splits a backstore's UIO name into its parts and turns the configuration part into a device
 * value, working on strings alone.
 */
#include "uio_name.h"

namespace simtarget {

std::optional<UioName> parse_uio_name(std::string_view name) {
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.remove_suffix(1);
    constexpr std::string_view kPrefix = "tcm-user/";
    if (!name.starts_with(kPrefix)) return std::nullopt;
    name.remove_prefix(kPrefix.size());
    const size_t a = name.find('/');
    if (a == std::string_view::npos || a == 0) return std::nullopt;
    // Only the first two slashes after the prefix split: "tcm-user/1/disk/simscanner/x" gives "1",
    // "disk" and "simscanner/x".
    const size_t b = name.find('/', a + 1);
    if (b == std::string_view::npos || b == a + 1) return std::nullopt;
    UioName parsed;
    parsed.hba = std::string(name.substr(0, a));
    parsed.device = std::string(name.substr(a + 1, b - a - 1));
    parsed.config = std::string(name.substr(b + 1));
    for (char c : parsed.hba)
        if (c < '0' || c > '9') return std::nullopt;
    return parsed;
}

std::string device_from_config(std::string_view config) {
    constexpr std::string_view kOurs = "simscanner";
    if (config == kOurs) return "scanner";
    // The size test refuses "simscanner/" with nothing behind the slash and keeps the index below
    // in range.
    if (!config.starts_with(kOurs) || config.size() <= kOurs.size() + 1 ||
        config[kOurs.size()] != '/')
        return "";
    return std::string(config.substr(kOurs.size() + 1));
}

}  // namespace simtarget
