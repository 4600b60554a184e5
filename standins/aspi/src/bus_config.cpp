/*
 * Turns section and key lookups into a bus configuration. Raw values pass through get, which
 * strips comments and blanks; a value that is then refused adds a message to errors while a
 * fallback stays in force. The reader knows only a lookup callable, so the INI file can be
 * replaced by any other source of keys.
 */
#include "bus_config.h"

#include <charconv>

#include "lmplat/platform.h"

namespace aspi {

namespace {

constexpr std::string_view kBlanks = " \t\r\n";

// The result is a view into the argument, so the text behind it must outlive it.
std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

// A value without its trailing "; comment".
std::string clean(std::string_view value) {
    // The cut comes before the trim, so the blank in front of the semicolon goes too: "5 ; ms"
    // becomes "5 " and then "5".
    const auto semicolon = value.find(';');
    if (semicolon != std::string_view::npos) value = value.substr(0, semicolon);
    return std::string(trim(value));
}

// Nullopt means the key is missing; a key holding only blanks or a comment gives an empty string,
// which callers treat differently.
std::optional<std::string> get(const ProfileLookup& lookup, const std::string& section,
                               const std::string& key) {
    auto value = lookup(section, key);
    if (!value) return std::nullopt;
    return clean(*value);
}

}  // namespace

std::optional<uint32_t> parse_decimal(std::string_view text, uint32_t max) {
    // Ten digits are enough for 4294967295. A larger ten-digit number fails in from_chars as out
    // of range, and "12x" fails because parsing stops before the end.
    if (text.empty() || text.size() > 10) return std::nullopt;
    uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
    return value;
}

std::string default_identifier(int adapter) { return "LMSIM BUS " + std::to_string(adapter); }

BusConfig default_bus_config() {
    BusConfig config;
    config.adapters.resize(1);
    config.adapters[0].identifier = default_identifier(0);
    config.adapters[0].targets[kDefaultTarget] = "scanner";
    return config;
}

BusConfig read_bus_config(const ProfileLookup& lookup) {
    BusConfig config;

    if (auto transport = get(lookup, "bus", "transport")) {
        if (*transport == "sg") {
            // An empty value keeps the simulated bus without an error, whereas an empty latency is
            // reported.
            config.transport = TransportKind::Sg;
        } else if (*transport != "sim" && !transport->empty()) {
            config.errors.push_back("[bus] transport=" + *transport +
                                    ": unknown transport (sim or sg); using sim");
        }
    }

    if (auto latency = get(lookup, "bus", "latency")) {
        if (auto ms = parse_decimal(*latency, kMaxLatencyMs)) {
            config.latency_ms = *ms;
        } else {
            config.errors.push_back("[bus] latency=" + *latency + ": not a number of ms (0.." +
                                    std::to_string(kMaxLatencyMs) + "); using " +
                                    std::to_string(kDefaultLatencyMs));
        }
    }

    const auto adapters = get(lookup, "bus", "adapters");
    if (!adapters) {
        BusConfig fallback = default_bus_config();
        // Only the adapters are taken over, so the transport, latency and errors gathered above
        // survive. The adapter sections are not read on this path.
        config.adapters = std::move(fallback.adapters);
        return config;
    }
    auto count = parse_decimal(*adapters, kMaxAdapters);
    if (!count || *count == 0) {
        config.errors.push_back("[bus] adapters=" + *adapters + ": must be 1.." +
                                std::to_string(kMaxAdapters) + "; using 1");
        // Unlike a missing key, a bad count still reads [adapter0], and no default scanner is
        // added.
        count = 1;
    }

    config.adapters.resize(*count);
    for (int a = 0; a < static_cast<int>(*count); ++a) {
        AdapterConfig& adapter = config.adapters[a];
        const std::string section = "adapter" + std::to_string(a);
        auto identifier = get(lookup, section, "identifier");
        adapter.identifier =
            identifier && !identifier->empty() ? *identifier : default_identifier(a);
        for (int t = 0; t < kTargets; ++t) {
            const std::string key = "target" + std::to_string(t);
            auto device = get(lookup, section, key);
            if (!device || device->empty()) continue;
            // Tested after the empty check, so a blank target7 raises no error.
            if (t == kAdapterScsiId) {
                config.errors.push_back("[" + section + "] " + key + "=" + *device +
                                        ": target 7 is the adapter's own ID; left empty");
                continue;
            }
            adapter.targets[t] = *device;
        }
    }
    return config;
}

ProfileLookup profile_file_lookup(std::string path) {
    return [path = std::move(path)](const std::string& section,
                                    const std::string& key) -> std::optional<std::string> {
        // Passed as the default value, this marker tells a missing key from one that is present
        // but empty.
        static constexpr char kMissing[] = "\x7f(missing)\x7f";
        char buf[512];
        plat_profile_get_string(section.c_str(), key.c_str(), kMissing, buf, sizeof buf,
                                path.c_str());
        if (std::string_view(buf) == kMissing) return std::nullopt;
        return std::string(buf);
    };
}

}  // namespace aspi
