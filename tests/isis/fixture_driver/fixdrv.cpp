// A small driver module for the framework's tests: it declares its tags and
// choice chains the way a colour scanner's driver does (samples and bits,
// resolutions, brightness, halftone with two patterns, contrast, paper
// source, two paper sizes, the four area ranges), sends its strings through
// 544, keeps a remembered paper size through PixEnvGet/PixEnvPut and leaves
// everything else to the kit's default handling. It counts the messages its
// PixMain receives (and keeps the last string set per tag) so that tests see
// what re-entered it.
//
// A test can make it err on purpose: the setting "Fault" of section
// "FIXDRV" (read at open) names one fault, so that the framework's checks
// have a wrong driver to catch:
//   undeclared-dependent    258 is not declared as a dependent of 277
//   bad-defaults            277 = 7, 258 = 2, 1280 "Pattern 9", 1300 = 5
//   continuation-0          list and range blocks continue at block 0
//   continuation-backwards  block 7 (the grey depths) continues at block 4
//   rational-range          282 offers 60/2..600/2 in steps of 5/2
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "isis/drvkit.h"
#include "isis/pix.h"

#if defined(_WIN32)
#define FIXDRV_EXPORT
#else
#define FIXDRV_EXPORT __attribute__((visibility("default")))
#endif

