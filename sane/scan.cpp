#include "scan.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "library.h"
#include "status.h"

namespace lumedra_sane {

namespace {

constexpr uint16_t kExtendedWithResolution = 0x8000 | 0x1000;
constexpr uint32_t kMaxPiece = 65535;  // ReadScan's largest request

// mm to 1/300 inch, snapped to 1/100 of the unit: the fixed-point
// millimetres of a whole number of units come back as that number.
double To300(SANE_Fixed mm) { return std::round(SANE_UNFIX(mm) * 300.0 / 25.4 * 100.0) / 100.0; }

int LastMethod = -1;  // the scan method of the last page (the transparency light)

// The pixels as the library delivers them.
struct PixelFormat {
    int bits = 8;      // a pixel
    int per_byte = 1;  // pixels a byte
};

// SANE's format and depth of the mode, and what the library delivers for it.
PixelFormat SetFormat(const Settings& s, Frame* f) {
    PixelFormat format;
    SANE_Parameters& p = f->parameters;
    p.last_frame = SANE_TRUE;
    p.format = s.mode == Mode::Color ? SANE_FRAME_RGB : SANE_FRAME_GRAY;
    switch (s.mode) {
        case Mode::Lineart:
        case Mode::Halftone:
            p.depth = 1;
            format.bits = 1;
            format.per_byte = 8;
            break;
        case Mode::Gray:
            p.depth = 8;
            format.bits = s.depth;
            format.per_byte = s.depth == 4 ? 2 : 1;
            f->expand4 = s.depth == 4;
            break;
        case Mode::Color:
            p.depth = 8;
            format.bits = 24;
            break;
    }
    return format;
}

// The area's origin in 1/300 inch, its size in pixels and lines.
struct Area {
    int left = 0, top = 0;
    int64_t pixels = 0, lines = 0;
};

// The settings' area at the resolution: whole pixel groups (the mode's
// pixel bound, whole bytes) within the source's area, at most 16-bit counts
// in pixels and in 1/300 inch. False when no pixel is left.
bool FitArea(const Settings& s, const Capabilities& caps, int res, int per_byte, Area* a) {
    int area_width = 0, area_length = 0;
    SourceArea(caps, s.source, &area_width, &area_length);
    const double l = To300(s.tl_x), t = To300(s.tl_y), r = To300(s.br_x), b = To300(s.br_y);
    if (r <= l || b <= t) return false;
    a->left = static_cast<int>(std::lround(l));
    a->top = static_cast<int>(std::lround(t));
    const int quantum = std::lcm(caps.bound[static_cast<int>(s.mode)], per_byte);
    int64_t pixels = static_cast<int64_t>(std::floor((r - l) * res / 300.0 + 1e-6));
    int64_t lines = static_cast<int64_t>(std::floor((b - t) * res / 300.0 + 1e-6));
    pixels = std::min<int64_t>(pixels, (int64_t{area_width} - a->left) * res / 300);
    lines = std::min<int64_t>(lines, (int64_t{area_length} - a->top) * res / 300);
    pixels = std::min<int64_t>(pixels, 65535) / quantum * quantum;
    lines = std::min<int64_t>(lines, 65535);
    while (pixels > 0 && (pixels * 300 + res - 1) / res > 65535) pixels -= quantum;
    while (lines > 0 && (lines * 300 + res - 1) / res > 65535) --lines;
    a->pixels = pixels;
    a->lines = lines;
    return pixels > 0 && lines > 0;
}

// A sheet lies centred in the feeder, and the area on it counts from its
// left edge: the sheet is taken as wide as the window's right edge, so that a
// window from the edge is centred as the driver centres one, and every
// window stays within the feeder.
int FeederLeft(const Capabilities& caps, int left, int width) {
    return left + std::max((caps.adf_width - (left + width)) / 2, 0);
}

// The library's scan request for the fitted area: mode, resolution, tone
// (in the scanner, or the frame's tone curve), source.
void FillRequest(const Settings& s, const Capabilities& caps, int res, int bits, const Area& a,
                 Frame* f) {
    SCANPARAMETEREX& q = f->request;
    q.Left = static_cast<uint16_t>(a.left);
    q.Top = static_cast<uint16_t>(a.top);
    q.Width = static_cast<uint16_t>((a.pixels * 300 + res - 1) / res);
    q.Length = static_cast<uint16_t>((a.lines * 300 + res - 1) / res);
    q.PixelNum = static_cast<uint16_t>(a.pixels);
    q.LineNum = static_cast<uint16_t>(a.lines);
    q.BitsPerPixel = static_cast<uint8_t>(bits);
    q.ScanSpeed = 1;
    q.Highlight = 255;
    q.Shadow = 0;
    // Colour takes all three channels; the monochrome modes the chosen one.
    q.ColorFilter = static_cast<uint8_t>(s.mode == Mode::Color ? kFilterNone : s.color_filter);
    q.HTPatternNo = 1;
    q.ExtScanParam = kExtendedWithResolution;
    q.XResolution = static_cast<uint16_t>(res);
    q.YResolution = static_cast<uint16_t>(res);
    switch (s.mode) {
        case Mode::Lineart:
            q.ScanMode = SCANMODE_LINEART;
            q.Brightness = static_cast<int8_t>(s.threshold - 128);
            break;
        case Mode::Halftone:
            q.ScanMode = SCANMODE_HALFTONE;
            q.HTPatternNo = static_cast<uint8_t>(s.halftone);
            break;
        case Mode::Gray:
            q.ScanMode = SCANMODE_GRAY;
            break;
        case Mode::Color:
            q.ScanMode = SCANMODE_COLOR;
            break;
    }
    if (s.mode != Mode::Lineart && caps.scanner_tone) {
        q.Brightness = static_cast<int8_t>(s.brightness);
        q.Contrast = static_cast<int8_t>(s.contrast);
    } else if (s.mode != Mode::Lineart) {
        f->tone_brightness = 128 + s.brightness;
        f->tone_contrast = 128 + s.contrast;
    }
    q.ScanMethod = s.source == Source::Adf            ? SCANMETHOD_FEEDER
                   : s.source == Source::Transparency ? SCANMETHOD_TRANSPARENCY
                                                      : SCANMETHOD_FLATBED;
    if (s.source == Source::Adf) q.Left = static_cast<uint16_t>(FeederLeft(caps, a.left, q.Width));
}

}  // namespace

Frame MakeFrame(const Settings& s, const Capabilities& caps) {
    Frame f;
    const PixelFormat format = SetFormat(s, &f);
    const int res = s.preview ? PreviewResolution(caps) : s.resolution;
    Area area;
    if (!FitArea(s, caps, res, format.per_byte, &area)) {
        f.status = SANE_STATUS_INVAL;
        return f;
    }
    const int64_t line_bytes = f.expand4 ? area.pixels : area.pixels * format.bits / 8;
    SANE_Parameters& p = f.parameters;
    p.pixels_per_line = static_cast<SANE_Int>(area.pixels);
    p.lines = static_cast<SANE_Int>(area.lines);
    p.bytes_per_line = static_cast<SANE_Int>(line_bytes);
    f.bytes = static_cast<uint64_t>(line_bytes) * static_cast<uint64_t>(area.lines);
    FillRequest(s, caps, res, format.bits, area, &f);
    return f;
}

// Contrast is applied first, then brightness is added and the result clamped. With contrast 178, k
// is 50: inputs below 50 give 0, those from 205 give 255, and 100 gives 50 * 255 / 155 = 82. The
// divisor cannot reach zero, since k is at most 127.
void ToneCurve(uint8_t* table, int brightness, int contrast) {
    brightness = std::clamp(brightness, 0, 255);
    contrast = std::clamp(contrast, 0, 255);
    int v[256];
    for (int i = 0; i < 256; ++i) v[i] = i;
    const int d = brightness - 128, k = contrast - 128;
    if (k > 0) {
        for (int i = 0; i < 256; ++i)
            v[i] = i < k ? 0 : (i >= 255 - k ? 255 : (i - k) * 255 / (255 - 2 * k));
    } else if (k < 0) {
        // Lower contrast squeezes the range towards the middle: with k = -28, input 0 gives 28 and
        // 255 gives 227.
        for (int i = 0; i < 256; ++i) v[i] = (2 * k + 255) * v[i] / 255 - k;
    }
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(std::clamp(v[i] + d, 0, 255));
}

SANE_Status Scan::Start(const Frame& frame) {
    Library& lib = Lib();
    if (Open()) Cancel();
    cancelled_ = false;
    if (frame.status != SANE_STATUS_GOOD) return frame.status;
    const uint8_t method = frame.request.ScanMethod;
    if (method == SCANMETHOD_FEEDER) {
        uint8_t loaded = 0;
        if (!lib.GetADFStatus(&loaded)) return StatusOf(lib.LastStatus());
        if (loaded == 0) return SANE_STATUS_NO_DOCS;
    }
    if ((method == SCANMETHOD_TRANSPARENCY) != (LastMethod == SCANMETHOD_TRANSPARENCY))
        lib.FlatbedTransLightSwitch(method == SCANMETHOD_TRANSPARENCY ? 1 : 0);
    LastMethod = method;

    SCANPARAMETEREX request = frame.request;
    if (!lib.SetScanParameter(reinterpret_cast<SCANPARAMETER*>(&request)))
        return StatusOf(lib.LastStatus());
    uint8_t curve[256];
    ToneCurve(curve, frame.tone_brightness, frame.tone_contrast);
    for (uint8_t channel = 0; channel <= 3; ++channel) lib.SetGammaTable(curve, channel, 256);
    if (!lib.StartScan()) {
        const SANE_Status status = StatusOf(lib.LastStatus());
        uint8_t loaded = 1;
        if (method == SCANMETHOD_FEEDER && lib.GetADFStatus(&loaded) && loaded == 0)
            return SANE_STATUS_NO_DOCS;
        return status;
    }
    frame_ = frame;
    remaining_ = frame.bytes;
    pending_ = -1;
    state_ = State::Scanning;
    return SANE_STATUS_GOOD;
}

SANE_Status Scan::Read(SANE_Byte* data, SANE_Int max_length, SANE_Int* length) {
    *length = 0;
    switch (state_) {
        case State::Idle:
            return cancelled_ ? SANE_STATUS_CANCELLED : SANE_STATUS_INVAL;
        case State::Ended:
            return SANE_STATUS_EOF;
        case State::Failed:
            return failure_;
        case State::Scanning:
            break;
    }
    if (remaining_ == 0) {
        state_ = State::Ended;
        return SANE_STATUS_EOF;
    }
    if (!data || max_length <= 0) return SANE_STATUS_INVAL;
    uint32_t n = static_cast<uint32_t>(
        std::min<uint64_t>({static_cast<uint64_t>(max_length), remaining_, kMaxPiece}));
    const SANE_Status status = frame_.expand4 ? ReadFourBit(data, n) : ReadLibrary(data, n);
    if (status != SANE_STATUS_GOOD) return status;
    remaining_ -= n;
    *length = static_cast<SANE_Int>(n);
    return SANE_STATUS_GOOD;
}

// n bytes of 8-bit samples from the scanner's 4-bit pixels, two a byte,
// unpacked in place from the back; an odd count keeps the last byte's second
// pixel for the next call.
SANE_Status Scan::ReadFourBit(SANE_Byte* data, uint32_t n) {
    uint32_t done = 0;
    if (pending_ >= 0) {
        data[done++] = static_cast<SANE_Byte>(pending_);
        pending_ = -1;
    }
    if (done == n) return SANE_STATUS_GOOD;
    uint8_t* raw = data + done;
    const uint32_t whole = (n - done) / 2;
    const bool odd = (n - done) % 2 == 1;
    uint8_t last[1] = {};
    if (whole > 0) {
        const SANE_Status status = ReadLibrary(raw, whole);
        if (status != SANE_STATUS_GOOD) return status;
    }
    if (odd) {
        const SANE_Status status = ReadLibrary(last, 1);
        if (status != SANE_STATUS_GOOD) return status;
    }
    for (uint32_t i = whole; i-- > 0;) {
        const uint8_t b = raw[i];
        raw[2 * i] = static_cast<uint8_t>((b >> 4) * 17);
        raw[2 * i + 1] = static_cast<uint8_t>((b & 0x0F) * 17);
    }
    if (odd) {
        raw[2 * whole] = static_cast<uint8_t>((last[0] >> 4) * 17);
        pending_ = (last[0] & 0x0F) * 17;
    }
    return SANE_STATUS_GOOD;
}

// Any failure is kept in failure_ and moves the state to Failed, so later reads repeat the same
// status without calling the library.
SANE_Status Scan::ReadLibrary(uint8_t* data, uint32_t n) {
    Library& lib = Lib();
    uint8_t status = 0xFF;  // stays so when the page ends before the request is filled
    if (!lib.ReadScan(&status, data, n)) {
        failure_ = StatusOf(lib.LastStatus());
        state_ = State::Failed;
        return failure_;
    }
    if (status != 0) {
        failure_ = SANE_STATUS_IO_ERROR;
        state_ = State::Failed;
        return failure_;
    }
    return SANE_STATUS_GOOD;
}

void Scan::Cancel() {
    if (!Open()) return;
    Lib().StopScan();
    state_ = State::Idle;
    cancelled_ = true;
}

}  // namespace lumedra_sane
