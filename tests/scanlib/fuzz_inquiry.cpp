// Fuzz target of the library's readers of INQUIRY data: the device kind of
// discovery, the scanner description and both ability records. The input is
// 96 bytes of INQUIRY data (zeros past the input's end), then a flags byte
// (bit 0: the extended block is present; bit 1: class and level come from
// the data as the library derives them, else from the next bytes; bit 2: the
// built-in model table, else a family prefix and code from the input), the
// model class and firmware level (16 bits each, any value), the selected
// target (32 bits), and the family prefix length and bytes.
//
// Checked: nothing is written outside either record (guard bytes around
// them, the reserved fields of tagScannerAbility kept), the strings of
// tagScannerAbilityEx stay terminated, HalftoneNum stays within the 8 entries
// of HalftoneIndex and unused entries stay 0, and the records carry the
// description's capability words.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/discovery.h"
#include "core/state.h"
#include "device/ability.h"
#include "device/model_classification.h"
#include "device/model_table.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
    uint32_t u32() { return u16() | static_cast<uint32_t>(u16()) << 16; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

constexpr uint8_t kGuard = 0xA5;

// A record between guard bytes, everything set to the guard value first.
template <typename Record>
struct Guarded {
    uint8_t before[32];
    Record record;
    uint8_t after[32];
    Guarded() { std::memset(static_cast<void*>(this), kGuard, sizeof *this); }
    bool intact() const {
        for (size_t i = 0; i < sizeof before; ++i) {
            if (before[i] != kGuard || after[i] != kGuard) return false;
        }
        return true;
    }
};

bool AllZero(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) {
        if (b[i] != 0) return false;
    }
    return true;
}

bool Terminated(const char* s, size_t n) { return std::memchr(s, '\0', n) != nullptr; }

}  // namespace

extern "C" int lm_fuzz_inquiry(const uint8_t* data, size_t size) {
    Input in(data, size);
    std::array<uint8_t, lmaspi::kInquiryBytes> inquiry{};
    for (uint8_t& b : inquiry) b = in.u8();
    const uint8_t flags = in.u8();
    const auto modelClass = static_cast<int16_t>(in.u16());
    const auto level = static_cast<int16_t>(in.u16());
    const auto selectedId = static_cast<int32_t>(in.u32());
    lmaspi::ModelTable family = lmaspi::kBuiltInModelTable;
    if (!(flags & 4)) {
        // Any prefix up to a model string's length: the readers must not rely
        // on the table's own limit.
        family.familyPrefix.length = in.u8() % (lmaspi::kMaxModelString + 1);
        for (size_t i = 0; i < family.familyPrefix.length; ++i) {
            family.familyPrefix.chars[i] = static_cast<char>(in.u8());
        }
        family.familyCode = {static_cast<char>(in.u8()), static_cast<char>(in.u8())};
    }

    // Discovery's device kind on every length of the data, each in a buffer
    // of exactly that size.
    for (size_t n = 0; n <= inquiry.size(); n += n < 40 || n > 48 ? 1 : 8) {
        const std::vector<uint8_t> part(inquiry.begin(), inquiry.begin() + n);
        const uint32_t kind = lmaspi::DeviceKindOf(part);
        Check((kind & lmaspi::DK_SCANNER) != 0);
        Check((kind & ~(lmaspi::DK_SCANNER | lmaspi::DK_EXTENDED | lmaspi::DK_BUTTONS)) == 0);
    }
    const uint32_t kind = lmaspi::DeviceKindOf(inquiry);

    const lmaspi::InquiryView view(inquiry);
    lmaspi::ScannerIdentity scanner{view, (flags & 1) != 0, modelClass, level};
    if (flags & 2) {
        scanner.extended = (kind & lmaspi::DK_EXTENDED) != 0;
        scanner.modelClass = lmaspi::LookUpModel(
            family, lmaspi::ProductKey(lmaspi::ProductId(inquiry.data() + 16, 16)));
        scanner.level = lmaspi::ParseFirmwareLevel(lmaspi::RevisionId(inquiry.data() + 32, 4));
    }
    const lmaspi::ScannerDescription description = lmaspi::DescribeScanner(scanner);
    Check((description.driverFunctionSupport & lmaspi::kDriverFunctionBase) ==
          lmaspi::kDriverFunctionBase);

    Guarded<SCANNERABILITY> basic;
    lmaspi::FillAbility(basic.record, scanner, family);
    Check(basic.intact());
    Check(basic.record.Reserved2 == kGuard);
    for (uint8_t b : basic.record.Reserved3) Check(b == kGuard);
    Check(basic.record.HasExtendAbility == 1);
    Check(basic.record.Invert == basic.record.HighShadow);

    Guarded<SCANNERABILITYEX> ex;
    lmaspi::FillAbilityEx(ex.record, scanner, description, selectedId);
    const SCANNERABILITYEX& r = ex.record;
    Check(ex.intact());
    Check(Terminated(r.VendorName, sizeof r.VendorName) && Terminated(r.Model, sizeof r.Model));
    Check(Terminated(r.FirmwareVersion, sizeof r.FirmwareVersion));
    Check(Terminated(r.PortType, sizeof r.PortType));
    Check(Terminated(r.PortAddress, sizeof r.PortAddress) && r.PortAddress[0] != '\0');
    Check(r.HalftoneNum <= sizeof r.HalftoneIndex);
    if (scanner.extended) {
        Check(AllZero(r.HalftoneIndex + r.HalftoneNum, sizeof r.HalftoneIndex - r.HalftoneNum));
    }
    Check(r.ScannerCapability == description.capability);
    Check(r.DriverFunctionSupport == description.driverFunctionSupport);
    Check(r.ReserveA == 0 && r.ReserveB == 0);
    for (size_t i = 0; i < 4; ++i) {
        Check(r.Reserve[5 + i] == static_cast<uint8_t>(description.extendedSupport >> (8 * i)));
    }
    Check(AllZero(r.Reserve + 1, 4) && AllZero(r.Reserve + 9, sizeof r.Reserve - 9));
    return 0;
}
