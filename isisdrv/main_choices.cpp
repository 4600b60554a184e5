// The tags the driver offers at open, their defaults and their choices as a
// chain of choice blocks built from the scanner's abilities, and the checks
// of host-set values (resolution, brightness, halftone).
//
// Decisions:
// - The halftone list names at most seven patterns ("Pattern 1" to
//   "Pattern 7", the driver's last string) whatever the scanner reports.
// - The choices of tag 1294 and the area tags follow in main_zones.cpp.
// - A rational resolution is checked by its value, Num / Denom rounded as
//   the driver kit rounds it; a value in range is stored as the host gave it,
//   one out of range as the nearest end over 1. A pattern chosen in an
//   earlier connection does not outlive it: each open starts at "None" with
//   HTPatternNo 0.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <span>

#include "lumedra.h"

namespace {

constexpr int kMaxPatterns = kHalftoneNames - 1;

// Words of lParam1: high word * 65536 + low word.
int32_t Words(int32_t high, int32_t low) {
    return static_cast<int32_t>((static_cast<uint32_t>(high) << 16) |
                                (static_cast<uint32_t>(low) & 0xFFFFu));
}

int32_t HalftoneNames() {
    return std::min<int32_t>(ScannerAbilityEx.HalftoneNum, kMaxPatterns) + 1;
}

void Dependents(void* hDriver, uint16_t tag, std::initializer_list<uint16_t> dependents) {
    SendHost(hDriver, PIX_MSG_DEP_COUNT, Words(static_cast<int32_t>(dependents.size()), tag), 0);
    int32_t index = 0;
    for (uint16_t dependent : dependents) {
        SendHost(hDriver, PIX_MSG_DEP_TAG, Words(index++, tag), dependent);
    }
}

// A list block of numbers for `tag`, continuing at `next`.
void NumberList(void* hDriver, uint16_t tag, int32_t block, int32_t next,
                std::span<const int32_t> values) {
    OpenBlock(hDriver, PIX_CHOICE_LIST, static_cast<int32_t>(values.size()), PIX_TIFF_SHORT);
    BindBlock(hDriver, tag, block, next);
    int32_t index = 0;
    for (int32_t value : values) EntryNumber(hDriver, block, index++, value);
}

void NumberList(void* hDriver, uint16_t tag, int32_t block, int32_t next,
                std::initializer_list<int32_t> values) {
    NumberList(hDriver, tag, block, next, std::span(values.begin(), values.size()));
}

// A SHORT range block.
void NumberRange(void* hDriver, uint16_t tag, int32_t block, int32_t next, int32_t min, int32_t max,
                 int32_t step) {
    OpenBlock(hDriver, PIX_CHOICE_RANGE, 3, PIX_TIFF_SHORT);
    BindBlock(hDriver, tag, block, next);
    EntryNumber(hDriver, block, PIX_RANGE_MIN, min);
    EntryNumber(hDriver, block, PIX_RANGE_MAX, max);
    EntryNumber(hDriver, block, PIX_RANGE_STEP, step);
}

// A condition block: while `tag` has `value` the chain goes to `target`,
// otherwise it continues at `next`.
void NumberCondition(void* hDriver, uint16_t tag, int32_t block, int32_t next, int32_t value,
                     int32_t target) {
    OpenBlock(hDriver, PIX_CHOICE_CONDITION, 1, PIX_TIFF_SHORT);
    BindBlock(hDriver, tag, block, next);
    EntryNumber(hDriver, block, 0, value);
    ConditionTarget(hDriver, block, target);
}

void ShortDefault(void* hDriver, uint16_t tag, int32_t value) {
    DeclareTag(hDriver, tag, PIX_TIFF_SHORT);
    SetLong(hDriver, tag, value);
}

// Samples per pixel and bits per sample: colour (3 samples) only at 8 bits.
int32_t SampleChoices(void* hDriver, int32_t g) {
    if (ScannerAbilityEx.ImageType & 0x20) {
        NumberList(hDriver, PIX_TAG_SAMPLES_PER_PIXEL, g, g + 1, {1, 3});
        NumberCondition(hDriver, PIX_TAG_SAMPLES_PER_PIXEL, g + 1, g + 3, 3, g + 2);
        NumberList(hDriver, PIX_TAG_BITS_PER_SAMPLE, g + 2, g + 4, {8});
        NumberList(hDriver, PIX_TAG_BITS_PER_SAMPLE, g + 3, g + 4, {1, 4, 8});
        return g + 4;
    }
    NumberList(hDriver, PIX_TAG_SAMPLES_PER_PIXEL, g, g + 1, {1});
    NumberList(hDriver, PIX_TAG_BITS_PER_SAMPLE, g + 1, g + 2, {1, 8});
    return g + 2;
}

// One resolution tag, its default and its range.
int32_t ResolutionChoices(void* hDriver, uint16_t tag, int32_t g) {
    const int32_t optical = ScannerAbilityEx.OpticalRes;
    DeclareTag(hDriver, tag, PIX_TIFF_RATIONAL);
    SetRational(hDriver, tag, std::min<int32_t>(optical, 300), 1);
    OpenBlock(hDriver, PIX_CHOICE_RANGE, 3, PIX_TIFF_RATIONAL);
    BindBlock(hDriver, tag, g, g + 1);
    EntryRational(hDriver, g, PIX_RANGE_MIN, 60, 1);
    EntryRational(hDriver, g, PIX_RANGE_MAX, optical, 1);
    EntryRational(hDriver, g, PIX_RANGE_STEP, 5, 1);
    return g + 1;
}

// The halftone names, offered for line art only.
int32_t HalftoneChoices(void* hDriver, int32_t g) {
    char name[kTempSize];
    DeclareTag(hDriver, PIX_TAG_HALFTONE, PIX_TIFF_ASCII);
    LoadDrvString(hDriver, IDS_HALFTONE_FIRST, name, sizeof name);
    SetString(hDriver, PIX_TAG_HALFTONE, name);
    // The tag starts as "None" in every connection, and so does the pattern
    // (the set above cannot tell: the halftone choices are not declared yet).
    ScanParam.HTPatternNo = 0;

    NumberCondition(hDriver, PIX_TAG_BITS_PER_SAMPLE, g, g + 2, 1, g + 1);
    const int32_t names = HalftoneNames();
    OpenBlock(hDriver, PIX_CHOICE_LIST, names, PIX_TIFF_ASCII);
    BindBlock(hDriver, PIX_TAG_HALFTONE, g + 1, g + 3);
    for (int32_t i = 0; i < names; ++i) {
        LoadDrvString(hDriver, IDS_HALFTONE_FIRST + i, name, sizeof name);
        EntryString(hDriver, g + 1, i, name);
    }
    LoadDrvString(hDriver, IDS_HALFTONE_FIRST, name, sizeof name);
    OpenBlock(hDriver, PIX_CHOICE_LIST, 1, PIX_TIFF_ASCII);
    BindBlock(hDriver, PIX_TAG_HALFTONE, g + 2, g + 3);
    EntryString(hDriver, g + 2, 0, name);
    return g + 3;
}

// Contrast, which only line art without a halftone pattern leaves open.
int32_t ContrastChoices(void* hDriver, int32_t g) {
    char none[kTempSize];
    ShortDefault(hDriver, PIX_TAG_CONTRAST, 128);
    NumberCondition(hDriver, PIX_TAG_BITS_PER_SAMPLE, g, g + 2, 1, g + 1);

    LoadDrvString(hDriver, IDS_HALFTONE_FIRST, none, sizeof none);
    OpenBlock(hDriver, PIX_CHOICE_CONDITION, 1, PIX_TIFF_ASCII);
    BindBlock(hDriver, PIX_TAG_HALFTONE, g + 1, g + 2);
    EntryString(hDriver, g + 1, 0, none);
    ConditionTarget(hDriver, g + 1, g + 3);

    OpenBlock(hDriver, PIX_CHOICE_RANGE, 4, PIX_TIFF_SHORT);
    BindBlock(hDriver, PIX_TAG_CONTRAST, g + 2, g + 4);
    EntryNumber(hDriver, g + 2, PIX_RANGE_MIN, 0);
    EntryNumber(hDriver, g + 2, PIX_RANGE_MAX, 255);
    EntryNumber(hDriver, g + 2, PIX_RANGE_STEP, 1);
    EntryNumber(hDriver, g + 2, 0, 128);

    NumberList(hDriver, PIX_TAG_CONTRAST, g + 3, g + 4, {0});
    Dependents(hDriver, PIX_TAG_HALFTONE, {PIX_TAG_CONTRAST});
    return g + 4;
}

// The model text, at most the 8 characters of the basic record.
void ModelText(void* hDriver) {
    char model[sizeof ScannerAbility.Model + 1] = {};
    size_t n = 0;
    while (n < sizeof ScannerAbility.Model && ScannerAbility.Model[n] != '\0') {
        model[n] = ScannerAbility.Model[n];
        ++n;
    }
    DeclareTag(hDriver, PIX_TAG_MODEL_TEXT, PIX_TIFF_ASCII);
    SetString(hDriver, PIX_TAG_MODEL_TEXT, model);
}

// The paper source and the size of "Scanner's Maximum", by the scanner's
// scan methods.
int32_t SourceChoices(void* hDriver, int32_t g) {
    struct Source {
        uint16_t method;
        int32_t tag1283;
        int32_t sourceDefault;
        int32_t sources[3];
        size_t count;
        bool feederSize;
    };
    static const Source kSources[] = {
        {0x40, 0x50001, 0, {0, 3}, 2, true},
        {0x80, 2, 2, {2}, 1, false},
        {0xA0, 0x50003, 0, {0, 3, 2}, 3, true},
    };
    for (const Source& s : kSources) {
        if (ScannerAbilityEx.ScanMethod != s.method) continue;
        DeclareTag(hDriver, PIX_TAG_1283, PIX_TIFF_LONG);
        SetLong(hDriver, PIX_TAG_1283, s.tag1283);
        ShortDefault(hDriver, PIX_TAG_PAPER_SOURCE, s.sourceDefault);
        NumberList(hDriver, PIX_TAG_PAPER_SOURCE, g, g + 1, std::span(s.sources, s.count));
        PaperSize& maximum = PaperSizes[kMaximumRow];
        maximum.iMaxWidth =
            s.feederSize ? ScannerAbilityEx.ADFMaxWidth : ScannerAbilityEx.FlatbedMaxWidth;
        maximum.iMaxLength =
            s.feederSize ? ScannerAbilityEx.ADFMaxLength : ScannerAbilityEx.FlatbedMaxLength;
        return g + 1;
    }
    return g;
}

constexpr int32_t kMinResolution = 60;

// A resolution in dots per inch kept between 60 and the optical resolution.
int32_t Limited(int64_t dpi) {
    return static_cast<int32_t>(std::clamp<int64_t>(
        dpi, kMinResolution, std::max<int32_t>(ScannerAbilityEx.OpticalRes, kMinResolution)));
}

// 282: the LONG at the address kept in range.
void LimitResolution(PixLParam lParam2) {
    auto* value = reinterpret_cast<int32_t*>(lParam2);
    if (value) *value = Limited(*value);
}

// 802: the rational's value (Num / Denom, rounded) kept in range. A value in
// range stays as the host wrote it (1200/4 is 300 dpi); one out of range
// becomes the nearest end as a whole number.
void LimitRationalResolution(PixLParam lParam2) {
    auto* value = reinterpret_cast<PIXRATUNION*>(lParam2);
    if (!value) return;
    const int32_t dpi = ResolutionValue(*value);
    const int32_t limited = Limited(dpi);
    if (limited != dpi) *value = {limited, 1};
}

}  // namespace

