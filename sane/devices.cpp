#include "devices.h"

#include <cstring>
#include <iterator>
#include <map>

#include "library.h"
#include "lmclient/scanner_selection.h"
#include "lmplat/platform.h"

namespace lumedra_sane {

namespace {

constexpr uint32_t kInquiryTimeoutMs = 6000;

int g_adapter = -1, g_target = -1;

std::string Trim(const char* text, size_t size) {
    // The records' fields have a fixed width and may lack a terminator, hence the bounded length.
    std::string s(text, strnlen(text, size));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    size_t start = 0;
    while (start < s.size() && s[start] == ' ') ++start;
    return s.substr(start);
}

// INQUIRY byte 39 bits 0 and 2: the extended ability block is there, and
// with it the scan methods in byte 62, which the library reports as they
// are. Without it the library derives them from the model's class.
constexpr size_t kAbilityByte = 39;
constexpr uint8_t kExtendedBlock = 0x05;
constexpr size_t kScanMethodsByte = 62;

std::string TypeOf(uint8_t scanMethods) {
    return (scanMethods & 0xF0) == ABILITY_METHOD_SHEET_FEEDER ? "sheetfed scanner"
                                                               : "flatbed scanner";
}

}  // namespace

// Takes single digits only, adapter 0-3 and target 1-6, the same limits as Discover: "lumedra:0:2"
// gives 0 and 2. On false the outputs are untouched.
bool ParseName(const std::string& name, int* adapter, int* target) {
    std::string key = name;
    if (key.rfind("lumedra:", 0) == 0) key = key.substr(8);
    if (key.size() != 3 || key[1] != ':') return false;
    if (key[0] < '0' || key[0] > '3' || key[2] < '1' || key[2] > '6') return false;
    *adapter = key[0] - '0';
    *target = key[2] - '0';
    return true;
}

bool IsSelected(int adapter, int target) { return g_adapter == adapter && g_target == target; }

void ForgetSelection() { g_adapter = g_target = -1; }

bool Select(int adapter, int target, Device* device, Purpose purpose) {
    Library& lib = Lib();
    ForgetSelection();
    // The push buttons' start-up query initialises the library once more the
    // first time it runs: while the entry still names this scanner.
    BUTTONINFO buttons{};
    bool have_buttons = false;
    const lmclient::OpenSteps steps{[&] {
                                        if (lib.InitializeScanner() != 1) return false;
                                        if (purpose == Purpose::Open)
                                            have_buttons = lib.InitialButton(&buttons) == 1;
                                        return true;
                                    },
                                    [&] {
                                        SCANNERABILITYEX ability{};
                                        lib.GetScannerAbilityEx(&ability);
                                        return std::string(ability.PortAddress,
                                                           strnlen(ability.PortAddress, 8));
                                    }};
    // Another scanner opened (a twin at the same ID when no scanner answers
    // at this position) is no device of this name.
    if (lmclient::SelectAndOpen(lib.aspi, adapter, target, false, steps) != lmclient::Selected::Yes)
        return false;

    Device d;
    d.adapter = adapter;
    d.target = target;
    d.name = std::to_string(adapter) + ":" + std::to_string(target);
    lib.GetScannerAbility(&d.ability);
    lib.GetScannerAbilityEx(&d.abilityEx);
    d.vendor = Trim(d.abilityEx.VendorName, sizeof d.abilityEx.VendorName);
    d.model = Trim(d.abilityEx.Model, sizeof d.abilityEx.Model);
    d.type = TypeOf(d.abilityEx.ScanMethod);
    if (have_buttons && (buttons.Status & 2)) d.buttons = buttons.Buttons;
    if (d.buttons > 4) d.buttons = 4;
    g_adapter = adapter;
    g_target = target;
    *device = d;
    return true;
}

namespace {

// The types of the scanners without the extended block described so far in
// one discovery, by their INQUIRY data: the library's description is a
// function of that data (and its model table), so a second scanner of the
// same model needs no selection of its own.
using KnownTypes = std::map<std::vector<uint8_t>, std::string>;

Device Listed(int adapter, const lmclient::InquiryAnswer& answer, const std::string& type) {
    const char* q = reinterpret_cast<const char*>(answer.data);
    Device d;
    d.adapter = adapter;
    d.target = answer.target;
    d.name = std::to_string(adapter) + ":" + std::to_string(answer.target);
    d.vendor = Trim(q + 8, 8);
    d.model = Trim(q + 16, 16);
    d.type = type;
    return d;
}

// What the list shows of a scanner, from its INQUIRY data; the library's
// description (and the selection it needs) only where the data alone does
// not tell the type. The rest of Device is filled by Select at sane_open.
bool Describe(int adapter, const lmclient::InquiryAnswer& answer, KnownTypes& known,
              Device* device) {
    const uint8_t* q = answer.data;
    if ((q[kAbilityByte] & kExtendedBlock) == kExtendedBlock) {
        *device = Listed(adapter, answer, TypeOf(q[kScanMethodsByte]));
        return true;
    }
    const std::vector<uint8_t> key(std::begin(answer.data), std::end(answer.data));
    if (const auto it = known.find(key); it != known.end()) {
        *device = Listed(adapter, answer, it->second);
        return true;
    }
    if (!Select(adapter, answer.target, device, Purpose::List)) return false;
    known.emplace(key, device->type);
    return true;
}

}  // namespace

std::vector<Device> Discover() {
    std::vector<Device> devices;
    Library& lib = Lib();
    if (!lib.Loaded() || !lib.driver_ready) return devices;
    const uint32_t info = lib.aspi.support();
    if (((info >> 8) & 0xFF) != SS_COMP) return devices;
    const int adapters = static_cast<int>(info & 0xFF);
    KnownTypes known;
    for (int a = 0; a < adapters && a < 4; ++a) {
        for (const lmclient::InquiryAnswer& answer :
             lib.aspi.InquireScanners(a, 1, 6, kInquiryTimeoutMs)) {
            Device d;
            if (Describe(a, answer, known, &d)) devices.push_back(d);
        }
    }
    return devices;
}

}  // namespace lumedra_sane
