// Scan parameters: SetScanParameter builds the window descriptor, line counts
// and colour alignment, sends the option blocks and, once the scanner is
// ready, the window.
#include "scan/parameters.h"

#include <algorithm>
#include <cstring>

#include "core/buffers.h"
#include "core/commands.h"
#include "core/library_exports.h"
#include "core/lifecycle.h"
#include "core/line_ring.h"
#include "core/state.h"
#include "device/color_matrix.h"
#include "scan/scan_state.h"

namespace lmaspi {

namespace {

inline constexpr uint32_t kMaxLineBytes = 65536;  // a block of 64 KiB must hold a line

void PutBE32(std::span<uint8_t> at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}

void PutBE16At(std::span<uint8_t> d, size_t at, uint32_t value) {
    PutBE16(std::span<uint8_t, 2>(&d[at], 2), static_cast<uint16_t>(value));
}

uint8_t WindowBitsPerPixel(uint8_t bitsPerPixel, uint8_t colorFilter) {
    uint8_t bits = bitsPerPixel;
    if (bitsPerPixel == 24) bits = 8;
    if (bitsPerPixel == 16 || bitsPerPixel == 48) bits = 12;
    return colorFilter == 4 ? static_cast<uint8_t>(bits / 4) : bits;
}

uint8_t SpeedCode(uint8_t scanSpeed) {
    return scanSpeed >= 1 && scanSpeed <= 5 ? static_cast<uint8_t>(scanSpeed - 1) : 0;
}

// Note the tick count and wait until it has moved on by at least 1 ms (on
// the virtual clock too), sleeping no longer than that change takes.
void WaitForNextTick() { plat_sleep_past_tick(plat_tick_count()); }

// Wait for the scanner and send the window: TEST UNIT READY, INQUIRY, one
// tick, SET WINDOW, repeated for up to 60 s.
int32_t WaitReadyAndSetWindow() {
    const uint8_t adapter = SelectedAdapter;
    const auto target = static_cast<uint8_t>(SelectedID);
    const uint32_t start = plat_tick_count();
    while (plat_tick_count() - start <= kReadyWaitMs) {
        // A failed attempt waits one tick before it starts over, so that the
        // loop does not spin and always sees time pass.
        if (!TestUnitReady(adapter, target) || !Inquiry(adapter, target)) {
            WaitForNextTick();
            continue;
        }
        WaitForNextTick();
        if (SetWindow()) return 1;
    }
    return 0;
}

// A line ring that could not be had leaves no scan to start: every count goes
// to zero together.
void ZeroLineState() {
    LineBytes = 0;
    RequestedLines = 0;
    ScanLines = 0;
    LineDropActive = 0;
    LineDistance = 0;
    RawBytesTotal = 0;
}

}  // namespace

uint16_t ResolutionFor(uint16_t count, uint16_t length) {
    if (length == 0) return 0;
    return static_cast<uint16_t>(static_cast<int32_t>(count * 300.0 / length + 0.99));
}

uint32_t ColourStep(uint8_t lineDistanceCode, uint16_t opticalRes) {
    const uint32_t half = lineDistanceCode / 2u;
    return half == 0 ? 0 : opticalRes / half;
}

SCANPARAMETEREX CopyRecord(std::span<const uint8_t> raw) {
    SCANPARAMETEREX copy{};
    std::memcpy(&copy, raw.data(), std::min<size_t>(raw.size(), sizeof copy));
    return copy;
}

std::optional<ScanPlan> PlanScan(const SCANPARAMETEREX& copy, const ScanDevice& device) {
    ScanPlan plan;
    plan.window = copy;
    SCANPARAMETEREX& w = plan.window;
    const bool extendedForm = (w.ExtScanParam & kExtRecordExtended) != 0;
    // Bits 7, 9 and 10 of a base-form record are ignored: the extension fields
    // they name were not read.
    if (!extendedForm) w.ExtScanParam = static_cast<uint16_t>(w.ExtScanParam & ~kExtFieldBits);

    // Refused: a zero area (no resolution to compute), a line of no bytes or
    // one a 64 KiB block cannot hold, modes without window bytes, an option
    // index without a code.
    if (w.Width == 0 || w.Length == 0) return std::nullopt;
    plan.lineBytes = uint32_t{w.PixelNum} * w.BitsPerPixel / 8;
    if (plan.lineBytes == 0 || plan.lineBytes > kMaxLineBytes) return std::nullopt;
    if (w.ScanMode > 4 || w.ScanMethod > 2 || w.ColorFilter > 4) return std::nullopt;
    if ((w.ExtScanParam & kExtOptionCode) && w.OptionIndex >= kOptionCodes.size()) {
        return std::nullopt;
    }
    // Refused: four-channel colour is rearranged in groups of 4 bytes.
    if (w.ScanMode == 4 && w.ColorFilter == 4 && plan.lineBytes % 4 != 0) return std::nullopt;

    // Resolutions: as given, or from the counts and lengths.
    if (!(extendedForm && (w.ExtScanParam & kExtGivenResolution))) {
        w.XResolution = ResolutionFor(w.PixelNum, w.Width);
        w.YResolution = ResolutionFor(w.LineNum, w.Length);
    }
    w.ExtScanParam |= kExtRecordExtended | kExtGivenResolution;

    // Colour lines at a multiple of the step d. A step of 0 (code 1,
    // or no optical resolution) means no rounding and no alignment, as code 0.
    const uint32_t d = w.ScanMode == 4 ? ColourStep(device.lineDistanceCode, device.opticalRes) : 0;
    plan.requestedLines = w.LineNum;
    plan.scanLines = w.LineNum;
    if (d != 0) {
        const int32_t y = w.YResolution;
        w.YResolution = static_cast<uint16_t>(((y - 1) / static_cast<int32_t>(d) + 1) *
                                              static_cast<int32_t>(d));
        const auto n = static_cast<uint16_t>(uint32_t{w.Length} * w.YResolution / 300u);
        plan.scanLines = n;
        w.LineNum = n;
        plan.lineDrop = n > plan.requestedLines;
    }

    // Line distance. Above 31 the ring cannot hold it: refused rather
    // than scanned misaligned.
    uint32_t lineDistance = 0;
    if (d != 0 && (device.featureFlags & kFeatureLineAlignment)) {
        lineDistance = w.YResolution / d * 2;
    }
    if (lineDistance > kMaxLineRingSize) return std::nullopt;
    // Refused: four-channel colour from a scanner whose channels lag each
    // other. The realignment works on 3-byte pixels and would scramble the
    // 4-byte groups, so such a page could only come out corrupted.
    if (lineDistance != 0 && w.ColorFilter == 4) return std::nullopt;
    plan.lineDistance = static_cast<uint8_t>(lineDistance);

    // In alignment mode the window covers the lines alignment consumes.
    plan.windowLength = w.Length;
    if (lineDistance != 0) {
        const uint32_t twoL = 2 * lineDistance;
        const uint32_t lines = (w.LineNum + 2 * twoL + 1) / twoL * twoL;
        // Refused: more window lines than the descriptor's 16-bit field holds.
        if (lines > 0xFFFF) return std::nullopt;
        w.LineNum = static_cast<uint16_t>(lines);
        plan.windowLength = lines * 300 / w.YResolution;
        // Refused: RawBytesTotal must fit its 32 bits.
        if ((uint64_t{plan.scanLines} + lineDistance + 1) * plan.lineBytes > 0xFFFFFFFFu) {
            return std::nullopt;
        }
    }

    if (w.ExtScanParam & kExtWideTones) plan.scanOptions |= kScanOptionWideTones;
    if (w.ExtScanParam & kExtSkipSuggestedCalib) plan.scanOptions |= kScanOptionSkipSuggestedCalib;
    if (w.ExtScanParam & kExtWindowExtra) plan.scanOptions |= kScanOptionLineArtNotInverted;
    return plan;
}

void BuildLineDropMap(std::span<uint8_t> map, uint32_t wanted) {
    std::fill(map.begin(), map.end(), uint8_t{0});
    const uint64_t scanned = map.size();
    if (scanned == 0 || wanted == 0) return;
    for (uint64_t j = 0; j < wanted; ++j) map[static_cast<size_t>(j * scanned / wanted)] = 1;
}

uint8_t ImageComposition(uint8_t scanMode, uint8_t colorFilter) {
    uint8_t composition = 0;
    switch (scanMode) {
        case 1:
            composition = 1;
            break;
        case 2:
        case 3:
            composition = 2;
            break;
        case 4:
            composition = 5;
            break;
        default:
            break;
    }
    if (colorFilter == 4) composition = composition < 2 ? static_cast<uint8_t>(composition + 6) : 8;
    return composition;
}

uint8_t ChannelCode(uint8_t composition, uint8_t scanMode, uint8_t colorFilter,
                    uint32_t capability) {
    if (composition >= 6) return 5;
    if (composition >= 3) return 4;
    if (colorFilter >= 1 && colorFilter <= 3) return colorFilter;
    if (colorFilter == 0 && scanMode == 2 && (capability & kCapabilityBit4)) return 6;
    return 0;
}

void FillWindowDescriptor(std::span<uint8_t, kWindowDescriptorBytes> d, const ScanPlan& plan,
                          const ScanDevice& device) {
    const SCANPARAMETEREX& w = plan.window;
    const bool extended = (device.deviceKind & DK_EXTENDED) != 0;
    const uint8_t brightness = static_cast<uint8_t>(w.Brightness + 128);

    d[0] = 0;
    d[1] = 0;
    PutBE16At(d, 2, w.XResolution);
    PutBE16At(d, 4, w.YResolution);
    PutBE32(d.subspan(6, 4), uint32_t{w.Left} * 4);
    PutBE32(d.subspan(10, 4), uint32_t{w.Top} * 4);
    PutBE32(d.subspan(14, 4), uint32_t{w.Width} * 4);
    PutBE32(d.subspan(18, 4), plan.windowLength * 4);
    d[22] = brightness;
    d[23] = brightness;  // the line-art threshold
    d[24] = static_cast<uint8_t>(w.Contrast + 128);
    const uint8_t composition = ImageComposition(w.ScanMode, w.ColorFilter);
    d[25] = static_cast<uint8_t>(composition | ((w.ExtScanParam & kExtCompositionBit7) ? 0x80 : 0));
    d[26] = WindowBitsPerPixel(w.BitsPerPixel, w.ColorFilter);
    if (w.ScanMode == 1) PutBE16At(d, 27, w.HTPatternNo == 0 ? 0 : w.HTPatternNo - 1);
    d[29] = 3;
    std::fill(d.begin() + 30, d.begin() + 40, uint8_t{0});
    const uint8_t method = w.ScanMethod == 1 ? 0xC0 : 0x40;
    const uint8_t channel = ChannelCode(composition, w.ScanMode, w.ColorFilter, device.capability);
    d[42] = static_cast<uint8_t>(method | channel << 3 | SpeedCode(w.ScanSpeed));
    d[43] = w.Highlight;
    d[44] = w.Shadow;
    PutBE16At(d, 45, plan.lineBytes);
    PutBE16At(d, 47, w.LineNum);
    uint8_t flags = 0;
    if (w.ScanMethod == 2) flags |= 0x80;
    if (extended && (device.capability & kCapabilityBit20) && device.speedMode != 0) flags |= 0x10;
    if (extended && (device.capability & kCapabilityBit16) &&
        (w.ExtScanParam & kExtSkipSuggestedCalib)) {
        flags |= 0x08;
    }
    d[49] = flags;
    d[50] = 0;
    const bool exposure = (device.capability & kCapabilityExposureFields) != 0;
    PutBE16At(d, 51, exposure ? w.RExposure : 0);
    PutBE16At(d, 53, exposure ? w.GExposure : 0);
    PutBE16At(d, 55, exposure ? w.BExposure : 0);
    const bool extra = (w.ExtScanParam & kExtWindowExtra) != 0;
    d[57] = extra ? 0x40 : 0;
    if (extra) std::copy(std::begin(w.WindowExtra), std::end(w.WindowExtra), d.begin() + 58);
    d[62] = 0;
}

int32_t SetScanParameter(SCANPARAMETER* parameter) {
    // Every failure below leaves no accepted window for the parameters asked
    // for: StartScan refuses to start until a call succeeds.
    ParametersRefused = 1;
    // Refused during a scan: the page being read keeps its line ring, line
    // counts and read state, and reads on intact.
    if (ScanInProgress == 1) {
        ErrorRecord.ErrorCode = ERR_SCANNING;
        return 0;
    }
    // Refused at once: no record, or no driver to talk to the scanner with
    // (the ready wait would only run out its 60 s).
    if (!parameter || !DriverReady()) return 0;
    if (SelectedID < 0 || SelectedID >= kTargetIndexes) return 0;

    const uint16_t ext = parameter->ExtScanParam;
    const uint32_t bytes = (ext & kExtRecordExtended) ? kExtendedRecordBytes : kBaseRecordBytes;
    const SCANPARAMETEREX copy =
        CopyRecord(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(parameter), bytes));

