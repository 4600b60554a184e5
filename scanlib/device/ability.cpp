/*
 * Turns one INQUIRY reply into the two caller-visible ability records and into the library's
 * global scanner state. Both exports follow the same path: clear the old flags, load the model
 * table, run the INQUIRY and classify the scanner, fill a record, then store the description in
 * the globals. The fill and describe functions touch no globals themselves, although the view they
 * read is backed by the shared InquiryData buffer. They branch on whether the scanner has the
 * extended block, reading exact bytes if so and falling back on per-class tables if not.
 */
#include "device/ability.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "core/command_set.h"
#include "core/commands.h"
#include "core/library_exports.h"
#include "device/color_matrix.h"
#include "device/model_classification.h"

namespace lmaspi {

namespace {

// INQUIRY data positions read here.
enum InquiryByte : size_t {
    kVendor = 8,
    kProduct = 16,
    kRevision = 32,
    kBasicAbility = 36,
    kOpticalHundreds = 37,
    kMaxHundreds = 38,
    kAbility39 = 39,
    kGreyMaxX = 40,
    kGreyMaxY = 42,
    kColourMaxX = 44,
    kColourMaxY = 46,
    kAbility50 = 50,
    kAbility51 = 51,
    kAbility52 = 52,
    kLineDistance = 53,
    kColourBound = 54,
    kGreyBound = 55,
    kSixthBound = 56,
    kLineArtBound = 57,
    kHalftoneBound = 58,
    kDiffusionBound = 59,
    kChannels = 60,
    kBitsPerChannel = 61,
    kScanMethods = 62,
    kHalftonePatterns = 63,
    kDiffusionMethods = 64,
    // Up to kMaxExHalftones one-byte numbers are read from here, positions 65 to 72, which ends
    // well before kFlatbedWidth.
    kPatternNumbers = 65,
    kFlatbedWidth = 81,
    kFlatbedLength = 83,
    kFeederWidth = 85,
    kFeederLength = 87,
    kOpticalRes = 89,
    kAsic = 91,
};

inline constexpr uint8_t kImageColour = 0x20;
// Typed uint8_t so that std::min can compare it directly with an INQUIRY byte.
inline constexpr uint8_t kMaxExHalftones = 8;

constexpr uint32_t Bit(unsigned n) { return 1u << n; }

// Words are stored high byte first: 0x02 0x58 reads as 600. The caller must leave two bytes
// available at the position.
uint16_t Word(InquiryView inquiry, size_t at) {
    return GetBE16(std::span<const uint8_t, 2>(inquiry.data() + at, 2));
}
bool Has(InquiryView inquiry, size_t at, unsigned bit) { return (inquiry[at] >> bit) & 1u; }
// Coarse resolutions come as one byte in units of 100, so 6 gives 600. The largest byte gives
// 25500, which still fits 16 bits.
uint16_t Hundreds(InquiryView inquiry, size_t at) {
    return static_cast<uint16_t>(inquiry[at] * 100u);
}

// Rule C0: capability bit 0 (transparency light switchable).
bool CapabilityBit0(const ScannerIdentity& s) {
    const bool class7 = s.modelClass == 7;
    if (class7 && s.level >= 300) return true;
    return !Has(s.inquiry, kAbility39, 7) && !(class7 && s.level < 150);
}

// Copies raw characters and adds no terminator; any NUL after the text must already be in the
// destination.
void CopyChars(char* to, InquiryView inquiry, size_t at, size_t count) {
    std::memcpy(to, inquiry.data() + at, count);
}

}  // namespace

// Builds the words by adding bits to a zeroed description, so a bit not mentioned on the path
// taken stays 0. Steps that test an earlier result, such as capability bit 0 or the line distance,
// must stay after the step that sets it.
ScannerDescription DescribeScanner(const ScannerIdentity& s) {
    const InquiryView q = s.inquiry;
    ScannerDescription d;
    uint32_t& cap = d.capability;
    uint32_t& dfs = d.driverFunctionSupport;
    uint32_t& flags = d.featureFlags;
    dfs = kDriverFunctionBase;
    if (CapabilityBit0(s)) cap |= Bit(0);
    d.deviceOpticalRes = Hundreds(q, kOpticalHundreds);

    if (s.extended) {
        d.asicType = q[kAsic];
        d.lineDistanceCode = q[kLineDistance];
        // Replaces the value in hundreds set above, so a resolution that is not a multiple of 100
        // is kept exactly.
        d.deviceOpticalRes = Word(q, kOpticalRes);
        if (q[kScanMethods] & 0x70) dfs |= Bit(3);
        // A feeder length of 0xFFFF acts as a marker here and sets a capability bit; the ability
        // records still pass the raw value on.
        if (Word(q, kFeederLength) == 0xFFFF) cap |= Bit(10);
        // Byte 50.
        if (Has(q, kAbility50, 7)) {
            cap |= Bit(28);
            dfs |= Bit(20) | Bit(21);
        }
        if (Has(q, kAbility50, 6)) {
            cap |= Bit(23);
            dfs |= Bit(27) | Bit(28) | Bit(29) | Bit(30);
        }
        // Needs the line distance read above: the bit alone, with a distance of 0, does not turn
        // alignment on.
        if (Has(q, kAbility50, 5) && d.lineDistanceCode != 0) flags |= kFeatureLineAlignment;
        if (Has(q, kAbility50, 4)) flags |= kFeatureCalibrationInfo;
        // Either the tone download flag or the three capability bits are set, never both. The same
        // INQUIRY bit decides HighShadow in FillAbility, so keep the two in step.
        if (Has(q, kAbility50, 3)) {
            flags |= kFeatureToneDownload;
        } else {
            cap |= Bit(18) | Bit(19) | Bit(22);
        }
        if (Has(q, kAbility50, 2)) cap |= Bit(24);
        if (Has(q, kAbility50, 1)) cap |= Bit(25);
        if (Has(q, kAbility50, 0)) cap |= Bit(26);
        // Byte 51.
        if (Has(q, kAbility51, 7)) cap |= Bit(1);
        if (Has(q, kAbility51, 6)) cap |= Bit(9);
        if (Has(q, kAbility51, 5)) cap |= Bit(8);
        if (Has(q, kAbility51, 4)) cap |= Bit(29);
        if (Has(q, kAbility51, 3)) cap |= Bit(3);
        // This flag is what makes GetScannerAbilityEx load the colour matrix file.
        if (Has(q, kAbility51, 1)) {
            flags |= kFeatureColorMatrixFile;
            d.extendedSupport |= Bit(0);
        }
        // Byte 52.
        if (Has(q, kAbility52, 7)) cap |= Bit(4);
        if (Has(q, kAbility52, 6)) cap |= Bit(6);
        if (Has(q, kAbility52, 5)) cap |= Bit(7);
        // DownloadColorMatrix sends its block only when capability bit 12 is set; without it, a
        // valid matrix is accepted and nothing is sent.
        if (Has(q, kAbility52, 4)) cap |= Bit(12);
        if (Has(q, kAbility52, 3)) cap |= Bit(13);
        if (Has(q, kAbility52, 2)) cap |= Bit(5);
        if (Has(q, kAbility52, 1)) {
            cap |= Bit(14);
            dfs |= Bit(31);
        }
    } else {
        // Without the extended block, lineDistanceCode and extendedSupport stay 0 and the colour
        // matrix file flag is never set.
        d.asicType = 1;
        if (s.modelClass == 7 && s.level >= 300) cap |= Bit(1);
        if (s.modelClass == 10) cap |= Bit(24);
        if (ModelLacksToneHardware(s.modelClass)) {
            flags |= kFeatureToneDownload;
        } else {
            cap |= Bit(18) | Bit(19) | Bit(22);
        }
        if (ModelNeedsLightCycle(s.modelClass, s.level)) flags |= kFeatureLightCycle;
        if (Has(q, kAbility39, 4)) flags |= kFeatureCalibrationStatus;
        cap |= Bit(26);
    }
    if (Has(q, kAbility39, 6)) cap |= Bit(20);
    // Bit 0 brings two dependent bits with it, whichever rule set it.
    if (cap & Bit(0)) {
        cap |= Bit(2);
        dfs |= Bit(24);
    }
    cap |= Bit(16) | Bit(21);
    if (s.modelClass != 18) flags |= kFeatureFeederStatus;
    return d;
}

// The result is not NUL-terminated. With prefix "ABCD", code "XY" and product "ABCD1200U", the
// name is "XY1200U" plus the closing blank.
std::array<char, 8> ShortModelName(InquiryView inquiry, const ModelTable& family) {
    std::array<char, 8> name{};
    const std::string_view prefix = family.familyPrefix.view();
    const auto product = reinterpret_cast<const char*>(inquiry.data() + kProduct);
    // A prefix leaves at least five characters of the 16.
    const size_t p = std::min(prefix.size(), kMaxFamilyPrefix);
    // An empty prefix would match every product, so it is ruled out first.
    if (!prefix.empty() && std::string_view(product, p) == prefix) {
        name[0] = family.familyCode[0];
        name[1] = family.familyCode[1];
        std::memcpy(&name[2], product + p, 5);
        name[7] = ' ';
    } else {
        std::memcpy(name.data(), product, name.size());
    }
    return name;
}

// Starts from values common to all scanners, then overwrites or adds those that depend on the
// extended block. Invert and DataWidth are derived from fields set earlier and must stay last.
void FillAbility(SCANNERABILITY& out, const ScannerIdentity& s, const ModelTable& family) {
    const InquiryView q = s.inquiry;
    const std::array<char, 8> model = ShortModelName(q, family);
    std::memcpy(out.Model, model.data(), sizeof out.Model);
    CopyChars(out.FirmwareVersion, q, kRevision, sizeof out.FirmwareVersion);
    if (Has(q, kAbility39, 5)) {
        out.MaxXRes = Word(q, kColourMaxX);
        out.MaxYRes = Word(q, kColourMaxY);
    } else {
        // One byte serves both axes: 12 gives 1200 by 1200.
        out.MaxXRes = out.MaxYRes = Hundreds(q, kMaxHundreds);
    }
    out.ImageType = ModelImageType(s.modelClass, q[kBasicAbility]);
    if (s.extended) {
        out.OpticalRes = Word(q, kOpticalRes);
        out.FlatbedMaxWidth = Word(q, kFlatbedWidth);
        out.FlatbedMaxLength = Word(q, kFlatbedLength);
        out.ADFMaxWidth = Word(q, kFeederWidth);
        out.ADFMaxLength = Word(q, kFeederLength);
        out.ScanMethod = q[kScanMethods];
        out.HalftoneNum = q[kHalftonePatterns];  // not limited here
        out.HighShadow = Has(q, kAbility50, 3) ? 0 : 1;
    } else {
        out.OpticalRes = Hundreds(q, kOpticalHundreds);
        const ResolutionOverride r = ModelResolutions(s.modelClass, s.level);
        // Runs after the maxima were read, so a class override wins even where byte 39 bit 5
        // supplied exact values. In FillAbilityEx the override applies only when that bit is
        // clear.
        if (r.apply) {
            out.OpticalRes = r.optical;
            out.MaxXRes = r.horizontal;
            out.MaxYRes = r.vertical;
        }
        out.ScanMethod = ModelScanMethod(s.modelClass, q[kBasicAbility]);
        const ScanSize flatbed = ModelFlatbedSize(s.modelClass);
        const ScanSize feeder = ModelADFSize(s.modelClass);
        out.FlatbedMaxWidth = flatbed.width;
        out.FlatbedMaxLength = flatbed.length;
        out.ADFMaxWidth = feeder.width;
        out.ADFMaxLength = feeder.length;
        out.HalftoneNum = ModelHalftones(s.modelClass).sum();
        out.HighShadow = ModelLacksToneHardware(s.modelClass) ? 0 : 1;
    }
    out.Invert = out.HighShadow;
    out.DataWidth = (out.ImageType & kImageColour) ? 0x89 : 0x88;
    out.HasExtendAbility = 1;
}

void FillAbilityEx(SCANNERABILITYEX& out, const ScannerIdentity& s,
                   const ScannerDescription& description, int32_t selectedId) {
    const InquiryView q = s.inquiry;
    // Clearing first supplies the zero bytes that the unterminated copies below rely on and
    // empties every field not written later.
    out = {};
    CopyChars(out.VendorName, q, kVendor, 8);
    CopyChars(out.Model, q, kProduct, 16);
    // Trims trailing blanks and NULs, stopping at the first other character, so blanks inside the
    // name survive. The first two characters are never cut. LoadColorMatrix uses the trimmed name
    // as its section name.
    for (size_t i = 15; i >= 2 && (out.Model[i] == ' ' || out.Model[i] == '\0'); --i) {
        out.Model[i] = '\0';
    }
    CopyChars(out.FirmwareVersion, q, kRevision, 4);
    std::memcpy(out.PortType, "SCSI", 4);
    // The longest int32_t text, "-2147483648", has 11 characters, so the conversion always fits.
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, selectedId).ptr;
    // Leaves the last byte of PortAddress untouched, and therefore zero, as terminator.
    const size_t length =
        std::min<size_t>(static_cast<size_t>(end - digits), sizeof out.PortAddress - 1);
    std::memcpy(out.PortAddress, digits, length);

