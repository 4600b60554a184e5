// The factory of devices from their configuration value.
#include <charconv>
#include <string>

#include "generic_device.h"
#include "model_table.h"
#include "scanner_device.h"
#include "simscanner/sim_device.h"

namespace simscsi {
namespace {

std::string model_list() {
    std::string list;
    for (const ScannerModel& m : scanner_models()) {
        if (!list.empty()) list += ", ";
        list += m.key;
    }
    return list;
}

}  // namespace

std::unique_ptr<SimDevice> create_device(std::string_view description, const DeviceContext& context,
                                         std::string& error) {
    if (description == "scanner" || description.starts_with("scanner:") ||
        description.starts_with("scanner,")) {
        // scanner[:<model>][,<option>...]
        std::string_view rest = description.substr(std::string_view("scanner").size());
        std::string_view key = kDefaultModel;
        if (rest.starts_with(":")) {
            rest.remove_prefix(1);
            const size_t comma = rest.find(',');
            key = rest.substr(0, comma);
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma);
        }
        ScanOptions options;
        while (!rest.empty()) {
            rest.remove_prefix(1);  // the comma
            const size_t comma = rest.find(',');
            const std::string_view option = rest.substr(0, comma);
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma);
            if (option == "ripple") {
                options.ripple = true;
            } else if (option == "tone16") {
                options.tone16 = true;
            } else if (option.starts_with("batch=")) {
                const std::string_view kind = option.substr(std::string_view("batch=").size());
                if (kind == "none") {
                    options.batch = 0;
                } else if (kind == "tone") {
                    options.batch = inq::kBatchTone;
                } else if (kind == "window") {
                    options.batch = inq::kBatchWindow;
                } else if (kind == "both") {
                    options.batch = inq::kBatchTone | inq::kBatchWindow;
                } else {
                    error = "bad batch option '" + std::string(option) +
                            "' (batch=none, tone, window or both)";
                    return nullptr;
                }
            } else if (option.starts_with("flatbed=")) {
                const std::string_view size = option.substr(std::string_view("flatbed=").size());
                const size_t x = size.find('x');
                unsigned width = 0, length = 0;
                const auto number = [](std::string_view text, unsigned& out) {
                    const char* end = text.data() + text.size();
                    auto [ptr, ec] = std::from_chars(text.data(), end, out);
                    return !text.empty() && ec == std::errc() && ptr == end && out >= 1 &&
                           out <= 0xFFFF;
                };
                if (x == std::string_view::npos || !number(size.substr(0, x), width) ||
                    !number(size.substr(x + 1), length)) {
                    error = "bad flatbed option '" + std::string(option) +
                            "' (flatbed=<width>x<length>, 1 to 65535 each)";
                    return nullptr;
                }
                options.flatbed_width = static_cast<uint16_t>(width);
                options.flatbed_length = static_cast<uint16_t>(length);
            } else {
                error = "unknown scanner option '" + std::string(option) +
                        "' (ripple, tone16, batch=..., flatbed=...)";
                return nullptr;
            }
        }
        const ScannerModel* model = find_model(key);
        if (!model) {
            error =
                "unknown scanner model '" + std::string(key) + "' (models: " + model_list() + ")";
            return nullptr;
        }
        if (options.batch >= 0 && !model->has_extended) {
            error = "scanner model '" + std::string(key) +
                    "' has no extended ability block for the batch option";
            return nullptr;
        }
        if (options.flatbed_width != 0 &&
            (!model->has_extended || model->extended.flatbed_width == 0)) {
            error = "scanner model '" + std::string(key) +
                    "' has no flatbed in an extended ability block for the flatbed option";
            return nullptr;
        }
        return std::make_unique<ScannerDevice>(*model, context, options);
    }
    if (description == "disk") return std::make_unique<GenericDevice>("disk", 0, context);
    if (description.starts_with("device:")) {
        const std::string_view number = description.substr(std::string_view("device:").size());
        unsigned type = 0;
        const char* end = number.data() + number.size();
        auto [ptr, ec] = std::from_chars(number.data(), end, type);
        if (number.empty() || ec != std::errc() || ptr != end || type > 0x1F) {
            error = "bad device type '" + std::string(number) + "': decimal 0 to 31";
            return nullptr;
        }
        return std::make_unique<GenericDevice>(std::string(description), static_cast<uint8_t>(type),
                                               context);
    }
    error = "unknown device kind '" + std::string(description) +
            "' (scanner, scanner:<model>, disk, device:<type>)";
    return nullptr;
}

}  // namespace simscsi