namespace {

struct Paper {
    int32_t width, length;  // 1/300 inch
    const char* name;
};
// 8.5 inches are 2550 units; 2552 is the next multiple of 8, so PixZoneGetChoices keeps the full
// width at 300 dpi, while the length 3300 is cut to 3296.
constexpr Paper kPapers[] = {{2552, 3300, "Letter - 8.5 x 11 in"},
                             {2552, 4200, "Legal - 8.5 x 14 in"}};
// Index into kPapers of the current paper, set by SetPaper and read by PixZoneGetChoices. It
// belongs to the module, not to a handle, so handles that share the loaded module share it.
int g_paper = 0;

std::map<std::pair<uint16_t, uint16_t>, int32_t> g_calls;  // (message, tag) -> count
std::map<uint16_t, std::string> g_texts;                   // tag -> last 800 received
int g_depth = 0, g_deepest = 0;
std::string g_fault;  // the fault the test asked for, "" none

bool Fault(const char* name) { return g_fault == name; }
// The continuation of a list or range block.
int32_t Next(int32_t block) { return Fault("continuation-0") ? 0 : block; }

constexpr uint16_t kRecursiveTag = 1288;  // a set of it sets it again through the host

int32_t Send(void* h, uint16_t message, int32_t l1, PixLParam l2) {
    return PixSendHost(h, message, l1, l2);
}
void Declare(void* h, uint16_t tag, uint16_t type) {
    Send(h, PIX_MSG_DECLARE, 0, static_cast<PixLParam>((uint32_t{type} << 16) | tag));
}
void Open(void* h, int32_t kind, int32_t count, uint16_t type) {
    Send(h, PIX_MSG_CHOICE_OPEN, kind << 16, (count << 16) | type);
}
void Bind(void* h, uint16_t tag, int32_t block, int32_t next) {
    Send(h, PIX_MSG_CHOICE_BIND, static_cast<int32_t>((uint32_t{tag} << 16) | uint32_t(block)),
         next);
}
int32_t Index(uint32_t index, int32_t block) {
    return static_cast<int32_t>((index << 16) | static_cast<uint32_t>(block));
}
void Number(void* h, int32_t block, uint32_t index, int32_t value) {
    Send(h, PIX_MSG_ENTRY_NUMBER, Index(index, block), value);
}
void Rational(void* h, int32_t block, uint32_t index, int32_t num, int32_t denom = 1) {
    PIXRATUNION r{num, denom};
    Send(h, PIX_MSG_ENTRY_RATIONAL, Index(index, block), reinterpret_cast<PixLParam>(&r));
}
void Text(void* h, int32_t block, uint32_t index, const char* text) {
    Send(h, PIX_MSG_ENTRY_STRING, Index(index, block), reinterpret_cast<PixLParam>(text));
}
void List(void* h, uint16_t tag, int32_t block, int32_t next, std::initializer_list<int32_t> v) {
    Open(h, PIX_CHOICE_LIST, static_cast<int32_t>(v.size()), PIX_TIFF_SHORT);
    Bind(h, tag, block, Next(next));
    uint32_t i = 0;
    for (int32_t n : v) Number(h, block, i++, n);
}
void Range(void* h, uint16_t tag, int32_t block, int32_t next, int32_t min, int32_t max,
           int32_t step) {
    Open(h, PIX_CHOICE_RANGE, 0, PIX_TIFF_SHORT);
    Bind(h, tag, block, Next(next));
    Number(h, block, PIX_RANGE_MIN, min);
    Number(h, block, PIX_RANGE_MAX, max);
    Number(h, block, PIX_RANGE_STEP, step);
}
void Condition(void* h, uint16_t tag, int32_t block, int32_t next, int32_t target) {
    Open(h, PIX_CHOICE_CONDITION, 1, PIX_TIFF_SHORT);
    Bind(h, tag, block, next);
    Send(h, PIX_MSG_CHOICE_CONDITION, block, target);
}
void SetLong(void* h, uint16_t tag, int32_t value) { Send(h, PIX_MSG_SET_LONG, tag, value); }
void LoadString(void* h, int32_t id, char* buf, uint16_t size) {
    Send(h, PIX_MSG_LOAD_STRING, static_cast<int32_t>((static_cast<uint32_t>(-id) << 16) | size),
         reinterpret_cast<PixLParam>(buf));
}

// Setup tags (259): blocks 1 to 3.
void ListSetup(void* h) {
    Open(h, PIX_CHOICE_LIST, 1, PIX_TIFF_ASCII);
    Bind(h, PIX_TAG_SETUP_LABELS, 1, 2);
    Text(h, 1, 0, "Default Paper Size:");
    Open(h, PIX_CHOICE_LIST, 2, PIX_TIFF_ASCII);
    Bind(h, PIX_TAG_DEFAULT_PAPER, 2, 3);
    // The same names as in the paper size list of InitChoices, so a name chosen here and
    // remembered is found there.
    for (uint32_t i = 0; i < 2; ++i) Text(h, 2, i, kPapers[i].name);
    Open(h, PIX_CHOICE_LIST, 1, PIX_TIFF_ASCII);
    Bind(h, PIX_TAG_DEFAULT_DEVICE, 3, 4);
    Text(h, 3, 0, "");
}

// Samples and bits, blocks 4 to 7, with the dependents that follow them.
void SampleChoices(void* h, bool badDefaults) {
    Declare(h, PIX_TAG_SAMPLES_PER_PIXEL, PIX_TIFF_SHORT);
    SetLong(h, PIX_TAG_SAMPLES_PER_PIXEL, badDefaults ? 7 : 1);
    Declare(h, PIX_TAG_BITS_PER_SAMPLE, PIX_TIFF_SHORT);
    SetLong(h, PIX_TAG_BITS_PER_SAMPLE, badDefaults ? 2 : 1);
    // Colour allows only 8 bits: the depth follows the samples.
    if (!Fault("undeclared-dependent")) {
        Send(h, PIX_MSG_DEP_COUNT, (1 << 16) | PIX_TAG_SAMPLES_PER_PIXEL, 0);
        Send(h, PIX_MSG_DEP_TAG, (0 << 16) | PIX_TAG_SAMPLES_PER_PIXEL, PIX_TAG_BITS_PER_SAMPLE);
    }
    Send(h, PIX_MSG_DEP_COUNT, (2 << 16) | PIX_TAG_BITS_PER_SAMPLE, 0);
    Send(h, PIX_MSG_DEP_TAG, (0 << 16) | PIX_TAG_BITS_PER_SAMPLE, PIX_TAG_HALFTONE);
    Send(h, PIX_MSG_DEP_TAG, (1 << 16) | PIX_TAG_BITS_PER_SAMPLE, PIX_TAG_CONTRAST);
    List(h, PIX_TAG_SAMPLES_PER_PIXEL, 4, 5, {1, 3});
    Condition(h, PIX_TAG_SAMPLES_PER_PIXEL, 5, 7, 6);
    Number(h, 5, 0, 3);
    List(h, PIX_TAG_BITS_PER_SAMPLE, 6, 8, {8});
    List(h, PIX_TAG_BITS_PER_SAMPLE, 7, Fault("continuation-backwards") ? 4 : 8, {1, 4, 8});
}

// Both resolutions, blocks 8 and 9: 60..600 dpi in steps of 5.
void ResolutionChoices(void* h) {
    for (uint16_t tag : {PIX_TAG_XRESOLUTION, PIX_TAG_YRESOLUTION}) {
        Declare(h, tag, PIX_TIFF_RATIONAL);
        PIXRATUNION r{300, 1};
        Send(h, PIX_MSG_SET_RATIONAL, tag, reinterpret_cast<PixLParam>(&r));
        const int32_t block = tag == PIX_TAG_XRESOLUTION ? 8 : 9;
        // The rational fault gives the values in halves: 30..300 step 2.5.
        const int32_t denom = Fault("rational-range") && tag == PIX_TAG_XRESOLUTION ? 2 : 1;
        Open(h, PIX_CHOICE_RANGE, 0, PIX_TIFF_RATIONAL);
        Bind(h, tag, block, Next(block + 1));
        Rational(h, block, PIX_RANGE_MIN, 60, denom);
        Rational(h, block, PIX_RANGE_MAX, 600, denom);
        Rational(h, block, PIX_RANGE_STEP, 5, denom);
    }
}

// Brightness (block 10) and the halftone names (11 to 13), for line art only.
void ToneChoices(void* h, bool badDefaults) {
    Declare(h, PIX_TAG_BRIGHTNESS, PIX_TIFF_SHORT);
    SetLong(h, PIX_TAG_BRIGHTNESS, 128);
    Range(h, PIX_TAG_BRIGHTNESS, 10, 11, 0, 255, 1);

    Declare(h, PIX_TAG_HALFTONE, PIX_TIFF_ASCII);
    Send(h, PIX_MSG_SET_STRING, PIX_TAG_HALFTONE,
         reinterpret_cast<PixLParam>(badDefaults ? "Pattern 9" : "None"));
    Open(h, PIX_CHOICE_CONDITION, 1, PIX_TIFF_SHORT);
    Bind(h, PIX_TAG_BITS_PER_SAMPLE, 11, 13);
    Number(h, 11, 0, 1);
    Send(h, PIX_MSG_CHOICE_CONDITION, 11, 12);
    Open(h, PIX_CHOICE_LIST, 3, PIX_TIFF_ASCII);
    Bind(h, PIX_TAG_HALFTONE, 12, Next(14));
    for (uint32_t i = 0; i < 3; ++i) {
        char name[50];
        LoadString(h, 4990 + static_cast<int32_t>(i), name, sizeof name);
        Text(h, 12, i, name);
    }
    Open(h, PIX_CHOICE_LIST, 1, PIX_TIFF_ASCII);
    Bind(h, PIX_TAG_HALFTONE, 13, Next(14));
    Text(h, 13, 0, "None");
}

// Contrast, blocks 14 to 17: open only for line art without a pattern.
void ContrastChoices(void* h) {
    Declare(h, PIX_TAG_CONTRAST, PIX_TIFF_SHORT);
    SetLong(h, PIX_TAG_CONTRAST, 128);
    Open(h, PIX_CHOICE_CONDITION, 1, PIX_TIFF_SHORT);
    Bind(h, PIX_TAG_BITS_PER_SAMPLE, 14, 16);
    Number(h, 14, 0, 1);
    Send(h, PIX_MSG_CHOICE_CONDITION, 14, 15);
    Open(h, PIX_CHOICE_CONDITION, 1, PIX_TIFF_ASCII);
    Bind(h, PIX_TAG_HALFTONE, 15, 16);
    Text(h, 15, 0, "None");
    Send(h, PIX_MSG_CHOICE_CONDITION, 15, 17);
    Range(h, PIX_TAG_CONTRAST, 16, 18, 0, 255, 1);
    Number(h, 16, 0, 128);
    List(h, PIX_TAG_CONTRAST, 17, 18, {0});
    Send(h, PIX_MSG_DEP_COUNT, (1 << 16) | PIX_TAG_HALFTONE, 0);
    Send(h, PIX_MSG_DEP_TAG, (0 << 16) | PIX_TAG_HALFTONE, PIX_TAG_CONTRAST);
}

// The paper source (block 18) and size (19), the remembered size set.
void PaperChoices(void* h, bool badDefaults) {
    Declare(h, PIX_TAG_PAPER_SOURCE, PIX_TIFF_SHORT);
    SetLong(h, PIX_TAG_PAPER_SOURCE, badDefaults ? 5 : 0);
    List(h, PIX_TAG_PAPER_SOURCE, 18, 19, {0, 3, 2});

    Declare(h, PIX_TAG_PAPER_SIZE, PIX_TIFF_ASCII);
    Open(h, PIX_CHOICE_LIST, 2, PIX_TIFF_ASCII);
    Bind(h, PIX_TAG_PAPER_SIZE, 19, Next(20));
    for (uint32_t i = 0; i < 2; ++i) Text(h, 19, i, kPapers[i].name);
    char remembered[80] = {};
    PixEnvGet(0, "KSDV", "Default Paper Size:", remembered, sizeof remembered);
    Send(h, PIX_MSG_SET_STRING, PIX_TAG_PAPER_SIZE, reinterpret_cast<PixLParam>(remembered));
}

// The area, blocks 20 to 23: provisional ranges, then the kit computes them
// for 282.
void AreaChoices(void* h) {
    const Paper& max = kPapers[1];
    const uint16_t tags[] = {PIX_TAG_XPOSITION, PIX_TAG_YPOSITION, PIX_TAG_IMAGE_WIDTH,
                             PIX_TAG_IMAGE_LENGTH};
    const int32_t mins[] = {0, 0, 64, 64};
    const int32_t maxs[] = {max.width - 64, max.length - 64, max.width, max.length};
    int32_t* numbers[] = {&nXPOSITION, &nYPOSITION, &nIMAGEWIDTH, &nIMAGELENGTH};
    for (int i = 0; i < 4; ++i) {
        Declare(h, tags[i], PIX_TIFF_SHORT);
        Range(h, tags[i], 20 + i, 21 + i, mins[i], maxs[i], 1);
        *numbers[i] = 20 + i;
    }
    PIXRATUNION x{0, 0};
    Send(h, PIX_MSG_GET_RATIONAL, PIX_TAG_XRESOLUTION, reinterpret_cast<PixLParam>(&x));
    PixZoneDefaultMessage(h, PIX_MSG_SET_RATIONAL, PIX_TAG_XRESOLUTION,
                          reinterpret_cast<PixLParam>(&x));
}

// The scan tags from block 4, as a colour scanner with two halftone patterns
// and 600 dpi declares them.
void InitChoices(void* h) {
    const bool badDefaults = Fault("bad-defaults");
    SampleChoices(h, badDefaults);
    ResolutionChoices(h);
    ToneChoices(h, badDefaults);
    ContrastChoices(h);
    Declare(h, kRecursiveTag, PIX_TIFF_SHORT);  // a plain default, no choices
    SetLong(h, kRecursiveTag, 0);
    PaperChoices(h, badDefaults);
    AreaChoices(h);
}

// 800 for the paper size: a name that is not offered becomes the first.
int32_t SetPaper(void* h, int32_t l1, PixLParam l2) {
    char* name = reinterpret_cast<char*>(l2);
    if (!name) return PixZoneDefaultMessage(h, PIX_MSG_SET_STRING, l1, l2);
    // -1 only marks a name not found yet; it must be a valid index again before the kit runs,
    // because PixZoneGetChoices indexes kPapers with it.
    g_paper = -1;
    for (int i = 0; i < 2; ++i) {
        if (std::strcmp(name, kPapers[i].name) == 0) g_paper = i;
    }
    if (g_paper < 0) {
        g_paper = 0;
        std::strcpy(name, kPapers[0].name);
    }
    PixZoneDefaultMessage(h, PIX_MSG_SET_STRING, l1, l2);
    // Sets the bits to their current value through the host, which enters PixMain again, then
    // hands the paper size to the kit a second time. Only that second result is returned.
    int32_t bits = 0;
    Send(h, PIX_MSG_GET_LONG, PIX_TAG_BITS_PER_SAMPLE, reinterpret_cast<PixLParam>(&bits));
    SetLong(h, PIX_TAG_BITS_PER_SAMPLE, bits);
    return PixZoneDefaultMessage(h, PIX_MSG_SET_STRING, l1, l2);
}

}  // namespace

