/*
 * Finds the scanners by INQUIRY over ASPI and settles which one a name or a remembered text means.
 * FindScanners builds the device list; the lookups return pointers into that vector, so it must
 * stay alive and unchanged while a result is in use. ChooseDevice goes through FindDevice when a
 * name was given and through DefaultDevice otherwise. Selection then keeps a device selected for
 * the library until Restore or its own end.
 */
#include "devices.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

#include "exit_status.h"
#include "lumedra/device_text.h"

namespace lmscan {

namespace {

constexpr uint32_t kInquiryTimeoutMs = 6000;

// Blanks and NULs go from the end but only blanks from the start; a text of nothing but blanks
// comes back empty.
std::string Trim(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    size_t start = 0;
    while (start < text.size() && text[start] == ' ') ++start;
    return text.substr(start);
}

std::string Lower(std::string text) {
    // The cast matters for bytes above 127: tolower is undefined for a negative char.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// An empty start matches nothing, so an empty name or remembered text cannot pick the first device
// by accident.
bool StartsWith(const std::string& text, const std::string& start) {
    return !start.empty() && text.size() >= start.size() &&
           text.compare(0, start.size(), start) == 0;
}

std::string AdapterName(AspiBus& bus, int adapter) {
    SRB_HAInquiry srb{};
    srb.SRB_Cmd = SC_HA_INQUIRY;
    srb.SRB_HaId = static_cast<uint8_t>(adapter);
    // A failed adapter inquiry costs only the name; the targets are still searched.
    if (bus.send(&srb) != SS_COMP) return "adapter " + std::to_string(adapter);
    // The identifier may fill all 16 bytes without a terminator, so its length is bounded here.
    return Trim(std::string(reinterpret_cast<const char*>(srb.HA_Identifier),
                            strnlen(reinterpret_cast<const char*>(srb.HA_Identifier), 16)));
}

}  // namespace

std::string Device::Name() const {
    return "lumedra:" + std::to_string(adapter) + ":" + std::to_string(target);
}

std::string Device::Description() const {
    std::string text = vendor;
    // The blank goes in only after earlier text, so an empty vendor leaves no leading blank.
    for (const std::string* part : {&product, &revision})
        if (!part->empty()) text += (text.empty() ? "" : " ") + *part;
    return text;
}

// Takes "LUMEDRA:0:2" and "0:2" as adapter 0, target 2. "0:", ":2" and "0:2:1" give none; in the
// last the second part is "2:1", which is not all digits.
std::optional<Position> NamedPosition(const std::string& name) {
    std::string key = name;
    if (StartsWith(Lower(key), "lumedra:")) key = key.substr(8);
    const auto colon = key.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= key.size()) return std::nullopt;
    const std::string a = key.substr(0, colon), t = key.substr(colon + 1);
    const auto digits = [](const std::string& text) {
        // At most three digits, so stoi below cannot overflow; empty parts were turned away above.
        return text.size() <= 3 && std::all_of(text.begin(), text.end(), [](char c) {
                   return std::isdigit(static_cast<unsigned char>(c)) != 0;
               });
    };
    if (!digits(a) || !digits(t)) return std::nullopt;
    const Position position{std::stoi(a), std::stoi(t)};
    // Only the spelling FindDevice takes as a position ("02" is not 2).
    if (std::to_string(position.adapter) != a || std::to_string(position.target) != t)
        return std::nullopt;
    return position;
}

std::vector<Device> FindScanners(AspiBus& bus, const std::vector<std::string>& listing,
                                 std::optional<Position> only) {
    std::vector<Device> devices;
    const uint32_t info = bus.support();
    // ASPI packs its answer: status in the second byte, adapter count in the lowest. 0x0102 is a
    // status of 1 with two adapters.
    if (((info >> 8) & 0xFF) != SS_COMP) return devices;
    const int adapters = static_cast<int>(info & 0xFF);
    for (int a = 0; a < adapters; ++a) {
        if (only && only->adapter != a) continue;
        // The range is clamped to 1-6, so a position outside it turns empty and is skipped: target
        // 0 gives 1 to 0, target 7 gives 7 to 6.
        const int first = only ? std::max(only->target, 1) : 1;
        const int last = only ? std::min(only->target, 6) : 6;
        if (first > last) continue;
        const std::string adapter_name = AdapterName(bus, a);
        for (const lmclient::InquiryAnswer& answer :
             bus.InquireScanners(a, first, last, kInquiryTimeoutMs)) {
            Device d;
            d.adapter = a;
            d.target = answer.target;
            d.adapter_name = adapter_name;
            const char* text = reinterpret_cast<const char*>(answer.data);
            // Standard INQUIRY fields have fixed widths and no terminator: vendor in bytes 8-15,
            // product in 16-31, revision in 32-35.
            d.vendor = Trim(std::string(text + 8, 8));
            d.product = Trim(std::string(text + 16, 16));
            d.revision = Trim(std::string(text + 32, 4));
            char display[lumedra::kDeviceTextMax + 1];
            d.display.assign(
                display, lumedra::FormatDeviceText(display, static_cast<unsigned>(a),
                                                   static_cast<unsigned>(d.target), answer.data));
            // The driver's listing is joined by exact text, so the display text must match an
            // entry character for character.
            d.listed = std::find(listing.begin(), listing.end(), d.display) != listing.end();
            devices.push_back(d);
        }
    }
    return devices;
}

std::string ListText(const std::vector<Device>& devices, const std::string& remembered) {
    if (devices.empty()) return "No scanners were found. Check power, cable and SCSI ID.\n";
    std::string text;
    // Points into the same vector, which lets the loop find the default by address.
    const Device* chosen = DefaultDevice(devices, remembered);
    for (const Device& d : devices) {
        text += "device `" + d.Name() + "' is a " + d.Description() + " scanner on adapter " +
                std::to_string(d.adapter) + " (" + d.adapter_name + "), SCSI ID " +
                std::to_string(d.target);
        if (!d.listed) text += " [not in the driver's device list]";
        if (&d == chosen) text += " [default]";
        text += "\n";
    }
    return text;
}

// Tries the position first, then the driver's text with case respected, then the vendor and
// product text without regard to case. Within each step the first device in list order wins, and a
// name with a colon that fits no position still goes on to the text steps.
const Device* FindDevice(const std::vector<Device>& devices, const std::string& name) {
    std::string key = name;
    if (StartsWith(Lower(key), "lumedra:")) key = key.substr(8);
    const auto colon = key.find(':');
    if (colon != std::string::npos) {
        // Compared as text, so "0:02" does not find target 2.
        const std::string a = key.substr(0, colon), t = key.substr(colon + 1);
        for (const Device& d : devices)
            if (a == std::to_string(d.adapter) && t == std::to_string(d.target)) return &d;
    }
    for (const Device& d : devices)
        if (StartsWith(d.display, name)) return &d;
    const std::string lower = Lower(name);
    for (const Device& d : devices)
        if (StartsWith(Lower(d.Description()), lower) || StartsWith(Lower(d.product), lower))
            return &d;
    return nullptr;
}

// The remembered text counts only for a device in the driver's listing. The fallback is the first
// device found, listed or not.
const Device* DefaultDevice(const std::vector<Device>& devices, const std::string& remembered) {
    if (devices.empty()) return nullptr;
    if (!remembered.empty())
        for (const Device& d : devices)
            if (d.listed && StartsWith(d.display, remembered)) return &d;
    return &devices.front();
}

const Device* ChooseDevice(const std::vector<Device>& devices, const std::string& name,
                           const std::string& remembered, Failure* failure) {
    // A given name that fits nothing is an error; it does not fall back to the default.
    if (!name.empty()) {
        const Device* device = FindDevice(devices, name);
        if (!device)
            *failure = {"unknown device '" + name + "' (lmscan -L lists the scanners)",
                        kExitNoDevice};
        return device;
    }
    const Device* device = DefaultDevice(devices, remembered);
    if (!device)
        *failure = {"no scanner found: check power, cable and SCSI ID (lmscan -L)", kExitNoDevice};
    return device;
}

void Selection::Choose(const Device& device) {
    // The old selection must end before the new one begins. With the assignment alone, the new one
    // would be built first, and the old one's restore would then run after the new entry was
    // written.
    held_.reset();
    held_ = std::make_unique<lmclient::ScopedSelection>(device.adapter, device.target);
}

void Selection::Restore() { held_.reset(); }

}  // namespace lmscan
