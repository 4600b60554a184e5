// The scan area: the paper sizes offered for tag 1294 (those that fit into
// the scanner's maximum), the remembered default paper size of the setup tag
// 1537, the range blocks of the area tags 286, 287, 256 and 257, and the
// steps and maxima the driver kit's zone handling asks for
// (PixZoneGetChoices).
//
// Decisions:
// - Pixel bounds that are not powers of two keep their value as the step,
//   and a maximum is rounded down to a whole number of steps (for a power of
//   two that is clearing the bits below the step).
// - A paper name that is not offered selects the first offered paper. The
//   host's buffer gets that name only as far as its own string reaches (its
//   size is not known); the default handling is given the driver's own copy
//   of the full name.
// - The default paper size is remembered only once the default handling
//   accepted it (settings.cpp). One that cannot be written (the settings
//   file is not writable) is reported to the host as the framework's error,
//   and the tag goes back to the value remembered before.
#include <algorithm>
#include <cstring>

#include "lumedra.h"

namespace {

constexpr uint32_t kRememberedSize = 80;  // read at open
constexpr uint32_t kSetupSize = 50;       // read by 786 and 832

// Words of lParam1: high word * 65536 + low word.
int32_t Words(int32_t high, int32_t low) {
    return static_cast<int32_t>((static_cast<uint32_t>(high) << 16) |
                                (static_cast<uint32_t>(low) & 0xFFFFu));
}

PixLParam Address(const void* p) { return reinterpret_cast<PixLParam>(p); }

// The section and key of the remembered paper size into szTemp and szTemp1.
void SettingNames(void* hDriver) {
    LoadDrvString(hDriver, IDS_SECTION, szTemp, sizeof szTemp);
    LoadDrvString(hDriver, IDS_DEFAULT_PAPER, szTemp1, sizeof szTemp1);
}

void ReadRemembered(void* hDriver, char* buffer, uint32_t size) {
    buffer[0] = '\0';
    SettingNames(hDriver);
    if (PixEnvGet(0, szTemp, szTemp1, buffer, static_cast<int32_t>(size)) < 0) buffer[0] = '\0';
    buffer[size - 1] = '\0';
}

// The paper chosen for the area: the offered entry iPageSize, else row 9.
const PaperSize& ChosenPaper() {
    if (iPageSize >= 0 && iPageSize < OfferedCount) return PaperSizes[OfferedRows[iPageSize]];
    return PaperSizes[kMaximumRow];
}

// The largest whole number of steps not above value (0 for a negative value).
int32_t WholeSteps(int64_t value, int32_t step) {
    if (value <= 0) return 0;
    if (value > INT32_MAX) value = INT32_MAX;
    return static_cast<int32_t>(value - value % step);
}

// Tag 258 set to its own value: the zone handling recomputes all four ranges.
void RefreshArea(void* hDriver) {
    int32_t bits = 0;
    if (GetLong(hDriver, PIX_TAG_BITS_PER_SAMPLE, &bits) >= 0) {
        SetLong(hDriver, PIX_TAG_BITS_PER_SAMPLE, bits);
    }
}

// One area tag: declared SHORT with a range block of its own.
int32_t AreaRange(void* hDriver, uint16_t tag, int32_t block, int32_t min, int32_t max,
                  int32_t* blockNumber) {
    DeclareTag(hDriver, tag, PIX_TIFF_SHORT);
    OpenBlock(hDriver, PIX_CHOICE_RANGE, 3, PIX_TIFF_SHORT);
    BindBlock(hDriver, tag, block, block + 1);
    EntryNumber(hDriver, block, PIX_RANGE_MIN, min);
    EntryNumber(hDriver, block, PIX_RANGE_MAX, max);
    EntryNumber(hDriver, block, PIX_RANGE_STEP, 1);
    *blockNumber = block;
    return block + 1;
}

}  // namespace

int BuildOfferedList(const PaperSize* table, int* rows) {
    if (!table || !rows) return 0;
    const PaperSize& maximum = table[kMaximumRow];
    int count = 0;
    for (int row = 0; row < kPaperRows; ++row) {
        if (table[row].iMaxWidth <= maximum.iMaxWidth &&
            table[row].iMaxLength <= maximum.iMaxLength) {
            rows[count++] = row;
        }
    }
    return count;
}

int32_t InitPaperChoices(void* hDriver, void* lpDriver, int32_t nChoice) {
    const int32_t g = nChoice;
    DeclareTag(hDriver, PIX_TAG_PAPER_SIZE, PIX_TIFF_ASCII);
    OfferedCount = BuildOfferedList(PaperSizes, OfferedRows);
    if (iPageSize < 0 || iPageSize >= OfferedCount) iPageSize = 0;
    OpenBlock(hDriver, PIX_CHOICE_LIST, OfferedCount, PIX_TIFF_ASCII);
    BindBlock(hDriver, PIX_TAG_PAPER_SIZE, g, g + 1);
    for (int i = 0; i < OfferedCount; ++i) {
        EntryString(hDriver, g, i, PaperSizes[OfferedRows[i]].szString);
    }
    char remembered[kRememberedSize];
    ReadRemembered(hDriver, remembered, sizeof remembered);
    SetString(hDriver, PIX_TAG_PAPER_SIZE, remembered);
    return InitZoneChoices(hDriver, lpDriver, g + 1, OfferedCount - 1);
}

