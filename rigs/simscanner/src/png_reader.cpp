// PNG documents through libpng:
// any PNG becomes 8-bit RGB (alpha composed over white); the resolution
// comes from the pHYs chunk when its unit is the metre (rounded to dpi),
// else 300 dpi.
#include "document.h"

#include <png.h>

#include <cstring>
#include <new>

namespace simscsi {

namespace {

// PNG integers are stored most significant byte first. The casts widen each byte before its shift,
// so a top byte of 0x80 or more does not run into the sign bit of int.
uint32_t be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// An inch is 0.0254 m, so dpi is ppm x 254 / 10000, and adding 5000 rounds to nearest: 11811 gives
// 3004994 / 10000 = 300. The product needs 64 bits for large ppm values.
uint32_t dpi_from_ppm(uint32_t ppm) {
    const uint64_t dpi = (uint64_t{ppm} * 254 + 5000) / 10000;
    // A ppm of 0 to 19 rounds to 0 dpi and takes the default, as does a result above 100000.
    return dpi >= 1 && dpi <= 100000 ? static_cast<uint32_t>(dpi) : kDefaultDocumentDpi;
}

// The pHYs chunk, read from the chunk list before the image data.
void find_resolution(const std::vector<uint8_t>& bytes, uint32_t& x_dpi, uint32_t& y_dpi) {
    size_t pos = 8;
    // Besides its data a chunk holds 12 bytes: length, type and CRC. This test also keeps the
    // subtraction below from wrapping.
    while (pos + 12 <= bytes.size()) {
        const uint32_t length = be32(&bytes[pos]);
        if (length > bytes.size() - pos - 12) return;
        const uint8_t* type = &bytes[pos + 4];
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) return;
        if (std::memcmp(type, "pHYs", 4) == 0 && length == 9) {
            const uint8_t* data = &bytes[pos + 8];
            // With another unit the two values give only an aspect ratio, so the caller's defaults
            // stay.
            if (data[8] == 1) {
                x_dpi = dpi_from_ppm(be32(data));
                y_dpi = dpi_from_ppm(be32(data + 4));
            }
            return;
        }
        pos += 12 + length;
    }
}

}  // namespace

DocumentPtr read_png(const std::vector<uint8_t>& bytes, const std::string& name,
                     std::string& error) {
    png_image image;
    // libpng wants the structure zeroed and the version set before the first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        error = name + ": PNG: " + image.message;
        return nullptr;
    }
    const uint64_t w = image.width, h = image.height;
    // Checked before the pixel buffer is allocated; a refused image must be freed here because the
    // finishing call is never reached.
    if (w == 0 || h == 0 || w > kMaxDocumentSide || h > kMaxDocumentSide ||
        w * h > kMaxDocumentPixels) {
        png_image_free(&image);
        error = name + ": image size out of range";
        return nullptr;
    }
    uint32_t x_dpi = kDefaultDocumentDpi, y_dpi = kDefaultDocumentDpi;
    find_resolution(bytes, x_dpi, y_dpi);
    image.format = PNG_FORMAT_RGB;
    try {
        std::vector<uint8_t> rgb(static_cast<size_t>(w * h * 3));
        const png_color white{255, 255, 255};
        // A row stride of 0 means tightly packed rows, w x 3 bytes each, which the copy below
        // relies on.
        if (!png_image_finish_read(&image, &white, rgb.data(), 0, nullptr)) {
            error = name + ": PNG: " + image.message;
            png_image_free(&image);
            return nullptr;
        }
        auto doc = std::make_shared<Document>(static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                                              x_dpi, y_dpi, name);
        for (uint32_t y = 0; y < h; ++y) {
            std::memcpy(doc->row_data(y), rgb.data() + y * w * 3, static_cast<size_t>(w * 3));
        }
        return doc;
    } catch (const std::bad_alloc&) {
        // Either allocation may have thrown, before or after the read finished; freeing an already
        // released image does nothing.
        png_image_free(&image);
        error = name + ": not enough memory";
        return nullptr;
    }
}

}  // namespace simscsi
