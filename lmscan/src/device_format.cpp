/*
 * Turns a user's format string into the scanner listing. CheckListFormat has to pass first, since
 * FormattedList has no way to report a bad escape. FormattedList then repeats the format for each
 * device and lets Expand supply the text of one escape at a time.
 */
#include "device_format.h"

namespace lmscan {

namespace {

// Must agree with the cases in Expand: a letter added here alone passes the check but prints as a
// percent sign.
constexpr char kEscapes[] = "dvmtin%";

// What every scanner of this driver is: the driver's devices are SCSI
// scanners whatever their paper path.
constexpr char kType[] = "SCSI scanner";

std::string Expand(char escape, const Device& d, size_t index) {
    switch (escape) {
        case 'd':
            return d.Name();
        case 'v':
            return d.vendor;
        case 'm':
            return d.product;
        case 't':
            return kType;
        case 'i':
            return std::to_string(index);
        case 'n':
            return "\n";
        default:
            return "%";
    }
}

}  // namespace

bool CheckListFormat(const std::string& format, std::string* error) {
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        if (i + 1 == format.size()) {
            *error = "-f: the format ends in a lone %; write %% for a percent sign";
            return false;
        }
        // Stepping over the letter makes %%d a percent sign followed by a plain d.
        const char escape = format[++i];
        if (std::string(kEscapes).find(escape) == std::string::npos) {
            *error = std::string("-f: unknown escape %") + escape +
                     " (%d device, %v vendor, %m model, %t type, %i index, %n newline, %%)";
            return false;
        }
    }
    return true;
}

// Adds no separator of its own: %i=%d%n gives 0=lumedra:0:2 and a newline, while without %n the
// devices run together.
std::string FormattedList(const std::vector<Device>& devices, const std::string& format) {
    std::string text;
    for (size_t n = 0; n < devices.size(); ++n) {
        for (size_t i = 0; i < format.size(); ++i) {
            if (format[i] == '%' && i + 1 < format.size()) {
                text += Expand(format[++i], devices[n], n);
            } else {
                text += format[i];
            }
        }
    }
    return text;
}

}  // namespace lmscan