extern "C" {

int32_t nXPOSITION = 0, nYPOSITION = 0, nIMAGEWIDTH = 0, nIMAGELENGTH = 0;

// A step of 8 pixels in both directions; the maxima of the chosen paper at
// the resolutions, cleared to a multiple of the step.
int32_t PixZoneGetChoices(int32_t iSamplesPerPixel, int32_t iBitsPerSample, int32_t iXres,
                          int32_t iYres, int32_t* lpiXStep, int32_t* lpiXMax, int32_t* lpiYStep,
                          int32_t* lpiYMax) {
    (void)iSamplesPerPixel;
    (void)iBitsPerSample;
    *lpiXStep = 8;
    *lpiYStep = 8;
    *lpiXMax = (kPapers[g_paper].width * iXres / 300) & ~7;
    *lpiYMax = (kPapers[g_paper].length * iYres / 300) & ~7;
    // Letter at 200 dpi: 2552 * 200 / 300 is 1701, cleared to 1696. Multiplying first matters, as
    // 200 / 300 alone would be 0.
    return 0;
}

FIXDRV_EXPORT int32_t WINAPI PixMain(void* hDriver, uint16_t iMessage, int32_t lParam1,
                                     PixLParam lParam2) {
    const uint16_t tag = static_cast<uint16_t>(static_cast<uint32_t>(lParam1) & 0xFFFFu);
    ++g_calls[{iMessage, tag}];
    ++g_depth;
    if (g_depth > g_deepest) g_deepest = g_depth;
    int32_t result = 0;
    switch (iMessage) {
        case PIX_MSG_LIST_SETUP:
            ListSetup(hDriver);
            break;
        case PIX_MSG_OPEN: {
            char fault[40] = {};
            PixEnvGet(0, "FIXDRV", "Fault", fault, sizeof fault);
            g_fault = fault;
            InitChoices(hDriver);
            break;
        }
        case PIX_MSG_SET_STRING:
            if (lParam2) g_texts[tag] = reinterpret_cast<const char*>(lParam2);
            if (lParam1 == PIX_TAG_PAPER_SIZE) {
                result = SetPaper(hDriver, lParam1, lParam2);
            } else if (lParam1 == PIX_TAG_DEFAULT_PAPER) {
                const char* value = reinterpret_cast<const char*>(lParam2);
                result = PixEnvPut(0, "KSDV", "Default Paper Size:", value ? value : "");
                if (result < 0) {
                    result = PixStatus(result, static_cast<PIXDRVHANDLE*>(hDriver)->Id);
                } else {
                    result = PixZoneDefaultMessage(hDriver, iMessage, lParam1, lParam2);
                }
            } else {
                result = PixZoneDefaultMessage(hDriver, iMessage, lParam1, lParam2);
            }
            break;
        case PIX_MSG_SET_LONG:
            if (lParam1 == kRecursiveTag && lParam2 != 0) {
                result = PixSendHost(hDriver, iMessage, lParam1, lParam2);
            } else {
                // Brightness -1 stands for the middle.
                if (lParam1 == PIX_TAG_BRIGHTNESS && lParam2 == -1) lParam2 = 128;
                result = PixZoneDefaultMessage(hDriver, iMessage, lParam1, lParam2);
            }
            break;
        default:
            result = PixZoneDefaultMessage(hDriver, iMessage, lParam1, lParam2);
            break;
    }
    --g_depth;
    return result;
}

// How often PixMain received message `message` for tag `tag` (low word of
// lParam1) since the last reset.
FIXDRV_EXPORT int32_t FixtureCalls(uint16_t message, uint16_t tag) {
    const auto it = g_calls.find({message, tag});
    return it == g_calls.end() ? 0 : it->second;
}
// The last string PixMain received in an 800 for `tag` ("" none).
FIXDRV_EXPORT const char* FixtureLastText(uint16_t tag) {
    const auto it = g_texts.find(tag);
    return it == g_texts.end() ? "" : it->second.c_str();
}
FIXDRV_EXPORT void FixtureReset(void) {
    g_calls.clear();
    g_texts.clear();
    g_deepest = 0;
}
// The deepest nesting of PixMain since the last reset.
FIXDRV_EXPORT int32_t FixtureDeepest(void) { return g_deepest; }

}  // extern "C"
