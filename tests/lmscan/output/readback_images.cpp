// TIFF, PNG and JPEG read back through libtiff, libpng and libjpeg, in both
// builds.
#include <cstdio>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include "readback.h"
#include "test_env.h"

namespace lmtest {

namespace {

// Reads a big-endian number, the byte order of PNG. Each byte is widened before its shift, as a
// byte of 128 or more shifted by 24 would not fit a signed int.
uint32_t Be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Turns each directory of the file into one page. When a page cannot be decoded, the pages before
// it stay in the list and the result is false.
bool ReadTiff(const std::string& path, std::vector<Picture>* pages, std::string* error) {
    // This silences libtiff's warnings for the whole process, not just for this file.
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) {
        *error = "libtiff cannot open " + path;
        return false;
    }
    bool ok = true;
    do {
        Picture pic;
        uint16_t photometric = 0, compression = 0, bps = 0, spp = 1, unit = 0;
        float xres = 0, yres = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &pic.width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &pic.height);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
        // The Defaulted calls fill in TIFF's standard values for absent tags: 1 bit, 1 sample,
        // inches.
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
        TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
        // The resolution counts only when both directions are present and the unit is the inch;
        // otherwise both dpi values stay 0.
        if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) &&
            TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres) && unit == RESUNIT_INCH) {
            pic.dpi_x = xres;
            pic.dpi_y = yres;
        }
        const char* comp = compression == COMPRESSION_CCITTFAX4       ? "g4"
                           : compression == COMPRESSION_LZW           ? "lzw"
                           : compression == COMPRESSION_ADOBE_DEFLATE ? "deflate"
                           : compression == COMPRESSION_NONE          ? "none"
                                                                      : "other";
        const char* phot = photometric == PHOTOMETRIC_MINISWHITE   ? "min-is-white"
                           : photometric == PHOTOMETRIC_MINISBLACK ? "min-is-black"
                           : photometric == PHOTOMETRIC_RGB        ? "rgb"
                                                                   : "other";
        // A fax-coded page, for example, gives "g4 min-is-white 1".
        pic.coding = std::string(comp) + " " + phot + " " + std::to_string(bps);
        pic.channels = spp == 3 ? 3 : 1;
        std::vector<uint32_t> raster(size_t{pic.width} * pic.height);
        // libtiff undoes the compression and the photometric meaning here, so black is 0 for
        // min-is-white files too. The top-left orientation puts the top row first; the plain call
        // would start at the bottom.
        if (!TIFFReadRGBAImageOriented(tif, pic.width, pic.height, raster.data(),
                                       ORIENTATION_TOPLEFT, 0)) {
            *error = "libtiff cannot decode page " + std::to_string(pages->size());
            ok = false;
            // Leaving the loop instead of returning lets TIFFClose() run on this path as well.
            break;
        }
        pic.pixels.resize(raster.size() * pic.channels);
        for (size_t i = 0; i < raster.size(); ++i) {
            if (pic.channels == 3) {
                pic.pixels[3 * i] = static_cast<uint8_t>(TIFFGetR(raster[i]));
                pic.pixels[3 * i + 1] = static_cast<uint8_t>(TIFFGetG(raster[i]));
                pic.pixels[3 * i + 2] = static_cast<uint8_t>(TIFFGetB(raster[i]));
            } else {
                // In a grey page red, green and blue are equal, so red alone is enough.
                pic.pixels[i] = static_cast<uint8_t>(TIFFGetR(raster[i]));
            }
        }
        pages->push_back(std::move(pic));
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return ok;
}

bool ReadPng(const std::string& path, std::vector<Picture>* pages, std::string* error) {
    const std::string data = read_file(path);
    const auto* d = reinterpret_cast<const uint8_t*>(data.data());
    // 33 bytes are the 8 of the signature and the 25 of the header chunk (length 4, type 4, data
    // 13, checksum 4), so the fixed offsets below lie inside the data.
    if (data.size() < 33 || std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) != 0) {
        *error = "not a PNG file";
        return false;
    }
    Picture pic;
    // The header and pHYs chunks, as a viewer sees them.
    const int depth = d[24], colour = d[25];
    pic.coding = std::string(colour == 0   ? "gray "
                             : colour == 2 ? "rgb "
                                           : "other ") +
                 std::to_string(depth);
    for (size_t pos = 8; pos + 12 <= data.size();) {
        const uint32_t len = Be32(d + pos);
        // Only a pHYs chunk with unit 1, pixels per metre, gives a resolution: 11811 per metre
        // times 0.0254 is 299.9994 dpi.
        if (std::memcmp(d + pos + 4, "pHYs", 4) == 0 && len == 9 && d[pos + 16] == 1) {
            pic.dpi_x = Be32(d + pos + 8) * 0.0254;
            pic.dpi_y = Be32(d + pos + 12) * 0.0254;
        }
        // A chunk is its data plus 12 bytes for length, type and checksum.
        pos += 12 + size_t{len};
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) {
        *error = std::string("libpng: ") + image.message;
        return false;
    }
    pic.channels = colour == 2 ? 3 : 1;
    // The format has to be chosen between the two libpng calls: PNG_IMAGE_SIZE and the decoding
    // both depend on it. Either choice gives one byte a sample, whatever the file's depth.
    image.format = pic.channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    pic.width = image.width;
    pic.height = image.height;
    pic.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pic.pixels.data(), 0, nullptr)) {
        *error = std::string("libpng: ") + image.message;
        return false;
    }
    pages->push_back(std::move(pic));
    return true;
}

