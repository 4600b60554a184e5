// TIFF documents through libtiff when the build found it
// (SIMSCANNER_HAVE_TIFF): the first image of the file as libtiff's RGBA
// reader renders it (any bit depth, photometric interpretation, bilevel or
// palette; alpha ignored). Resolution from XResolution and YResolution with
// ResolutionUnit inch or centimetre (rounded to dpi), else 300 dpi.
#include "document.h"

#ifdef SIMSCANNER_HAVE_TIFF
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <new>
#endif

namespace simscsi {

#ifdef SIMSCANNER_HAVE_TIFF
namespace {

// libtiff reports through process-wide handlers; the message of the last
// error on this thread becomes the reason.
thread_local std::string tiff_message;

// Called by libtiff with a printf-style format and its arguments. The text is cut to 511
// characters plus the terminator, and a null module is replaced by "tiff". Each error overwrites
// the one before, so read_tiff reports the last.
void on_tiff_error(const char* module, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    tiff_message = std::string(module ? module : "tiff") + ": " + text;
}

// Drops warnings, which libtiff would otherwise print to stderr; they never reach tiff_message
// either, so a reason given there comes from an error.
void on_tiff_warning(const char*, const char*, va_list) {}

uint32_t dpi_of(float value, uint16_t unit) {
    if (!(value > 0) || !std::isfinite(value)) return kDefaultDocumentDpi;
    const double dpi = unit == RESUNIT_CENTIMETER ? value * 2.54 : value;
    if (unit == RESUNIT_NONE || dpi < 1 || dpi > 100000) return kDefaultDocumentDpi;
    return static_cast<uint32_t>(std::lround(dpi));
}

}  // namespace

bool tiff_supported() { return true; }

DocumentPtr read_tiff(const std::string& path, const std::string& name, std::string& error) {
    TIFFSetErrorHandler(on_tiff_error);
    TIFFSetWarningHandler(on_tiff_warning);
    // A message left by an earlier file on this thread must not be given as the reason for this
    // one.
    tiff_message.clear();
    std::string native = path;
#ifndef _WIN32
    // Outside Windows a backslash is no separator, so paths written with them are converted before
    // opening.
    std::replace(native.begin(), native.end(), '\\', '/');
#endif
    TIFF* tif = TIFFOpen(native.c_str(), "r");
    if (!tif) {
        error =
            name + ": cannot read TIFF" + (tiff_message.empty() ? "" : " (" + tiff_message + ")");
        return nullptr;
    }
    uint32_t w = 0, h = 0;
    // w and h keep their 0 when a tag is missing, and the check below then refuses the file.
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    // Runs before the raster is allocated, so the file's own numbers cannot ask for more than the
    // limits; the product is taken in 64 bits to avoid wrapping.
    if (w == 0 || h == 0 || w > kMaxDocumentSide || h > kMaxDocumentSide ||
        uint64_t{w} * h > kMaxDocumentPixels) {
        TIFFClose(tif);
        error = name + ": image size out of range";
        return nullptr;
    }
    float xr = 0, yr = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    const bool has_x = TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xr) == 1;
    const bool has_y = TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yr) == 1;
    const uint32_t x_dpi = has_x ? dpi_of(xr, unit) : kDefaultDocumentDpi;
    // Without YResolution the pixels are taken as square: XResolution 200 alone gives 200 x 200
    // dpi.
    const uint32_t y_dpi = has_y ? dpi_of(yr, unit) : x_dpi;
    try {
        std::vector<uint32_t> raster(static_cast<size_t>(w) * h);
        // The top-left orientation puts the top row first in the raster, so the copy below needs
        // no flip. The final 0 asks libtiff to carry on past decoding errors where it can.
        if (!TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
            TIFFClose(tif);
            error = name + ": cannot decode TIFF" +
                    (tiff_message.empty() ? "" : " (" + tiff_message + ")");
            return nullptr;
        }
        TIFFClose(tif);
        auto doc = std::make_shared<Document>(w, h, x_dpi, y_dpi, name);
        for (uint32_t y = 0; y < h; ++y) {
            // The raster holds one packed 32-bit pixel per element with no row padding, so row y
            // starts at y x w; the size_t cast keeps that product from wrapping in 32 bits.
            const uint32_t* src = raster.data() + static_cast<size_t>(y) * w;
            uint8_t* dst = doc->row_data(y);
            for (uint32_t x = 0; x < w; ++x, dst += 3) {
                dst[0] = static_cast<uint8_t>(TIFFGetR(src[x]));
                dst[1] = static_cast<uint8_t>(TIFFGetG(src[x]));
                dst[2] = static_cast<uint8_t>(TIFFGetB(src[x]));
            }
        }
        return doc;
    } catch (const std::bad_alloc&) {
        TIFFClose(tif);
        error = name + ": not enough memory";
        return nullptr;
    }
}

#else

// Both functions exist without libtiff too, so callers need no conditional code.
bool tiff_supported() { return false; }

DocumentPtr read_tiff(const std::string&, const std::string& name, std::string& error) {
    error = name + ": TIFF documents are not supported by this build (no libtiff)";
    return nullptr;
}

#endif

}  // namespace simscsi
