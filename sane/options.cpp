/*
 * Turns the abilities a scanner reports into a table of SANE options and keeps the settings a
 * frontend makes through them. Init has to run first: it derives the capabilities, builds the
 * lists and ranges, describes the options against them and sets the starting values. After that
 * Control is the way in for reading and setting, and a new value is checked against its descriptor
 * before it is stored. Descriptors hold pointers into the lists and ranges of the same object, so
 * a change of mode or source alters what a frontend sees without describing the options again.
 * Such a change is reported through the info flags, which tell the frontend what to reload.
 */
#include "options.h"

#include <algorithm>
#include <cstring>

#include <sane/saneopts.h>

#include "constrain.h"

namespace lumedra_sane {

namespace {

constexpr uint8_t kTypeLineart = 0x80, kTypeGray = 0x40, kTypeColor = 0x20;
constexpr uint32_t kCapSwitchableLight = 1u << 2;  // transparency unit
constexpr uint32_t kCapScannerTone = 1u << 22;     // brightness, contrast in the scanner
constexpr int kPreviewResolution = 75;
// The frontend may both read and set these options.
constexpr SANE_Int kSoft = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
// Without SANE_CAP_SOFT_SELECT the option does not count as settable, so Control refuses to set it
// and only reads it.
constexpr SANE_Int kSensor = SANE_CAP_SOFT_DETECT | SANE_CAP_HARD_SELECT | SANE_CAP_ADVANCED;
constexpr SANE_Int kWord = sizeof(SANE_Word);

// The value counts 1/300 inch and the result is millimetres in SANE's 16.16 fixed point: 2550 is
// 8.5 inches, so 215.9 mm. Equal inputs give equal words, which is what lets ChangeSource compare
// edges with ==.
SANE_Fixed MmFrom300(int value) { return SANE_FIX(value * 25.4 / 300.0); }

// Entry i belongs to option kOptButton1 + i, as does entry i of the titles, so both arrays keep
// the same order.
const char* const kButtonNames[4] = {SANE_NAME_SCAN, SANE_NAME_COPY, SANE_NAME_EMAIL,
                                     SANE_NAME_PDF};
const char* const kButtonTitles[4] = {"Scan button", "Copy button", "E-mail button", "PDF button"};

// The color-filter values and the filters they stand for, the driver's
// green first.
struct ColorFilterName {
    const char* name;
    int code;
};
// The filter list is filled in this order and Store uses the index found in that list directly on
// this table, so the two have to stay in step.
constexpr ColorFilterName kColorFilters[] = {
    {"Green", kFilterGreen}, {"Red", kFilterRed}, {"Blue", kFilterBlue}, {"None", kFilterNone}};

// SANE counts the terminating NUL in a string option's size. The longest name decides: "Flatbed"
// and "ADF" give 8. An empty list gives 1, room for the NUL alone.
SANE_Int StringSize(const std::vector<std::string>& names) {
    size_t size = 1;
    for (const std::string& n : names) size = std::max(size, n.size() + 1);
    return static_cast<SANE_Int>(size);
}

// The list borrows the characters of the names, so it has to be filled again after the names
// change. The closing null pointer is what ends the loops over the list in ConstrainValue and
// CheckValue.
void Fill(std::vector<std::string>& names, std::vector<SANE_String_Const>& list) {
    list.clear();
    for (const std::string& n : names) list.push_back(n.c_str());
    list.push_back(nullptr);
}

// The descriptor of an option without a constraint (Constrain adds one).
SANE_Option_Descriptor* Describe(SANE_Option_Descriptor& d, const char* name, const char* title,
                                 const char* desc, SANE_Value_Type type, SANE_Unit unit,
                                 SANE_Int size, SANE_Int cap) {
    // Clearing the whole descriptor first drops a constraint or an inactive flag left by an
    // earlier Init.
    d = SANE_Option_Descriptor{};
    d.name = name;
    d.title = title;
    d.desc = desc;
    d.type = type;
    d.unit = unit;
    d.size = size;
    d.cap = cap;
    d.constraint_type = SANE_CONSTRAINT_NONE;
    return &d;
}

// Only the pointer is kept, here and in the two overloads below. The range or list has to live as
// long as the descriptor, and a range rewritten in place takes effect at once.
void Constrain(SANE_Option_Descriptor* d, const SANE_Range* range) {
    d->constraint_type = SANE_CONSTRAINT_RANGE;
    d->constraint.range = range;
}

void Constrain(SANE_Option_Descriptor* d, const SANE_Word* list) {
    d->constraint_type = SANE_CONSTRAINT_WORD_LIST;
    d->constraint.word_list = list;
}

void Constrain(SANE_Option_Descriptor* d, const SANE_String_Const* list) {
    d->constraint_type = SANE_CONSTRAINT_STRING_LIST;
    d->constraint.string_list = list;
}

// Colour when the scanner has it, else grey, else its first mode.
Mode PreferredMode(const Capabilities& caps) {
    const auto has = [&caps](Mode m) {
        return std::find(caps.modes.begin(), caps.modes.end(), m) != caps.modes.end();
    };
    if (has(Mode::Color)) return Mode::Color;
    if (has(Mode::Gray)) return Mode::Gray;
    // Needs at least one mode, which CapabilitiesOf guarantees by adding Lineart when none is
    // reported.
    return caps.modes.front();
}

// The options whose value is one word of the settings, read and written as
// it is; changes_frame: setting it changes the frame's parameters.
struct WordField {
    int option;
    int Settings::*field;
    bool changes_frame;
};

// An option listed here is handled by Get and Store before their switches are reached, so a
// further plain number needs only a line in this table. The tone and threshold values leave the
// size and format of the frame alone, hence false.
constexpr WordField kWordFields[] = {
    {kOptDepth, &Settings::depth, true},
    {kOptResolution, &Settings::resolution, true},
    {kOptTlX, &Settings::tl_x, true},
    {kOptTlY, &Settings::tl_y, true},
    {kOptBrX, &Settings::br_x, true},
    {kOptBrY, &Settings::br_y, true},
    {kOptBrightness, &Settings::brightness, false},
    {kOptContrast, &Settings::contrast, false},
    {kOptThreshold, &Settings::threshold, false},
};

const WordField* WordFieldOf(int option) {
    for (const WordField& f : kWordFields)
        if (f.option == option) return &f;
    // No entry: the caller goes on to its switch.
    return nullptr;
}

}  // namespace

const char* ModeName(Mode mode) {
    switch (mode) {
        case Mode::Lineart:
            return SANE_VALUE_SCAN_MODE_LINEART;
        case Mode::Halftone:
            return SANE_VALUE_SCAN_MODE_HALFTONE;
        case Mode::Gray:
            return SANE_VALUE_SCAN_MODE_GRAY;
        case Mode::Color:
            return SANE_VALUE_SCAN_MODE_COLOR;
    }
    return "";
}

const char* SourceName(Source source) {
    switch (source) {
        case Source::Flatbed:
            return "Flatbed";
        case Source::Adf:
            return "ADF";
        case Source::Transparency:
            return "Transparency Adapter";
    }
    return "";
}

// Sources and modes are listed in the order the frontend sees them, and neither list is left
// empty. Init relies on that when it takes the first source and the preferred mode.
Capabilities CapabilitiesOf(const Device& device) {
    const SCANNERABILITYEX& ex = device.abilityEx;
    Capabilities c;
    const uint16_t types = ex.ImageType;
    // At most eight patterns are offered, however many the scanner reports.
    c.halftones = std::min<int>(ex.HalftoneNum, 8);
    if (types & kTypeLineart) c.modes.push_back(Mode::Lineart);
    // Halftone has no type bit of its own here: it needs the lineart bit and at least one pattern.
    if ((types & kTypeLineart) && c.halftones > 0) c.modes.push_back(Mode::Halftone);
    if (types & kTypeGray) c.modes.push_back(Mode::Gray);
    if (types & kTypeColor) c.modes.push_back(Mode::Color);
    if (c.modes.empty()) c.modes.push_back(Mode::Lineart);
    c.gray4 = (types & kTypeColor) != 0;
    // A grey scanner has one channel: what it scans does not depend on it.
    c.channel_select = (types & kTypeColor) != 0;

    c.flatbed_width = ex.FlatbedMaxWidth;
    c.flatbed_length = ex.FlatbedMaxLength;
    c.adf_width = ex.ADFMaxWidth;
    c.adf_length = ex.ADFMaxLength;
    const uint16_t methods = ex.ScanMethod;
    // A method bit alone is not enough. With a width or length of zero the geometry range would be
    // empty, so the source is left out; the feeder below follows the same rule.
    const bool flatbed = (methods & (ABILITY_METHOD_FLATBED | ABILITY_METHOD_SINGLE)) &&
                         c.flatbed_width > 0 && c.flatbed_length > 0;
    c.feeder = (methods & (ABILITY_METHOD_SHEET_FEEDER | ABILITY_METHOD_FEEDER_ON_FLATBED)) &&
               c.adf_width > 0 && c.adf_length > 0;
    if (flatbed) c.sources.push_back(Source::Flatbed);
    if (c.feeder) c.sources.push_back(Source::Adf);
    // The transparency unit needs a usable flatbed because SourceArea gives it the flatbed's
    // dimensions.
    if (flatbed && (ex.ScannerCapability & kCapSwitchableLight))
        c.sources.push_back(Source::Transparency);
    if (c.sources.empty()) {
        // Nothing usable reported: offer the letter-size glass the library
        // assumes by default.
        c.sources.push_back(Source::Flatbed);
        // In 1/300 inch: 2550 / 300 = 8.5 inches wide and 3300 / 300 = 11 inches long.
        c.flatbed_width = 2550;
        c.flatbed_length = 3300;
    }

    int optical = ex.OpticalRes;
    // Without an optical resolution the grey maximum stands in, but never less than 300: a
    // reported 0 or 200 gives 300, and 600 stays 600.
    if (optical <= 0) optical = std::max<int>(ex.MaxGrayXRes, 300);
    c.max_resolution = optical;
    // Usually 60, but never above the maximum, since std::clamp needs its lower limit to be no
    // greater than its upper one. An optical resolution of 50 makes both limits 50.
    c.min_resolution = std::min(60, optical);
    c.scanner_tone = (ex.ScannerCapability & kCapScannerTone) != 0;
    const uint8_t bounds[4] = {ex.LineartPixelBound, ex.HalftonePixelBound, ex.GrayPixelBound,
                               ex.ColorPixelBound};
    // The entries run lineart, halftone, grey, colour. A reported 0 becomes 1, so no entry is
    // zero.
    for (int i = 0; i < 4; ++i) c.bound[i] = bounds[i] ? bounds[i] : 1;
    c.buttons = device.buttons;
    return c;
}

// Dimensions are in 1/300 inch. Every source but the feeder uses the flatbed's.
void SourceArea(const Capabilities& caps, Source source, int* width, int* length) {
    if (source == Source::Adf) {
        *width = caps.adf_width;
        *length = caps.adf_length;
    } else {
        *width = caps.flatbed_width;
        *length = caps.flatbed_length;
    }
}

void Options::Init(const Device& device, SensorReader sensors) {
    caps_ = CapabilitiesOf(device);
    sensors_ = std::move(sensors);
    // Has to come before the Describe calls: they take string sizes from the names and store the
    // addresses of the lists.
    BuildConstraints();
    s_ = Settings{};
    s_.mode = PreferredMode(caps_);
    // 300 dpi where the scanner allows it, otherwise the nearest limit: a maximum of 200 gives
    // 200.
    s_.resolution = std::clamp(300, caps_.min_resolution, caps_.max_resolution);
    s_.source = caps_.sources.front();

    DescribeStandard();
    DescribeGeometry();
    DescribeEnhancement();
    DescribeSensors();

    // The whole area of the first source.
    UpdateGeometryRanges(false);
    int width = 0, length = 0;
    SourceArea(caps_, s_.source, &width, &length);
    // Computed just as the range maxima are, so the area ends exactly on the limit and
    // ChangeSource recognises it as the full extent.
    s_.br_x = MmFrom300(width);
    s_.br_y = MmFrom300(length);
    // Comes after the descriptions, because Describe overwrites the capability flags in which this
    // call marks options inactive.
    UpdateActivity();
}

// The lists and ranges the descriptors' constraints point into.
void Options::BuildConstraints() {
    // Each name list follows the order of its source vector. Store depends on this when it uses a
    // string's index on caps_.modes or caps_.sources.
    mode_names_.clear();
    for (Mode m : caps_.modes) mode_names_.push_back(ModeName(m));
    Fill(mode_names_, mode_list_);
    source_names_.clear();
    for (Source src : caps_.sources) source_names_.push_back(SourceName(src));
    Fill(source_names_, source_list_);
    halftone_names_.clear();
    for (int i = 1; i <= caps_.halftones; ++i)
        halftone_names_.push_back("Pattern " + std::to_string(i));
    // Keeps the string list from being empty on a scanner without patterns. The option stays
    // inactive there, as Halftone is not among its modes.
    if (halftone_names_.empty()) halftone_names_.push_back("Pattern 1");
    Fill(halftone_names_, halftone_list_);
    filter_names_.clear();
    for (const ColorFilterName& f : kColorFilters) filter_names_.push_back(f.name);
    Fill(filter_names_, filter_list_);
    // The first word of a SANE word list is the number of values after it. {2, 4, 8} therefore
    // offers the two depths 4 and 8, and {1, 8} offers only 8. Adding a depth means raising the
    // count as well.
    depth_list_ = caps_.gray4 ? std::vector<SANE_Word>{2, 4, 8} : std::vector<SANE_Word>{1, 8};
    colour_depth_list_ = {1, 8};

    resolution_range_ = {caps_.min_resolution, caps_.max_resolution, 1};
    tone_range_ = {-127, 127, 1};
    threshold_range_ = {0, 255, 1};
}

void Options::DescribeStandard() {
    // Detectable but not selectable: a frontend reads the number of options and cannot set it.
    Describe(desc_[kOptCount], SANE_NAME_NUM_OPTIONS, SANE_TITLE_NUM_OPTIONS, SANE_DESC_NUM_OPTIONS,
             SANE_TYPE_INT, SANE_UNIT_NONE, kWord, SANE_CAP_SOFT_DETECT);
    Describe(desc_[kOptGroupStandard], SANE_NAME_STANDARD, SANE_TITLE_STANDARD, SANE_DESC_STANDARD,
             SANE_TYPE_GROUP, SANE_UNIT_NONE, 0, 0);
    Constrain(
        Describe(desc_[kOptMode], SANE_NAME_SCAN_MODE, SANE_TITLE_SCAN_MODE, SANE_DESC_SCAN_MODE,
                 SANE_TYPE_STRING, SANE_UNIT_NONE, StringSize(mode_names_), kSoft),
        mode_list_.data());
    // Starts with the depths for grey; UpdateActivity points the constraint at the colour list
    // when the mode is Color.
    Constrain(Describe(desc_[kOptDepth], SANE_NAME_BIT_DEPTH, SANE_TITLE_BIT_DEPTH,
                       SANE_DESC_BIT_DEPTH, SANE_TYPE_INT, SANE_UNIT_BIT, kWord, kSoft),
              depth_list_.data());
    Constrain(Describe(desc_[kOptResolution], SANE_NAME_SCAN_RESOLUTION, SANE_TITLE_SCAN_RESOLUTION,
                       SANE_DESC_SCAN_RESOLUTION, SANE_TYPE_INT, SANE_UNIT_DPI, kWord, kSoft),
              &resolution_range_);
    Constrain(Describe(desc_[kOptSource], SANE_NAME_SCAN_SOURCE, SANE_TITLE_SCAN_SOURCE,
                       SANE_DESC_SCAN_SOURCE, SANE_TYPE_STRING, SANE_UNIT_NONE,
                       StringSize(source_names_), kSoft),
              source_list_.data());
    Describe(desc_[kOptPreview], SANE_NAME_PREVIEW, SANE_TITLE_PREVIEW, SANE_DESC_PREVIEW,
             SANE_TYPE_BOOL, SANE_UNIT_NONE, kWord, kSoft);
}

void Options::DescribeGeometry() {
    Describe(desc_[kOptGroupGeometry], SANE_NAME_GEOMETRY, SANE_TITLE_GEOMETRY, SANE_DESC_GEOMETRY,
             SANE_TYPE_GROUP, SANE_UNIT_NONE, 0, 0);
    // Both horizontal edges share x_range_ and both vertical ones y_range_, so
    // UpdateGeometryRanges adjusts four options by rewriting two ranges.
    const struct {
        int option;
        const char *name, *title, *desc;
        SANE_Range* range;
    } geometry[] = {
        {kOptTlX, SANE_NAME_SCAN_TL_X, SANE_TITLE_SCAN_TL_X, SANE_DESC_SCAN_TL_X, &x_range_},
        {kOptTlY, SANE_NAME_SCAN_TL_Y, SANE_TITLE_SCAN_TL_Y, SANE_DESC_SCAN_TL_Y, &y_range_},
        {kOptBrX, SANE_NAME_SCAN_BR_X, SANE_TITLE_SCAN_BR_X, SANE_DESC_SCAN_BR_X, &x_range_},
        {kOptBrY, SANE_NAME_SCAN_BR_Y, SANE_TITLE_SCAN_BR_Y, SANE_DESC_SCAN_BR_Y, &y_range_},
    };
    for (const auto& g : geometry)
        Constrain(Describe(desc_[g.option], g.name, g.title, g.desc, SANE_TYPE_FIXED, SANE_UNIT_MM,
                           kWord, kSoft),
                  g.range);
}

void Options::DescribeEnhancement() {
    Describe(desc_[kOptGroupEnhancement], SANE_NAME_ENHANCEMENT, SANE_TITLE_ENHANCEMENT,
             SANE_DESC_ENHANCEMENT, SANE_TYPE_GROUP, SANE_UNIT_NONE, 0, 0);
    Constrain(Describe(desc_[kOptBrightness], SANE_NAME_BRIGHTNESS, SANE_TITLE_BRIGHTNESS,
                       SANE_DESC_BRIGHTNESS, SANE_TYPE_INT, SANE_UNIT_NONE, kWord, kSoft),
              &tone_range_);
    Constrain(Describe(desc_[kOptContrast], SANE_NAME_CONTRAST, SANE_TITLE_CONTRAST,
                       SANE_DESC_CONTRAST, SANE_TYPE_INT, SANE_UNIT_NONE, kWord, kSoft),
              &tone_range_);
    Constrain(Describe(desc_[kOptThreshold], SANE_NAME_THRESHOLD, SANE_TITLE_THRESHOLD,
                       SANE_DESC_THRESHOLD, SANE_TYPE_INT, SANE_UNIT_NONE, kWord, kSoft),
              &threshold_range_);
    Constrain(Describe(desc_[kOptHalftonePattern], SANE_NAME_HALFTONE_PATTERN,
                       SANE_TITLE_HALFTONE_PATTERN, SANE_DESC_HALFTONE_PATTERN, SANE_TYPE_STRING,
                       SANE_UNIT_NONE, StringSize(halftone_names_), kSoft),
              halftone_list_.data());
    Constrain(Describe(desc_[kOptColorFilter], "color-filter", "Color filter",
                       "The colour channel that Gray, Lineart and Halftone scan: Green (as the "
                       "scanner's ISIS driver scans), Red or Blue; None lets the scanner mix "
                       "the three",
                       SANE_TYPE_STRING, SANE_UNIT_NONE, StringSize(filter_names_),
                       kSoft | SANE_CAP_ADVANCED),
              filter_list_.data());
}

void Options::DescribeSensors() {
    Describe(desc_[kOptGroupSensors], SANE_NAME_SENSORS, SANE_TITLE_SENSORS, SANE_DESC_SENSORS,
             SANE_TYPE_GROUP, SANE_UNIT_NONE, 0, 0);
    Describe(desc_[kOptPageLoaded], SANE_NAME_PAGE_LOADED, SANE_TITLE_PAGE_LOADED,
             SANE_DESC_PAGE_LOADED, SANE_TYPE_BOOL, SANE_UNIT_NONE, kWord, kSensor);
    Describe(desc_[kOptCoverOpen], SANE_NAME_COVER_OPEN, SANE_TITLE_COVER_OPEN,
             SANE_DESC_COVER_OPEN, SANE_TYPE_BOOL, SANE_UNIT_NONE, kWord, kSensor);
    // All four buttons are described whatever the scanner has, which keeps the option numbers
    // fixed. UpdateActivity then hides the surplus: with two buttons, the third and fourth are
    // inactive.
    for (int i = 0; i < 4; ++i)
        Describe(desc_[kOptButton1 + i], kButtonNames[i], kButtonTitles[i],
                 "A push button of the scanner", SANE_TYPE_BOOL, SANE_UNIT_NONE, kWord, kSensor);
}

// Rewrites the ranges in place, so the geometry descriptors follow without being touched. Init
// passes false because it sets the far edges itself right afterwards.
void Options::UpdateGeometryRanges(bool clamp) {
    int width = 0, length = 0;
    SourceArea(caps_, s_.source, &width, &length);
    // A step of 0 means no rounding: ConstrainWord then only clamps the value.
    x_range_ = {0, MmFrom300(width), 0};
    y_range_ = {0, MmFrom300(length), 0};
    if (!clamp) return;
    s_.tl_x = std::clamp(s_.tl_x, x_range_.min, x_range_.max);
    s_.br_x = std::clamp(s_.br_x, x_range_.min, x_range_.max);
    s_.tl_y = std::clamp(s_.tl_y, y_range_.min, y_range_.max);
    s_.br_y = std::clamp(s_.br_y, y_range_.min, y_range_.max);
}

// Has to run after each change of mode, since the mode decides which options apply. It changes
// only the inactive flag, the depth's list and the depth itself; the other settings keep their
// values while hidden.
void Options::UpdateActivity() {
    auto active = [this](int option, bool on) {
        if (on)
            desc_[option].cap &= ~SANE_CAP_INACTIVE;
        else
            desc_[option].cap |= SANE_CAP_INACTIVE;
    };
    const Mode m = s_.mode;
    // Active in colour too, where its one value is 8: frontends take an
    // inactive depth in colour for a fault of the backend.
    active(kOptDepth, m == Mode::Gray || m == Mode::Color);
    // The list has to be switched before the depth is constrained below. A depth of 4 set in Gray
    // becomes 8 on the change to Color, and stays 8 on the way back because the grey list holds 8
    // too.
    desc_[kOptDepth].constraint.word_list =
        m == Mode::Color ? colour_depth_list_.data() : depth_list_.data();
    s_.depth = ConstrainWord(desc_[kOptDepth], s_.depth);
    active(kOptThreshold, m == Mode::Lineart);
    active(kOptHalftonePattern, m == Mode::Halftone);
    active(kOptBrightness, m != Mode::Lineart);
    active(kOptContrast, m != Mode::Lineart);
    // Choosing a channel makes sense only on a colour scanner that is delivering something other
    // than colour.
    active(kOptColorFilter, caps_.channel_select && m != Mode::Color);
    active(kOptPageLoaded, caps_.feeder);
    active(kOptCoverOpen, caps_.feeder);
    for (int i = 0; i < 4; ++i) active(kOptButton1 + i, i < caps_.buttons);
}

// Frontends find the end of the options by the null pointer. The pointer otherwise leads into the
// live table, so it shows later changes of flags and constraints.
const SANE_Option_Descriptor* Options::Descriptor(int option) const {
    if (option < 0 || option >= kOptionCount) return nullptr;
    return &desc_[option];
}

SANE_Status Options::Control(int option, SANE_Action action, void* value, SANE_Int* info) {
    // Cleared before the first check, because the later steps only add flags to it.
    if (info) *info = 0;
    if (option < 0 || option >= kOptionCount) return SANE_STATUS_INVAL;
    const SANE_Option_Descriptor& d = desc_[option];
    // An inactive option is refused for reading as well as for setting.
    if (d.type == SANE_TYPE_GROUP || !SANE_OPTION_IS_ACTIVE(d.cap)) return SANE_STATUS_INVAL;
    if (action == SANE_ACTION_SET_VALUE) {
        if (!SANE_OPTION_IS_SETTABLE(d.cap) || !value) return SANE_STATUS_INVAL;
        return Set(option, value, info);
    }
    // Automatic setting, the remaining SANE action, ends here as invalid.
    if (action != SANE_ACTION_GET_VALUE || !value) return SANE_STATUS_INVAL;
    return Get(option, value);
}

SANE_Status Options::Get(int option, void* value) {
    const SANE_Option_Descriptor& d = desc_[option];
    auto word = static_cast<SANE_Word*>(value);
    auto text = [value, &d](const char* s) {
        // The caller's buffer must hold d.size bytes. The size was taken from the longest name, so
        // a name from the list fits uncut, and strncpy fills the rest with NULs.
        std::strncpy(static_cast<char*>(value), s, static_cast<size_t>(d.size) - 1);
        static_cast<char*>(value)[d.size - 1] = '\0';
    };
    if (const WordField* f = WordFieldOf(option)) {
        *word = s_.*(f->field);
        return SANE_STATUS_GOOD;
    }
    switch (option) {
        case kOptCount:
            *word = kOptionCount;
            break;
        case kOptMode:
            text(ModeName(s_.mode));
            break;
        case kOptSource:
            text(SourceName(s_.source));
            break;
        case kOptPreview:
            *word = s_.preview ? SANE_TRUE : SANE_FALSE;
            break;
        case kOptHalftonePattern:
            // The setting counts patterns from 1 and the names from 0: pattern 3 is entry 2.
            text(halftone_names_[static_cast<size_t>(s_.halftone - 1)].c_str());
            break;
        case kOptColorFilter:
            for (const ColorFilterName& f : kColorFilters)
                if (f.code == s_.color_filter) text(f.name);
            break;
        default:
            // The page, cover and button options keep no value here; the reader given to Init is
            // asked at each read. Without a reader they are unsupported.
            return sensors_ ? sensors_(option, word) : SANE_STATUS_UNSUPPORTED;
    }
    return SANE_STATUS_GOOD;
}

SANE_Status Options::Set(int option, void* value, SANE_Int* info) {
    SANE_Word word = 0;
    int index = -1;  // of a string in its list
    // Nothing is stored until the value has passed, so a refused value leaves the settings as they
    // were.
    const SANE_Status checked = CheckValue(desc_[option], value, &word, &index, info);
    if (checked != SANE_STATUS_GOOD) return checked;
    SANE_Int flags = 0;
    if (!Store(option, word, index, &flags)) return SANE_STATUS_INVAL;
    // Added with |= to keep the INEXACT flag that CheckValue may have set.
    if (info) *info |= flags;
    return SANE_STATUS_GOOD;
}

// The value brought within the descriptor's constraint (in place, INEXACT
// when it changed): a word, or the index of a string in its list.
SANE_Status Options::CheckValue(const SANE_Option_Descriptor& d, void* value, SANE_Word* word,
                                int* index, SANE_Int* info) {
    bool changed = false;
    const SANE_Status status = ConstrainValue(d, value, &changed);
    if (status != SANE_STATUS_GOOD) return status;
    if (changed && info) *info |= SANE_INFO_INEXACT;
    if (d.type != SANE_TYPE_STRING) {
        *word = *static_cast<SANE_Word*>(value);
        return SANE_STATUS_GOOD;
    }
    // ConstrainValue has already rewritten the string to the list's spelling, so an exact
    // comparison finds it: "adf" arrives here as "ADF", flagged as inexact.
    for (int i = 0; d.constraint.string_list[i]; ++i)
        if (std::strcmp(static_cast<const char*>(value), d.constraint.string_list[i]) == 0)
            *index = i;
    return SANE_STATUS_GOOD;
}

// A checked value into the settings; false for an option that takes none.
// The flags say what the frontend reloads.
bool Options::Store(int option, SANE_Word word, int index, SANE_Int* flags) {
    if (const WordField* f = WordFieldOf(option)) {
        s_.*(f->field) = word;
        *flags = f->changes_frame ? SANE_INFO_RELOAD_PARAMS : 0;
        return true;
    }
    *flags = SANE_INFO_RELOAD_PARAMS;
    switch (option) {
        case kOptMode:
            s_.mode = caps_.modes[static_cast<size_t>(index)];
            // A new mode shows and hides options and may change the depth, so the frontend is told
            // to reload the options as well as the parameters.
            UpdateActivity();
            *flags |= SANE_INFO_RELOAD_OPTIONS;
            return true;
        case kOptSource:
            ChangeSource(caps_.sources[static_cast<size_t>(index)]);
            *flags |= SANE_INFO_RELOAD_OPTIONS;
            return true;
        case kOptPreview:
            s_.preview = word == SANE_TRUE;
            return true;
        case kOptHalftonePattern:
            // From the list's index, counted from 0, to the pattern number, counted from 1; Get
            // takes the 1 off again.
            s_.halftone = index + 1;
            *flags = 0;
            return true;
        case kOptColorFilter:
            s_.color_filter = kColorFilters[index].code;
            *flags = 0;
            return true;
        default:
            return false;
    }
}

// The area is clamped to the new source's; an edge that was at the old
// source's full extent moves to the new one's.
void Options::ChangeSource(Source source) {
    int old_width = 0, old_length = 0;
    // The old extent has to be read before the source is replaced.
    SourceArea(caps_, s_.source, &old_width, &old_length);
    s_.source = source;
    // Compared before the clamping below, which could move the edge. With a 2550 wide flatbed and
    // a 2600 wide feeder, an edge at 215.9 mm counts as full and moves out to about 220.1 mm;
    // clamping alone would leave it at 215.9.
    const bool full_x = s_.br_x == MmFrom300(old_width);
    const bool full_y = s_.br_y == MmFrom300(old_length);
    UpdateGeometryRanges(true);
    if (full_x) s_.br_x = x_range_.max;
    if (full_y) s_.br_y = y_range_.max;
}

// 75 dpi, moved to the nearest limit when it lies outside the scanner's range: a scanner whose
// limits are both 50 previews at 50.
int PreviewResolution(const Capabilities& caps) {
    return std::clamp(kPreviewResolution, caps.min_resolution, caps.max_resolution);
}

}  // namespace lumedra_sane
