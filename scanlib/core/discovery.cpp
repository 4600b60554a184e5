#include "core/discovery.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/aspi_binding.h"
#include "core/buffers.h"
#include "core/command_set.h"
#include "core/commands.h"
#include "core/execute.h"
#include "core/inquiry_sweep.h"
#include "core/library_exports.h"
#include "core/paths.h"
#include "core/state.h"

namespace lmaspi {

namespace {

inline constexpr char kNone[] = "None";
inline constexpr size_t kVendorBytes = 8;
inline constexpr size_t kProductBytes = 16;

void PutName(std::span<uint8_t> entry, const char* text) {
    if (entry.empty()) return;
    std::fill(entry.begin(), entry.end(), 0);
    const size_t n = std::min(std::strlen(text), entry.size() - 1);
    std::memcpy(entry.data(), text, n);
}

// Vendor, two blanks, product: 26 characters and a terminator.
void PutScannerName(std::span<uint8_t> entry) {
    if (entry.size() < kVendorBytes + 2 + kProductBytes + 1) return;
    std::fill(entry.begin(), entry.end(), 0);
    uint8_t* at = std::copy_n(InquiryData.begin() + 8, kVendorBytes, entry.data());
    *at++ = ' ';
    *at++ = ' ';
    std::copy_n(InquiryData.begin() + 16, kProductBytes, at);
}

// The first INQUIRYs of one adapter go out together (inquiry_sweep.h),
// unless the library's record still belongs to ASPI: then nothing is sent.
void SendFirstInquiries(uint8_t adapter) {
    if (CommandBuffer.size() < kInquiryBufferLength || !CommandRecordFree()) return;
    SendInquirySweep(adapter);
}

// One probe: INQUIRY (the sweep's, or one of its own when the sweep sent
// none for this index), and when a scanner answers, TEST UNIT READY and a
// second INQUIRY, whose result counts.
bool ProbeScanner(uint8_t adapter, uint8_t index) {
    const SweepResult first = AwaitInquirySweep(index);
    const int32_t answered =
        first.sent ? JudgeInquiry(*first.srb, first.data, first.executed) : Inquiry(adapter, index);
    if (!answered) return false;
    TestUnitReady(adapter, index);
    return Inquiry(adapter, index) == 1;
}

// The low 16 bits of a profile value, as a signed number.
int32_t Low16(uint32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }

void ApplySelectionFile() {
    std::array<char, kPathChars> path{};
    if (!WindowsDirectoryPath(kSelectionFile, path)) return;
    const uint32_t id =
        plat_profile_get_int(kSelectionSection, kSelectIdKey, kTargetIndexes, path.data());
    const uint32_t adapter =
        plat_profile_get_int(kSelectionSection, kSelectAdapterKey, AdapterCount, path.data());
    ScannerPosition position{};
    if (ConfiguredPosition(adapter, id, position)) {
        SelectedAdapter = position.adapter;
        SelectedID = position.index;
    }
}

}  // namespace

int32_t InquireAdapter(uint8_t adapter) {
    std::span<uint8_t> name = AdapterNameAt(adapter);
    SRB_HAInquiry srb{};
    srb.SRB_Cmd = SC_HA_INQUIRY;
    srb.SRB_HaId = adapter;
    if (AspiSendCommand) AspiSendCommand(&srb);
    if (srb.SRB_Status != SS_COMP) {
        PutName(name, kNone);
        return 0;
    }
    if (name.size() >= sizeof srb.HA_Identifier) {
        std::fill(name.begin(), name.end(), 0);
        std::memcpy(name.data(), srb.HA_Identifier, sizeof srb.HA_Identifier);
    }
    return 1;
}

void InitGammaTables() {
    for (uint32_t channel = 0; channel < kGammaChannels; ++channel) {
        std::span<uint8_t> host = HostGammaTable(channel);
        for (size_t i = 0; i < host.size(); ++i) host[i] = static_cast<uint8_t>(i);
        std::span<uint8_t> device = DeviceGammaTable(channel);
        for (size_t i = 0; i < device.size(); ++i) {
            device[i] = i < kDeviceGammaEntries / 2 ? static_cast<uint8_t>(i / 8) : 255;
        }
    }
}

uint32_t DeviceKindOf(std::span<const uint8_t> inquiry) {
    uint32_t kind = DK_SCANNER;
    if (inquiry.size() > 39 && (inquiry[39] & 0x05) == 0x05) kind |= DK_EXTENDED;
    if (inquiry.size() > 50 && (inquiry[50] & 0x40) != 0) kind |= DK_BUTTONS;
    return kind;
}

bool ConfiguredPosition(uint32_t adapterValue, uint32_t indexValue, ScannerPosition& out) {
    const int32_t adapter = Low16(adapterValue);
    const int32_t index = Low16(indexValue);
    if (adapter < 0 || adapter >= AdapterCount || adapter >= kMaxAdapters) return false;
    if (index < 0 || index >= kTargetIndexes) return false;
    if (DeviceKind[static_cast<size_t>(adapter)][static_cast<size_t>(index)] == 0) return false;
    out = {static_cast<uint8_t>(adapter), index};
    return true;
}

int32_t InitializeScanner() {
    ErrorRecord.ErrorCode = 0;
    InitGammaTables();
    InitCommandTemplates();
    if (!CountAdapters()) return 0;
    SelectedID = -1;
    for (uint8_t a = 0; a < AdapterCount; ++a) {
        InquireAdapter(a);
        SendFirstInquiries(a);
        for (uint8_t i = kFirstProbedIndex; i <= kLastProbedIndex; ++i) {
            uint32_t& kind = DeviceKind[a][i];
            kind = 0;
            const bool found = ProbeScanner(a, i);
            std::span<uint8_t> name = DeviceNameAt(a, i);
            PutName(name, kNone);
            if (!found) continue;
            PutScannerName(name);
            kind = DeviceKindOf(InquiryData);
            SelectedAdapter = a;
            SelectedID = i;
        }
    }
    if (SelectedID == -1) {
        ErrorRecord.ErrorCode = ERR_NO_SCANNER;
        return 0;
    }
    ApplySelectionFile();
    return 1;
}

int32_t ResetScanner(SCANPARAMETER* parameter) {
    ErrorRecord.ErrorCode = 0;
    if (!parameter) return 0;
    SCANPARAMETER& p = *parameter;
    p.Left = 0;
    p.Top = 0;
    p.Width = 2550;
    p.Length = 3300;
    p.PixelNum = 2550;
    p.LineNum = 3300;
    p.ScanMode = 0;
    p.ScanMethod = 0;
    p.BitsPerPixel = 1;
    p.ScanSpeed = 1;
    p.Contrast = 0;
    p.Brightness = 0;
    p.HTPatternNo = 1;
    p.Highlight = 255;
    p.Shadow = 0;
    p.ColorFilter = 0;
    p.Invert = 0;
    p.ReadStatus = 0;
    p.ExtScanParam = 0;
    return 1;
}

}  // namespace lmaspi