    const uint8_t imageType = ModelImageType(s.modelClass, q[kBasicAbility]);
    out.ImageType = imageType;
    out.OpticalRes = Hundreds(q, kOpticalHundreds);
    if (Has(q, kAbility39, 5)) {
        out.MaxGrayXRes = Word(q, kGreyMaxX);
        out.MaxGrayYRes = Word(q, kGreyMaxY);
        out.MaxColorXRes = Word(q, kColourMaxX);
        out.MaxColorYRes = Word(q, kColourMaxY);
    } else {
        out.MaxGrayXRes = out.MaxGrayYRes = out.MaxColorXRes = out.MaxColorYRes =
            Hundreds(q, kMaxHundreds);
        const ResolutionOverride r = ModelResolutions(s.modelClass, s.level);
        if (r.apply) {
            out.OpticalRes = r.optical;
            out.MaxGrayXRes = out.MaxColorXRes = r.horizontal;
            out.MaxGrayYRes = out.MaxColorYRes = r.vertical;
        }
    }

    if (s.extended) {
        // The limited count must be set before the copy, which uses it as its length: a reported
        // 12 becomes 8, and eight pattern numbers are copied.
        out.HalftoneNum = std::min(q[kHalftonePatterns], kMaxExHalftones);
        out.ErrorDiffusionNum = q[kDiffusionMethods];
        std::copy_n(q.begin() + kPatternNumbers, out.HalftoneNum, out.HalftoneIndex);
        // Overrides both the hundreds value and any class override from above.
        out.OpticalRes = Word(q, kOpticalRes);
        out.FlatbedMaxWidth = Word(q, kFlatbedWidth);
        out.FlatbedMaxLength = Word(q, kFlatbedLength);
        out.ADFMaxWidth = Word(q, kFeederWidth);
        out.ADFMaxLength = Word(q, kFeederLength);
        out.ScanMethod = q[kScanMethods];
        out.ChannelsPerPixel = q[kChannels];
        out.BitsPerChannel = q[kBitsPerChannel];
        out.ColorPixelBound = q[kColourBound];
        out.GrayPixelBound = q[kGreyBound];
        // This bound has no named field and travels in the first reserve byte.
        out.Reserve[0] = q[kSixthBound];
        out.LineartPixelBound = q[kLineArtBound];
        out.HalftonePixelBound = q[kHalftoneBound];
        out.ErrorDiffusionPixelBound = q[kDiffusionBound];
    } else {
        const HalftoneCounts halftones = ModelHalftones(s.modelClass);
        out.HalftoneNum = halftones.patterns;
        out.ErrorDiffusionNum = halftones.diffusion;
        const HalftoneIndexTable& index = ModelHalftoneIndex(s.modelClass);
        // Copies the whole class table, whatever the pattern count says.
        std::copy(index.begin(), index.end(), out.HalftoneIndex);
        const ScanSize flatbed = ModelFlatbedSize(s.modelClass);
        const ScanSize feeder = ModelADFSize(s.modelClass);
        out.FlatbedMaxWidth = flatbed.width;
        out.FlatbedMaxLength = flatbed.length;
        out.ADFMaxWidth = feeder.width;
        out.ADFMaxLength = feeder.length;
        out.ScanMethod = ModelScanMethod(s.modelClass, q[kBasicAbility]);
        const PixelBounds bounds = ModelPixelBounds(s.modelClass, s.level);
        out.LineartPixelBound = bounds.lineArt;
        out.GrayPixelBound = bounds.grey;
        out.ColorPixelBound = bounds.colour;
        out.HalftonePixelBound = bounds.halftone;
        out.ErrorDiffusionPixelBound = bounds.errorDiffusion;
        out.ChannelsPerPixel = (imageType & kImageColour) ? 0xC0 : 0x80;
        out.BitsPerChannel = 0x90;
    }
    out.ScannerCapability = description.capability;
    out.DriverFunctionSupport = description.driverFunctionSupport;
    // Stores extendedSupport low byte first in Reserve[5] to Reserve[8]; a value of 1 puts 1 in
    // Reserve[5] and 0 in the other three.
    for (size_t i = 0; i < 4; ++i) {
        out.Reserve[5 + i] = static_cast<uint8_t>(description.extendedSupport >> (8 * i));
    }
}