int32_t InitChoices(void* hDriver, void* lpDriver, int32_t nChoice) {
    int32_t g = nChoice;
    // Samples and bits, with the tags whose choices follow them.
    ShortDefault(hDriver, PIX_TAG_SAMPLES_PER_PIXEL, 1);
    ShortDefault(hDriver, PIX_TAG_BITS_PER_SAMPLE, 1);
    Dependents(hDriver, PIX_TAG_SAMPLES_PER_PIXEL, {PIX_TAG_BITS_PER_SAMPLE});
    Dependents(hDriver, PIX_TAG_BITS_PER_SAMPLE, {PIX_TAG_HALFTONE, PIX_TAG_CONTRAST});
    // The chain from block nChoice on: samples and bits, both resolutions.
    g = SampleChoices(hDriver, g);
    g = ResolutionChoices(hDriver, PIX_TAG_XRESOLUTION, g);
    g = ResolutionChoices(hDriver, PIX_TAG_YRESOLUTION, g);
    // Brightness.
    ShortDefault(hDriver, PIX_TAG_BRIGHTNESS, 128);
    NumberRange(hDriver, PIX_TAG_BRIGHTNESS, g, g + 1, 0, 255, 1);
    g += 1;
    // Halftone and contrast, which follow the bits.
    g = HalftoneChoices(hDriver, g);
    g = ContrastChoices(hDriver, g);
    // Tags with a default and no choices.
    ShortDefault(hDriver, PIX_TAG_1288, 0);
    ShortDefault(hDriver, PIX_TAG_1287, 0x7FFF);
    ShortDefault(hDriver, PIX_TAG_1285, 200);
    ShortDefault(hDriver, PIX_TAG_FILL_ORDER, 1);
    ShortDefault(hDriver, PIX_TAG_COMPRESSION, 1);
    ShortDefault(hDriver, PIX_TAG_1284, 100);
    // The model, the paper source.
    ModelText(hDriver);
    g = SourceChoices(hDriver, g);
    // Paper size and scan area (main_zones.cpp).
    return InitPaperChoices(hDriver, lpDriver, g);
}

