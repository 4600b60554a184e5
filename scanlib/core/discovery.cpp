#include "core/discovery.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/aspi_binding.h"
#include "core/buffers.h"
#include "core/command_set.h"
#include "core/commands.h"
#include "core/execute.h"
#include "core/library_exports.h"
#include "core/paths.h"
#include "core/probe_batch.h"
#include "core/state.h"

namespace lmaspi {

namespace {

inline constexpr char kNone[] = "None";
inline constexpr size_t kVendorBytes = 8;
inline constexpr size_t kProductBytes = 16;

// Cuts the text to the entry size less one, so a terminating 0 always remains; an empty entry is
// skipped.
void PutName(std::span<uint8_t> entry, const char* text) {
    if (entry.empty()) return;
    std::fill(entry.begin(), entry.end(), 0);
    const size_t n = std::min(std::strlen(text), entry.size() - 1);
    std::memcpy(entry.data(), text, n);
}

// Vendor, two blanks, product: 26 characters and a terminator.
void PutScannerName(std::span<uint8_t> entry) {
    // Needs 8 + 2 + 16 + 1 = 27 bytes; a shorter entry is left untouched.
    if (entry.size() < kVendorBytes + 2 + kProductBytes + 1) return;
    std::fill(entry.begin(), entry.end(), 0);
    uint8_t* at = std::copy_n(InquiryData.begin() + 8, kVendorBytes, entry.data());
    *at++ = ' ';
    *at++ = ' ';
    std::copy_n(InquiryData.begin() + 16, kProductBytes, at);
}

// One probe: INQUIRY, and when a scanner answers, TEST UNIT READY and a
// second INQUIRY, whose result counts; each step through the single record.
bool ProbeScanner(uint8_t adapter, uint8_t index) {
    if (!Inquiry(adapter, index)) return false;
    // The result is ignored: a scanner that is not ready still counts if the second INQUIRY
    // succeeds.
    TestUnitReady(adapter, index);
    return Inquiry(adapter, index) == 1;
}

// The answers of one adapter's batches (probe_batch.h), by target index.
struct AdapterAnswers {
    IndexSet sent[3] = {};  // per step: the indexes the batch went to
    ProbeAnswer answer[3][kLastProbedIndex + 1];
};

IndexSet ProbedIndexes() {
    IndexSet all = 0;
    for (uint8_t i = kFirstProbedIndex; i <= kLastProbedIndex; ++i) all |= IndexBit(i);
    return all;
}

// One step to the indexes of `wanted`, all sent before the first wait; none
// while the library's own record still belongs to ASPI (nothing is sent
// then, as for every command).
void RunBatch(ProbeStep step, uint8_t adapter, IndexSet wanted, AdapterAnswers& out) {
    const size_t s = static_cast<size_t>(step);
    if (!wanted || CommandBuffer.size() < kInquiryBufferLength || !CommandRecordFree()) return;
    out.sent[s] = SendProbeBatch(step, adapter, wanted);
    for (uint8_t i = kFirstProbedIndex; i <= kLastProbedIndex; ++i)
        if (out.sent[s] & IndexBit(i)) out.answer[s][i] = AwaitProbe(step, i);
}

// The three steps of every probe of one adapter as batches: TEST UNIT READY
// goes where a scanner answered the first INQUIRY, the counting INQUIRY
// wherever TEST UNIT READY went.
void RunBatches(uint8_t adapter, AdapterAnswers& out) {
    RunBatch(ProbeStep::FirstInquiry, adapter, ProbedIndexes(), out);
    IndexSet answered = 0;
    const size_t first = static_cast<size_t>(ProbeStep::FirstInquiry);
    for (uint8_t i = kFirstProbedIndex; i <= kLastProbedIndex; ++i) {
        const ProbeAnswer& a = out.answer[first][i];
        if ((out.sent[first] & IndexBit(i)) && AnsweredAsScanner(*a.srb, a.data, a.executed))
            answered |= IndexBit(i);
    }
    RunBatch(ProbeStep::TestUnitReady, adapter, answered, out);
    RunBatch(ProbeStep::CountingInquiry, adapter,
             out.sent[static_cast<size_t>(ProbeStep::TestUnitReady)], out);
}

// The probe of one index judged from the batches in the order the steps
// ran, each as its command routine judges it (so the error record and
// InquiryData end as they would); a step no batch sent for this index, and
// every later one, goes through the single record.
bool JudgeProbe(const AdapterAnswers& in, uint8_t adapter, uint8_t index) {
    const auto batched = [&](ProbeStep step) {
        return (in.sent[static_cast<size_t>(step)] & IndexBit(index)) != 0;
    };
    const auto answer = [&](ProbeStep step) -> const ProbeAnswer& {
        return in.answer[static_cast<size_t>(step)][index];
    };
    if (!batched(ProbeStep::FirstInquiry)) return ProbeScanner(adapter, index);
    const ProbeAnswer& first = answer(ProbeStep::FirstInquiry);
    if (!JudgeInquiry(*first.srb, first.data, first.executed)) return false;
    if (!batched(ProbeStep::TestUnitReady)) {
        TestUnitReady(adapter, index);
        return Inquiry(adapter, index) == 1;
    }
    const ProbeAnswer& ready = answer(ProbeStep::TestUnitReady);
    JudgeCommand(*ready.srb, ready.executed);
    if (!batched(ProbeStep::CountingInquiry)) return Inquiry(adapter, index) == 1;
    const ProbeAnswer& counting = answer(ProbeStep::CountingInquiry);
    return JudgeInquiry(*counting.srb, counting.data, counting.executed) == 1;
}

// The low 16 bits of a profile value, as a signed number.
int32_t Low16(uint32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }

// Each default is one past the last valid value, so a missing key makes ConfiguredPosition fail
// and the scanner chosen by probing stays selected.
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
    // Without ASPI the status keeps its initial 0, which is not SS_COMP, so the adapter is named
    // "None".
    if (AspiSendCommand) AspiSendCommand(&srb);
    if (srb.SRB_Status != SS_COMP) {
        PutName(name, kNone);
        return 0;
    }
    if (name.size() >= sizeof srb.HA_Identifier) {
        // The identifier may fill all 16 bytes without a terminator; the zeroed rest of the
        // 20-byte entry ends it.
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
            // The ramp reaches 255 at entry 2040 (2040 / 8), so it meets the flat upper half
            // without a step.
            device[i] = i < kDeviceGammaEntries / 2 ? static_cast<uint8_t>(i / 8) : 255;
        }
    }
}

uint32_t DeviceKindOf(std::span<const uint8_t> inquiry) {
    uint32_t kind = DK_SCANNER;
    // Both bits of 0x05 must be set: 0x04 alone does not make the scanner extended. Data too short
    // to hold a byte leaves its flag off.
    if (inquiry.size() > 39 && (inquiry[39] & 0x05) == 0x05) kind |= DK_EXTENDED;
    if (inquiry.size() > 50 && (inquiry[50] & 0x40) != 0) kind |= DK_BUTTONS;
    return kind;
}

// Writes out only on success. A value of 0xFFFF becomes -1 and is refused, while 0x10002 counts as
// 2.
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
        AdapterAnswers answers;
        RunBatches(a, answers);
        for (uint8_t i = kFirstProbedIndex; i <= kLastProbedIndex; ++i) {
            uint32_t& kind = DeviceKind[a][i];
            kind = 0;
            const bool found = JudgeProbe(answers, a, i);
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

// Clears ErrorCode even when the null check then returns 0. Fields are set one by one, so any
// field not assigned here keeps the caller's value.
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