    ScanDevice device;
    device.capability = ScannerCapability;
    device.featureFlags = FeatureFlags;
    device.deviceKind = SelectedDeviceKind();
    device.lineDistanceCode = LineDistanceCode;
    device.opticalRes = DeviceOpticalRes;
    device.speedMode = SpeedMode;
    const std::optional<ScanPlan> planned = PlanScan(copy, device);
    if (!planned) return 0;  // nothing sent, the previous parameter set stays
    const ScanPlan& plan = *planned;

    LineDropActive = 0;
    LineBytes = plan.lineBytes;
    RequestedLines = plan.requestedLines;
    ScanLines = plan.scanLines;
    LineDistance = plan.lineDistance;
    RawBytesTotal = 0;
    if (plan.lineDrop) {
        BuildLineDropMap(LineDropMap(), plan.requestedLines);
        LineDropActive = 1;
    }

    ErrorRecord.ErrorCode = 0;
    CurrentScanMode = plan.window.ScanMode;
    CurrentColorFilter = plan.window.ColorFilter;
    FillWindowDescriptor(CommandTemplates.WindowDescriptor, plan, device);
    ScanOptions = plan.scanOptions;

    // Option blocks; their results are not reported.
    const SCANPARAMETEREX& w = plan.window;
    if ((ScannerCapability & kCapabilityMatrixDownload) && (w.ExtScanParam & kExtColorMatrix)) {
        int16_t matrix[10];
        std::memcpy(matrix, w.ColorMatrix, sizeof matrix);
        DownloadColorMatrix(matrix[0], &matrix[1]);
    }
    if ((w.ExtScanParam & kExtOptionCode) && (ScannerCapability & kCapabilityOptionByte)) {
        // The byte is sent from the constant table, which outlives the request.
        SendData(&kOptionCodes[w.OptionIndex], 0, SEND_OPTION_CODE, 1, kOptionCodeTimeout);
    }

    // Line ring, in alignment mode: LineDistance + 3 fresh line buffers.
    if (LineAlignmentActive()) {
        FreeLineRing();
        if (!PrepareLineRing(LineBytes, true)) {
            ZeroLineState();
            return 0;
        }
        RawBytesTotal = (uint32_t{ScanLines} + LineDistance + 1) * LineBytes;
    }

    const int32_t accepted = WaitReadyAndSetWindow();
    ParametersRefused = accepted ? 0 : 1;
    return accepted;
}

}  // namespace lmaspi