namespace {

// INQUIRY the selected scanner; after a failure InquiryData is all zero.
void InquireSelected() {
    // The range is checked before the cast, since an ID of -1 would otherwise become target 255.
    if (SelectedID >= 0 && SelectedID < kTargetIndexes) {
        Inquiry(SelectedAdapter, static_cast<uint8_t>(SelectedID));
    } else {
        // Without this, the reply of a previously selected scanner would be described as the
        // current one.
        InquiryData.fill(0);
    }
}

// The returned identity views InquiryData rather than copying it, so another INQUIRY before the
// record is filled would change the data underneath it.
ScannerIdentity IdentifySelected(const ModelTable& table) {
    InquireSelected();
    const InquiryView q(InquiryData);
    return {q, (SelectedDeviceKind() & DK_EXTENDED) != 0,
            ClassifyModel(ProductId(q.data() + kProduct, 16), table),
            ParseFirmwareLevel(RevisionId(q.data() + kRevision, 4))};
}

void TakeDescription(const ScannerDescription& d, bool extended) {
    ScannerCapability = d.capability;
    DriverFunctionSupport = d.driverFunctionSupport;
    ExtendedSupport = d.extendedSupport;
    FeatureFlags = d.featureFlags;
    AsicType = d.asicType;
    DeviceOpticalRes = d.deviceOpticalRes;
    // For a scanner without the extended block, the earlier LineDistanceCode is kept rather than
    // overwritten with 0.
    if (extended) LineDistanceCode = d.lineDistanceCode;
}

}  // namespace

