// What a page acquired through the driver must hold, computed from the
// document alone with the simulated scanner's documented rules
// (rigs/simscanner/README.md: sampling, channel choice, level map, tone tables,
// thresholding, ordered dither, ASIC type 3) and the driver's rules for
// turning tag values into a scan (area in 1/300 inch, the tags' resolutions,
// which side applies brightness and contrast), with tone curves written out
// per setting.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "simscanner/test_chart.h"
#include "test_document.h"

namespace pagetest {

using Bytes = std::vector<uint8_t>;

using testdoc::Document;
using testdoc::MakeDocument;
using testdoc::Noise;
using testdoc::Pnm;
using testdoc::Rgb;

// A document as the scanner sees it: the pixel at (x, y) of a 300 dpi page,
// white outside.
using Source = std::function<Rgb(int64_t x, int64_t y)>;

inline Source FromDocument(const Document& d) {
    return [&d](int64_t x, int64_t y) { return d.at(x, y); };
}

inline Source FromChart() {
    return [](int64_t x, int64_t y) -> Rgb {
        if (x < 0 || y < 0) return {255, 255, 255};
        const simscsi::ChartPixel p =
            simscsi::test_chart_pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
        return {p.r, p.g, p.b};
    };
}

// ---- the tone curves --------------------------------------------------------------------

// The tone curve of each brightness, contrast and inversion the page tests
// use, written out from what that setting must do to the levels rather than
// from the driver's way of building a curve (test_units.cpp checks literal
// entries of the driver's curve itself):
struct KnownCurve {
    int brightness, contrast;
    bool invert;
    int (*level)(int input);
};

inline const KnownCurve kKnownCurves[] = {
    // Neutral, and its negative.
    {128, 128, false, [](int i) { return i; }},
    {128, 128, true, [](int i) { return 255 - i; }},
    // 32 levels brighter: white from input 223 on; as a negative the same
    // brightness gives 223 down to black, reached at input 223.
    {160, 128, false, [](int i) { return std::min(i + 32, 255); }},
    {160, 128, true, [](int i) { return std::max(223 - i, 0); }},
    // 32 levels darker: black up to input 32.
    {96, 128, false, [](int i) { return std::max(i - 32, 0); }},
    // Contrast 200: inputs 72 to 182 (111 levels) spread over the whole
    // range, rounded down; black below, white above.
    {128, 200, false, [](int i) { return i < 72     ? 0
                                         : i >= 183 ? 255
                                                    : (i - 72) * 255 / 111; }},
    // Contrast 255: a hard threshold between 127 and 128.
    {128, 255, false, [](int i) { return i < 128 ? 0 : 255; }},
    // Contrast 64: the 256 levels squeezed into 64..191 (127 steps), rounded
    // down; 32 levels darker as well: 32..159.
    {128, 64, false, [](int i) { return 64 + 127 * i / 255; }},
    {96, 64, false, [](int i) { return 32 + 127 * i / 255; }},
};

inline Bytes ToneCurve(int brightness, int contrast, bool invert) {
    for (const KnownCurve& c : kKnownCurves) {
        if (c.brightness != brightness || c.contrast != contrast || c.invert != invert) continue;
        Bytes t(256);
        for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = static_cast<uint8_t>(c.level(i));
        return t;
    }
    ADD_FAILURE() << "no curve written out for brightness " << brightness << ", contrast "
                  << contrast << (invert ? ", inverted" : "");
    return Bytes(256, 0);
}

// ---- the page -----------------------------------------------------------------------------

enum class Kind : uint8_t { Colour, Grey8, Grey4, LineArt, Halftone };

inline const char* KindName(Kind k) {
    switch (k) {
        case Kind::Colour:
            return "Colour";
        case Kind::Grey8:
            return "Grey8";
        case Kind::Grey4:
            return "Grey4";
        case Kind::LineArt:
            return "LineArt";
        case Kind::Halftone:
            return "Halftone";
    }
    return "?";
}

inline uint32_t BitsPerPixel(Kind k) {
    switch (k) {
        case Kind::Colour:
            return 24;
        case Kind::Grey8:
            return 8;
        case Kind::Grey4:
            return 4;
        default:
            return 1;
    }
}

// What the scanner model does with a page, as far as the expectation needs it.
struct Scanner {
    bool colour = true;         // picks channel 2 for grey and bilevel (else luminance)
    bool scannerTone = false;   // capability bit 22: brightness and contrast in the window
    bool toneDownload = true;   // takes tone tables (else the library maps grey and colour)
    bool asic3 = false;         // bilevel: the first pixel of a line repeats the second
    uint16_t opticalRes = 600;  // for the vertical rounding of colour
    uint8_t lineDistanceCode = 0;
};

// The scan as the driver sets it up: area in 1/300 inch as sent (Left after
// any centring), pixel and line counts, and the tag values that shape the
// pixels.
struct Scan {
    Kind kind = Kind::Grey8;
    uint16_t left = 0, top = 0, width = 0, length = 0;
    uint16_t pixels = 0, lines = 0;
    uint16_t xres = 300, yres = 300;       // the tags' resolutions, which the scan keeps
    int brightness = 128, contrast = 128;  // tag values (contrast 0 counts as 128)
    bool invert = false;
    int pattern = 0;  // HTPatternNo, counted from 1
};

inline uint32_t BytesPerLine(const Scan& s) {
    return uint32_t{s.pixels} * BitsPerPixel(s.kind) / 8;
}

using testdoc::Luminance;

inline uint8_t Clamp255(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

inline uint32_t Bayer(uint32_t x, uint32_t y, uint32_t n) {
    uint32_t value = 0;
    for (uint32_t bit = 1; bit < n; bit <<= 1) {
        const uint32_t xb = (x & bit) ? 1 : 0, yb = (y & bit) ? 1 : 0;
        value = value * 4 + 2 * (xb ^ yb) + yb;
    }
    return value;
}

using testdoc::Sample;

inline Bytes Expected(const Source& doc, const Scanner& m, const Scan& s) {
    const bool colour = s.kind == Kind::Colour;
    const bool bilevel = s.kind == Kind::LineArt || s.kind == Kind::Halftone;
    const int contrast = s.contrast == 0 ? 128 : s.contrast;
    // Who applies what.
    const Bytes table =
        m.scannerTone ? ToneCurve(128, 128, s.invert) : ToneCurve(s.brightness, contrast, s.invert);
    const int windowBrightness = m.scannerTone ? s.brightness : 128;
    const int windowContrast = m.scannerTone ? contrast : 128;
    // The tags' resolutions as the driver passes them, and the library's
    // rounding for colour.
    const int64_t xRes = s.xres;
    int64_t yRes = s.yres;
    uint32_t scanned = s.lines;
    if (colour && m.lineDistanceCode != 0) {
        const int64_t d = m.opticalRes / (m.lineDistanceCode / 2);
        yRes = ((yRes - 1) / d + 1) * d;
        scanned = static_cast<uint32_t>(uint32_t{s.length} * yRes / 300);
        scanned = std::max<uint32_t>(scanned, s.lines);
    }
    Bytes level(256);
    for (int v = 0; v < 256; ++v) {
        const int v1 = Clamp255(v + windowBrightness - 128);
        level[static_cast<size_t>(v)] = Clamp255(128 + (v1 - 128) * windowContrast / 128);
    }
    // Per value: the scanner's level map and tone table; the host's table.
    auto scannerValue = [&](uint8_t v) -> uint8_t {
        uint8_t x = s.kind == Kind::LineArt ? v : level[v];
        if (m.toneDownload) x = table[x];
        return x;
    };
    const uint32_t bpl = BytesPerLine(s);
    const uint32_t px = bpl * 8 / BitsPerPixel(s.kind);
    const int threshold = m.scannerTone ? s.brightness : 128;
    const uint32_t n = s.pattern > 0 ? 2u << ((s.pattern - 1) % 3) : 2u;
    const bool transposed = s.pattern > 0 && ((s.pattern - 1) / 3) % 2 == 1;

    Bytes out;
    out.reserve(size_t{bpl} * s.lines);
    std::vector<uint8_t> mono(px);
    for (uint32_t j = 0; j < s.lines; ++j) {
        const auto line = static_cast<int64_t>(uint64_t{j} * scanned / s.lines);
        const int64_t row = Sample(int64_t{s.top} * 4, line, yRes);
        const size_t start = out.size();
        if (colour) {
            for (uint32_t i = 0; i < px; ++i) {
                const Rgb p = doc(Sample(int64_t{s.left} * 4, i, xRes), row);
                for (uint8_t c : {p.r, p.g, p.b}) out.push_back(scannerValue(c));
            }
        } else {
            for (uint32_t i = 0; i < px; ++i) {
                const Rgb p = doc(Sample(int64_t{s.left} * 4, i, xRes), row);
                mono[i] = scannerValue(m.colour ? p.g : Luminance(p));
            }
            out.resize(start + bpl, 0);
            uint8_t* o = out.data() + start;
            if (s.kind == Kind::Grey8) {
                std::copy(mono.begin(), mono.end(), o);
            } else if (s.kind == Kind::Grey4) {
                for (uint32_t i = 0; i < px; ++i) {
                    o[i / 2] |= static_cast<uint8_t>((mono[i] >> 4) << (i % 2 ? 0 : 4));
                }
            } else {
                auto black = [&](uint32_t i) -> bool {
                    if (s.kind == Kind::LineArt) return mono[i] < threshold;
                    const uint32_t x = i % n, y = static_cast<uint32_t>(line) % n;
                    const uint32_t e = transposed ? Bayer(y, x, n) : Bayer(x, y, n);
                    return mono[i] < static_cast<int>((2 * e + 1) * 128 / (n * n));
                };
                for (uint32_t i = 0; i < px; ++i) {
                    const bool b = m.asic3 && i == 0 && px > 1 ? black(1) : black(i);
                    if (b) o[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
                }
            }
        }
        // The library maps grey and colour bytes itself when the scanner takes
        // no tone tables (4-bit bytes too, as they come).
        if (!m.toneDownload && !bilevel) {
            for (size_t b = start; b < out.size(); ++b) out[b] = table[out[b]];
        }
    }
    return out;
}

// The first differing byte as a place in the page.
inline std::string FirstDifference(const Bytes& got, const Bytes& want, uint32_t lineBytes) {
    if (got.size() != want.size()) {
        return "size " + std::to_string(got.size()) + ", expected " + std::to_string(want.size());
    }
    const auto diff = std::mismatch(got.begin(), got.end(), want.begin());
    if (diff.first == got.end()) return "none";
    const auto at = static_cast<size_t>(diff.first - got.begin());
    size_t count = 0;
    for (size_t i = 0; i < got.size(); ++i) count += got[i] != want[i] ? 1 : 0;
    return "line " + std::to_string(at / lineBytes) + " byte " + std::to_string(at % lineBytes) +
           ": " + std::to_string(*diff.first) + ", expected " + std::to_string(*diff.second) +
           " (" + std::to_string(count) + " bytes differ)";
}

}  // namespace pagetest