int32_t InitZoneChoices(void* hDriver, void* /*lpDriver*/, int32_t nChoice, int32_t index) {
    const PaperSize& area = index >= 0 && index < OfferedCount ? PaperSizes[OfferedRows[index]]
                                                               : PaperSizes[kMaximumRow];
    int32_t g = nChoice;
    g = AreaRange(hDriver, PIX_TAG_XPOSITION, g, 0, area.iMaxWidth - 64, &nXPOSITION);
    g = AreaRange(hDriver, PIX_TAG_YPOSITION, g, 0, area.iMaxLength - 64, &nYPOSITION);
    g = AreaRange(hDriver, PIX_TAG_IMAGE_WIDTH, g, 64, area.iMaxWidth, &nIMAGEWIDTH);
    g = AreaRange(hDriver, PIX_TAG_IMAGE_LENGTH, g, 64, area.iMaxLength, &nIMAGELENGTH);

    PIXRATUNION resolution{300, 1};
    if (GetRational(hDriver, PIX_TAG_XRESOLUTION, &resolution) < 0) resolution = {300, 1};
    PixZoneDefaultMessage(hDriver, PIX_MSG_SET_RATIONAL, PIX_TAG_XRESOLUTION, Address(&resolution));
    return g;
}

extern "C" int32_t PixZoneGetChoices(int32_t iSamplesPerPixel, int32_t iBitsPerSample,
                                     int32_t iXres, int32_t iYres, int32_t* lpiXStep,
                                     int32_t* lpiXMax, int32_t* lpiYStep, int32_t* lpiYMax) {
    const SCANNERABILITYEX& a = ScannerAbilityEx;
    int32_t bound;
    if (iSamplesPerPixel == 3) {
        bound = a.ColorPixelBound;
    } else if (iBitsPerSample > 1) {
        bound = a.GrayPixelBound;
    } else if (ScanParam.HTPatternNo == 0) {
        bound = a.LineartPixelBound;
    } else if (ScanParam.HTPatternNo <= a.HalftoneNum) {
        bound = a.HalftonePixelBound;
    } else {
        bound = a.ErrorDiffusionPixelBound;
    }
    const int32_t xStep = bound <= 8 ? 8 : bound;
    const int32_t yStep = 8;
    const PaperSize& paper = ChosenPaper();
    const int32_t xMax = WholeSteps(int64_t{paper.iMaxWidth} * iXres / 300, xStep);
    const int32_t yMax = WholeSteps(int64_t{paper.iMaxLength} * iYres / 300, yStep);
    if (lpiXStep) *lpiXStep = xStep;
    if (lpiXMax) *lpiXMax = xMax;
    if (lpiYStep) *lpiYStep = yStep;
    if (lpiYMax) *lpiYMax = yMax;
    return 0;
}

int32_t OnSetPaperSize(void* hDriver, int32_t lParam1, PixLParam lParam2) {
    char* value = reinterpret_cast<char*>(lParam2);
    static char chosen[kTempSize];  // the name handed on when the host's is not offered
    PixLParam handed = lParam2;
    int found = -1;
    for (int i = 0; value && i < OfferedCount; ++i) {
        if (std::strcmp(PaperSizes[OfferedRows[i]].szString, value) == 0) {
            found = i;
            break;
        }
    }
    if (found >= 0) {
        iPageSize = found;
    } else {
        iPageSize = 0;
        if (OfferedCount > 0) {
            const char* first = PaperSizes[OfferedRows[0]].szString;
            std::strncpy(chosen, first, sizeof chosen - 1);
            chosen[sizeof chosen - 1] = '\0';
            if (value) {
                const size_t room = std::strlen(value);
                const size_t n = std::min(room, std::strlen(chosen));
                std::memcpy(value, chosen, n);
                value[n] = '\0';
            }
            handed = Address(chosen);
        }
    }
    PixZoneDefaultMessage(hDriver, PIX_MSG_SET_STRING, lParam1, handed);
    RefreshArea(hDriver);
    return PixZoneDefaultMessage(hDriver, PIX_MSG_SET_STRING, lParam1, handed);
}

int32_t OnSetDefaultPaper(void* hDriver, int32_t lParam1, PixLParam lParam2) {
    const char* value = reinterpret_cast<const char*>(lParam2);
    if (!value) return PixZoneDefaultMessage(hDriver, PIX_MSG_SET_STRING, lParam1, lParam2);
    return StoreSetting(hDriver, lParam1, value, IDS_DEFAULT_PAPER);
}

int32_t OnGetDefaultPaper(void* hDriver, int32_t lParam1, PixLParam lParam2) {
    char remembered[kSetupSize];
    ReadRemembered(hDriver, remembered, sizeof remembered);
    int32_t choice = -1;
    char name[kTempSize];
    for (int32_t i = 0; i < kSetupPaperNames; ++i) {
        LoadDrvString(hDriver, IDS_PAPER_FIRST + i, name, sizeof name);
        if (name[0] != '\0' && std::strcmp(name, remembered) == 0) {
            choice = i;
            break;
        }
    }
    char* buffer = reinterpret_cast<char*>(lParam2);
    if (choice < 0) {
        choice = 0;
        if (buffer) LoadDrvString(hDriver, IDS_PAPER_FIRST, buffer, PIX_TEXT_SIZE);
    }
    if (buffer) {
        SendHost(hDriver, PIX_MSG_CHOICE_TEXT, Words(choice, PIX_TAG_DEFAULT_PAPER), lParam2);
    }
    return PixZoneDefaultMessage(hDriver, PIX_MSG_GET_SETUP, lParam1, lParam2);
}

int32_t OnZonePaper(void* hDriver, int32_t lParam1, PixLParam lParam2) {
    if ((lParam1 & 0xFFFF) == 0) {
        char remembered[kSetupSize];
        ReadRemembered(hDriver, remembered, sizeof remembered);
        SetString(hDriver, PIX_TAG_PAPER_SIZE, remembered);
    }
    return PixZoneDefaultMessage(hDriver, PIX_MSG_ZONE_PAPER, lParam1, lParam2);
}