int32_t OnCheckResolution(void* hDriver, int32_t lParam1, PixLParam lParam2) {
    LimitResolution(lParam2);
    return PixZoneDefaultMessage(hDriver, PIX_MSG_CHECK_RES, lParam1, lParam2);
}

int32_t ResolutionValue(const PIXRATUNION& value) {
    if (value.Denom == 0) return 300;
    const int64_t rounded = (int64_t{value.Num} + value.Denom / 2) / value.Denom;
    return static_cast<int32_t>(std::clamp<int64_t>(rounded, INT32_MIN, INT32_MAX));
}

int32_t OnSetRational(void* hDriver, int32_t lParam1, PixLParam lParam2) {
    if (lParam1 != 0) LimitRationalResolution(lParam2);
    return PixZoneDefaultMessage(hDriver, PIX_MSG_SET_RATIONAL, lParam1, lParam2);
}

int32_t OnSetBrightness(void* hDriver, int32_t lParam1, PixLParam lParam2) {
    switch (lParam2) {
        case -2:
            lParam2 = 160;
            break;
        case -1:
            lParam2 = 128;
            break;
        case 0:
            lParam2 = 96;
            break;
        default:
            break;
    }
    return PixZoneDefaultMessage(hDriver, PIX_MSG_SET_LONG, lParam1, lParam2);
}