// The state of one decode, kept outside JpegDecode() so that the message and libjpeg's structures
// are still there after the jump out of an error.
struct JpegRead {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr jerr{};
    jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
};

// libjpeg's own handler would end the process, and a replacement must not return to libjpeg. So
// this one stores the text and jumps back into JpegDecode().
void JpegReadError(j_common_ptr cinfo) {
    auto* st = static_cast<JpegRead*>(cinfo->client_data);
    (*cinfo->err->format_message)(cinfo, st->message);
    std::longjmp(st->jump, 1);
}

bool JpegDecode(JpegRead* st, const std::string* data, Picture* pic) {
    // setjmp() gives 0 at first and 1 when JpegReadError() jumps back. The function holds no local
    // objects with destructors, because a jump past those would be undefined.
    if (setjmp(st->jump)) return false;
    jpeg_mem_src(&st->cinfo, reinterpret_cast<const unsigned char*>(data->data()),
                 static_cast<unsigned long>(data->size()));
    jpeg_read_header(&st->cinfo, TRUE);
    // The output colours must be set after the header is read and before decompression starts.
    st->cinfo.out_color_space = st->cinfo.num_components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_start_decompress(&st->cinfo);
    pic->width = st->cinfo.output_width;
    pic->height = st->cinfo.output_height;
    pic->channels = st->cinfo.output_components;
    // Unit 1 means dots per inch; with another unit both dpi values stay 0.
    if (st->cinfo.density_unit == 1) {
        pic->dpi_x = st->cinfo.X_density;
        pic->dpi_y = st->cinfo.Y_density;
    }
    pic->pixels.resize(size_t{pic->width} * pic->height * pic->channels);
    while (st->cinfo.output_scanline < st->cinfo.output_height) {
        // libjpeg advances output_scanline as it delivers rows, so the target row is worked out
        // anew each time.
        JSAMPROW row =
            pic->pixels.data() + size_t{st->cinfo.output_scanline} * pic->width * pic->channels;
        jpeg_read_scanlines(&st->cinfo, &row, 1);
    }
    jpeg_finish_decompress(&st->cinfo);
    return true;
}

bool ReadJpeg(const std::string& path, std::vector<Picture>* pages, std::string* error) {
    const std::string data = read_file(path);
    auto st = std::make_unique<JpegRead>();
    // The error manager must be in place before jpeg_create_decompress(), which already uses it.
    st->cinfo.err = jpeg_std_error(&st->jerr);
    st->jerr.error_exit = JpegReadError;
    st->cinfo.client_data = st.get();
    jpeg_create_decompress(&st->cinfo);
    Picture pic;
    const bool ok = JpegDecode(st.get(), &data, &pic);
    // This runs after success and failure alike, since a decode broken off by the jump has freed
    // nothing.
    jpeg_destroy_decompress(&st->cinfo);
    if (!ok) {
        *error = std::string("libjpeg: ") + st->message;
        return false;
    }
    pic.coding = pic.channels == 3 ? "rgb" : "gray";
    pages->push_back(std::move(pic));
    return true;
}

}  // namespace

bool ReadPictures(lmscan::Format format, const std::string& path, double dpi_x, double dpi_y,
                  std::vector<Picture>* pages, std::string* error) {
    // The list is emptied first, so pages of an earlier call do not mix with these. The two dpi
    // arguments matter only for PDF; the other formats bring their size in pixels.
    pages->clear();
    switch (format) {
        case lmscan::Format::Pnm: {
            Picture pic;
            if (!ReadPnm(path, &pic, error)) return false;
            pages->push_back(std::move(pic));
            return true;
        }
        case lmscan::Format::Tiff:
            return ReadTiff(path, pages, error);
        case lmscan::Format::Png:
            return ReadPng(path, pages, error);
        case lmscan::Format::Jpeg:
            return ReadJpeg(path, pages, error);
        case lmscan::Format::Pdf:
            return ReadPdf(path, dpi_x, dpi_y, pages, error);
    }
    return false;
}

}  // namespace lmtest
