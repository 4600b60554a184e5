// The options of one open scanner: the descriptors built from the scanner's
// abilities, their values, which are active in which mode, and the checks of
// sane_control_option. Sensors (feeder, cover, push buttons) are read from
// the scanner through a callback when a frontend asks for them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <sane/sane.h>

#include "devices.h"

namespace lumedra_sane {

enum Option {
    kOptCount,
    kOptGroupStandard,
    kOptMode,
    kOptDepth,
    kOptResolution,
    kOptSource,
    kOptPreview,
    kOptGroupGeometry,
    kOptTlX,
    kOptTlY,
    kOptBrX,
    kOptBrY,
    kOptGroupEnhancement,
    kOptBrightness,
    kOptContrast,
    kOptThreshold,
    kOptHalftonePattern,
    kOptColorFilter,
    kOptGroupSensors,
    kOptPageLoaded,
    kOptCoverOpen,
    kOptButton1,
    kOptButton2,
    kOptButton3,
    kOptButton4,
    kOptionCount
};

enum class Mode { Lineart, Halftone, Gray, Color };

// The scan request's colour filter: the channel the monochrome modes scan.
constexpr int kFilterNone = 0, kFilterRed = 1, kFilterGreen = 2, kFilterBlue = 3;
enum class Source { Flatbed, Adf, Transparency };

// What the scanner offers, from its ability records.
struct Capabilities {
    std::vector<Mode> modes;
    bool gray4 = false;  // 4-bit grey besides 8-bit
    std::vector<Source> sources;
    int min_resolution = 60, max_resolution = 300;
    int flatbed_width = 0, flatbed_length = 0;  // 1/300 inch
    int adf_width = 0, adf_length = 0;
    int halftones = 0;            // patterns, counted from 1
    bool scanner_tone = false;    // brightness and contrast in the scanner
    bool channel_select = false;  // monochrome modes scan a chosen colour channel
    int bound[4] = {1, 1, 1, 1};  // pixel bounds per Mode
    bool feeder = false;
    int buttons = 0;
};

Capabilities CapabilitiesOf(const Device& device);

// The values a frame is made from.
struct Settings {
    Mode mode = Mode::Color;
    int depth = 8;
    int resolution = 300;
    Source source = Source::Flatbed;
    bool preview = false;
    SANE_Fixed tl_x = 0, tl_y = 0, br_x = 0, br_y = 0;  // mm
    int brightness = 0, contrast = 0;                   // -127..127
    int threshold = 128;                                // 0..255
    int halftone = 1;                                   // pattern number
    // The colour channel the monochrome modes scan (kFilterNone: the scanner
    // mixes the three). Green by default, the channel the ISIS driver always
    // scans, so that both give one grey.
    int color_filter = kFilterGreen;
};

// Area of a source in 1/300 inch.
void SourceArea(const Capabilities& caps, Source source, int* width, int* length);

class Options {
public:
    // Reads a sensor option's value (kOptPageLoaded, kOptCoverOpen,
    // kOptButton1..4) from the scanner.
    using SensorReader = std::function<SANE_Status(int option, SANE_Bool* value)>;

    void Init(const Device& device, SensorReader sensors);
    const SANE_Option_Descriptor* Descriptor(int option) const;
    SANE_Status Control(int option, SANE_Action action, void* value, SANE_Int* info);
    const Settings& Values() const { return s_; }
    const Capabilities& Caps() const { return caps_; }

private:
    void BuildConstraints();
    void DescribeStandard();
    void DescribeGeometry();
    void DescribeEnhancement();
    void DescribeSensors();
    void UpdateActivity();
    void UpdateGeometryRanges(bool clamp);
    SANE_Status Get(int option, void* value);
    SANE_Status Set(int option, void* value, SANE_Int* info);
    static SANE_Status CheckValue(const SANE_Option_Descriptor& d, void* value, SANE_Word* word,
                                  int* index, SANE_Int* info);
    bool Store(int option, SANE_Word word, int index, SANE_Int* flags);
    void ChangeSource(Source source);

    Capabilities caps_;
    Settings s_;
    SensorReader sensors_;
    SANE_Option_Descriptor desc_[kOptionCount]{};
    std::vector<std::string> mode_names_, source_names_, halftone_names_, filter_names_;
    std::vector<SANE_String_Const> mode_list_, source_list_, halftone_list_, filter_list_;
    std::vector<SANE_Word> depth_list_, colour_depth_list_;  // grey's, colour's
    SANE_Range resolution_range_{}, x_range_{}, y_range_{}, tone_range_{}, threshold_range_{};
};

// The resolution a preview is scanned at.
int PreviewResolution(const Capabilities& caps);

const char* ModeName(Mode mode);
const char* SourceName(Source source);

}  // namespace lumedra_sane
