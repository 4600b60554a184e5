// TIFF documents through libtiff, read from the file's bytes: the first image of
// the file as libtiff's RGBA reader renders it (any bit depth, photometric interpretation, bilevel
// or palette; alpha ignored). Resolution from XResolution and YResolution with ResolutionUnit inch
// or centimetre (rounded to dpi), else 300 dpi.
#include "document.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "document_file.h"

namespace simscsi {

namespace {

// The file's bytes as libtiff's client I/O, read only.
struct Source {
    const std::vector<uint8_t>& bytes;
    uint64_t pos = 0;
    std::string error;  // the first error libtiff reported
};

tmsize_t source_read(thandle_t h, void* buffer, tmsize_t size) {
    auto* s = static_cast<Source*>(h);
    if (size <= 0 || s->pos >= s->bytes.size()) return 0;
    const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(size), s->bytes.size() - s->pos);
    std::memcpy(buffer, s->bytes.data() + s->pos, static_cast<size_t>(n));
    s->pos += n;
    return static_cast<tmsize_t>(n);
}
tmsize_t source_write(thandle_t, void*, tmsize_t) { return 0; }
toff_t source_seek(thandle_t h, toff_t offset, int whence) {
    auto* s = static_cast<Source*>(h);
    const uint64_t base = whence == SEEK_CUR ? s->pos : whence == SEEK_END ? s->bytes.size() : 0;
    if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
    s->pos = base + offset;
    return s->pos;
}
int source_close(thandle_t) { return 0; }
toff_t source_size(thandle_t h) { return static_cast<Source*>(h)->bytes.size(); }
int source_map(thandle_t, void**, toff_t*) { return 0; }
void source_unmap(thandle_t, void*, toff_t) {}

// libtiff's errors are the reason a file is refused: the first one is kept
// (later ones tend to follow from it). Warnings (unknown tags and the like)
// leave the image readable and are not shown.
int on_error(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* s = static_cast<Source*>(user);
    if (s->error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        s->error = std::string(module ? module : "tiff") + ": " + text;
    }
    return 1;
}
int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

uint32_t dpi_of(float value, uint16_t unit) {
    if (!(value > 0) || !std::isfinite(value)) return kDefaultDocumentDpi;
    const double dpi = unit == RESUNIT_CENTIMETER ? value * 2.54 : value;
    if (unit == RESUNIT_NONE || dpi < 1 || dpi > 100000) return kDefaultDocumentDpi;
    return static_cast<uint32_t>(std::lround(dpi));
}

TIFF* open_tiff(Source& source, const std::string& name) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, on_error, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(options, on_warning, &source);
    // No single allocation beyond what the largest document file could need.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMaxDocumentFileBytes));
    TIFF* tif =
        TIFFClientOpenExt(name.c_str(), "rm", &source, source_read, source_write, source_seek,
                          source_close, source_size, source_map, source_unmap, options);
    TIFFOpenOptionsFree(options);
    return tif;
}

std::string reason(const Source& source) {
    return source.error.empty() ? "" : " (" + source.error + ")";
}

// The RGBA raster of the image, top row first; false on any error of
// libtiff, so that a file cut short is refused rather than scanned with
// rows that are not in it.
bool decode(TIFF* tif, const Source& source, uint32_t w, uint32_t h,
            std::vector<uint32_t>& raster) {
    raster.resize(static_cast<size_t>(w) * h);
    return TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 1) &&
           source.error.empty();
}

DocumentPtr to_document(const std::vector<uint32_t>& raster, uint32_t w, uint32_t h, uint32_t x_dpi,
                        uint32_t y_dpi, const std::string& name, std::string& error) {
    try {
        auto doc = std::make_shared<Document>(w, h, x_dpi, y_dpi, name);
        for (uint32_t y = 0; y < h; ++y) {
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
        error = name + ": not enough memory";
        return nullptr;
    }
}

}  // namespace

DocumentPtr read_tiff(const std::vector<uint8_t>& bytes, const std::string& name,
                      std::string& error) {
    Source source{bytes, 0, {}};
    TIFF* tif = open_tiff(source, name);
    if (!tif) {
        error = name + ": cannot read TIFF" + reason(source);
        return nullptr;
    }
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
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
    const uint32_t y_dpi = has_y ? dpi_of(yr, unit) : x_dpi;
    std::vector<uint32_t> raster;
    bool decoded = false;
    try {
        decoded = decode(tif, source, w, h, raster);
    } catch (const std::bad_alloc&) {
        TIFFClose(tif);
        error = name + ": not enough memory";
        return nullptr;
    }
    TIFFClose(tif);
    if (!decoded) {
        error = name + ": cannot decode TIFF" + reason(source);
        return nullptr;
    }
    return to_document(raster, w, h, x_dpi, y_dpi, name, error);
}

}  // namespace simscsi