// The result depends only on whether a record was passed; it does not report how the INQUIRY went.
int32_t GetScannerAbility(SCANNERABILITY* ability) {
    FeatureFlags = 0;
    ScannerCapability = 0;
    InitCommandTemplates();
    ModelTable table;
    LoadModelTable(table);
    const ScannerIdentity scanner = IdentifySelected(table);
    // Stands in for a missing record so that HalftoneCount and the description are still derived
    // the same way.
    SCANNERABILITY scratch{};
    SCANNERABILITY& out = ability ? *ability : scratch;
    FillAbility(out, scanner, table);
    // Takes the unlimited count for extended scanners: a reported 12 leaves 12 here but 8 after
    // GetScannerAbilityEx, so the latest call decides.
    HalftoneCount = out.HalftoneNum;
    TakeDescription(DescribeScanner(scanner), scanner.extended);
    // Without a record the description is still computed, but the call failed.
    return ability ? 1 : 0;
}

int32_t GetScannerAbilityEx(SCANNERABILITYEX* ability) {
    FeatureFlags = 0;
    ScannerCapability = 0;
    ErrorRecord.ErrorCode = 0;
    ModelTable table;
    LoadModelTable(table);
    const ScannerIdentity scanner = IdentifySelected(table);
    const ScannerDescription description = DescribeScanner(scanner);
    SCANNERABILITYEX scratch{};
    SCANNERABILITYEX& out = ability ? *ability : scratch;
    FillAbilityEx(out, scanner, description, SelectedID);
    HalftoneCount = out.HalftoneNum;
    TakeDescription(description, scanner.extended);
    // Must follow both steps above: FeatureFlags has to hold the new description, and the model
    // and revision come from the filled record. When the flag is clear, the active matrix stays as
    // it was.
    if (FeatureFlags & kFeatureColorMatrixFile) LoadColorMatrix(out.Model, out.FirmwareVersion);
    return ability ? 1 : 0;
}

}  // namespace lmaspi
