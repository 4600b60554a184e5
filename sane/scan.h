// One frame: the option values turned into the library's scan request and
// SANE's parameters (the same numbers, so that sane_get_parameters and the
// bytes sane_read delivers agree), then start, read and cancel.
//
// - The area is cut to whole pixels of the mode's pixel bound (and to whole
//   bytes in line art, halftone and 4-bit grey), as the scanner takes widths;
//   lines and pixels are counted at the chosen resolution from tl to br.
// - The request is the extended record with the resolution given, so that
//   the library does not derive it from the area's rounding.
// - On the feeder the area counts from the sheet's left edge, the sheet
//   lying centred in the feeder (FeederLeft).
// - Brightness and contrast go to the scanner when it applies them itself,
//   otherwise into the tone curve given to the library for every page (every
//   table, so that no curve of an earlier page stays behind). Line art takes
//   the threshold instead.
// - 4-bit grey is scanned as 4 bits a pixel and delivered as 8-bit samples
//   (v x 17): SANE frames carry 1, 8 or 16 bits a sample.
// - A frame from the feeder starts only while the feeder holds a sheet:
//   otherwise NO_DOCS, before anything else is sent.
// - Blocking reads only: sane_set_io_mode(FALSE) and nothing else.
#pragma once

#include <cstdint>

#include <sane/sane.h>

#include "lmaspi32.h"
#include "options.h"

namespace lumedra_sane {

struct Frame {
    SANE_Status status = SANE_STATUS_GOOD;  // INVAL: the area cannot be scanned
    SCANPARAMETEREX request{};
    SANE_Parameters parameters{};
    uint64_t bytes = 0;    // delivered
    bool expand4 = false;  // the scanner's 4-bit pixels become bytes
    // The tone curve given to the library (128, 128: neutral).
    int tone_brightness = 128, tone_contrast = 128;
};

Frame MakeFrame(const Settings& settings, const Capabilities& caps);

// The tone curve of brightness and contrast (0..255 each, 128 neutral).
void ToneCurve(uint8_t* table, int brightness, int contrast);

class Scan {
public:
    enum class State { Idle, Scanning, Ended, Failed };

    // Start a page with the selected scanner.
    SANE_Status Start(const Frame& frame);
    SANE_Status Read(SANE_Byte* data, SANE_Int max_length, SANE_Int* length);
    // End the page whatever its state; the scanner is ready for the next one.
    void Cancel();

    State state() const { return state_; }
    bool Open() const { return state_ != State::Idle; }
    const Frame& frame() const { return frame_; }
    bool cancelled() const { return cancelled_; }

private:
    State state_ = State::Idle;
    bool cancelled_ = false;
    Frame frame_;
    uint64_t remaining_ = 0;  // bytes still to deliver
    int pending_ = -1;        // a 4-bit pixel read but not delivered yet
    SANE_Status failure_ = SANE_STATUS_IO_ERROR;

    SANE_Status ReadLibrary(uint8_t* data, uint32_t n);
    SANE_Status ReadFourBit(SANE_Byte* data, uint32_t n);
};

}  // namespace lumedra_sane
