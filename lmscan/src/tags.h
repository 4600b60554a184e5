// lmscan's scan settings as the driver's tags, and the texts that show what
// the open scanner offers (from the driver's current choices).
//
//   --mode           277 SamplesPerPixel, 258 BitsPerSample, 1280 halftone
//   --resolution     282 XResolution (283 follows)
//   --source         1300: 2 flatbed, 3 adf, 0 auto
//   --paper          1294
//   -l -t -x -y      286 XPosition, 287 YPosition, 256 ImageWidth,
//                    257 ImageLength (millimetres to pixels at the resolution)
//   --brightness     1282, --contrast 1281, --halftone 1280 ("Pattern N")
//   --invert         262 PhotometricInterpretation = 1
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "errors.h"
#include "isis/host.h"
#include "options.h"

namespace lmscan {

// What a page of the current settings looks like as the driver delivers it.
struct Geometry {
    uint32_t width = 0, height = 0, bytes_per_line = 0;
    uint16_t bits = 1, samples = 1;
    uint32_t dpi_x = 0, dpi_y = 0;
    std::string mode;  // lineart, halftone, gray4, gray, color
    bool invert = false;
};
Geometry CurrentGeometry(isis::Driver& driver);

// Set every option given; false with the failure (nothing is scanned then).
bool ApplySettings(isis::Driver& driver, const Options& options, Failure* failure);

// The source the next page comes from by the settings: "flatbed", "adf",
// "auto" ("flatbed" when the driver has no source tag).
std::string CurrentSource(isis::Driver& driver);
bool SourceOffered(isis::Driver& driver, const std::string& source);

// --help -d: the options this scanner offers with ranges and [defaults].
std::string ScannerOptionsText(isis::Driver& driver);
// -A: every declared tag, its value and its choices.
std::string AllTagsText(isis::Driver& driver);
// --abilities: what the scanner can do, in its users' words.
std::string AbilitiesText(isis::Driver& driver);

// The remembered paper size (setup tag 1537): its value, or set it to the
// offered name that `name` begins (any case).
bool SetDefaultPaper(isis::Driver& driver, const std::string& name, Failure* failure);
std::string DefaultPaper(isis::Driver& driver);

}  // namespace lmscan