int32_t OnSetHalftone(void* hDriver, int32_t lParam1, PixLParam lParam2) {
    // The framework takes (or refuses) the name; how many names are allowed
    // now.
    PixDrvDefault2(hDriver, PIX_MSG_SET_STRING, lParam1, lParam2);
    int32_t count = 0;
    if (SendHost(hDriver, PIX_MSG_CHOICE_COUNT, PIX_TAG_HALFTONE,
                 reinterpret_cast<PixLParam>(&count)) < 0) {
        count = 0;
    }
    // The pattern number of the first name that matches, when it is one of
    // the names allowed now.
    const char* value = reinterpret_cast<const char*>(lParam2);
    if (value) {
        char name[kTempSize];
        const int32_t last = std::min<int32_t>(ScannerAbilityEx.HalftoneNum, kMaxPatterns);
        for (int32_t i = 0; i <= last; ++i) {
            LoadDrvString(hDriver, IDS_HALFTONE_FIRST + i, name, sizeof name);
            if (std::strcmp(name, value) != 0) continue;
            if (i < count) ScanParam.HTPatternNo = static_cast<uint8_t>(i);
            break;
        }
    }
    // Through the zone handling, with the bits set again so that the area
    // ranges follow the pattern's pixel step.
    PixZoneDefaultMessage(hDriver, PIX_MSG_SET_STRING, lParam1, lParam2);
    int32_t bits = 0;
    if (GetLong(hDriver, PIX_TAG_BITS_PER_SAMPLE, &bits) >= 0) {
        SetLong(hDriver, PIX_TAG_BITS_PER_SAMPLE, bits);
    }
    return PixZoneDefaultMessage(hDriver, PIX_MSG_SET_STRING, lParam1, lParam2);
}
