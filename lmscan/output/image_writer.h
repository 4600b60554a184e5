// Image files written by lmscan: one interface over the formats, each written
// through a well-kept library (libtiff, libpng, libjpeg-turbo, a PDF library)
// by the same writer in both builds; PNM is our own.
//
// Pixel data arrives as the driver delivers it: rows of `bytes_per_line`
// bytes, 1-bit rows with the first pixel in bit 7 and 1 meaning black,
// 4-bit rows with the first pixel in the high nibble, 8-bit grey with 0
// meaning black, 24-bit colour as R, G, B. Writers turn that into what every
// viewer shows the same way (line art black on white).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace lmscan {

enum class Format { Pnm, Tiff, Png, Jpeg, Pdf };

struct PageInfo {
    uint32_t width = 0;            // pixels per line
    uint32_t height = 0;           // lines
    uint32_t bytes_per_line = 0;   // as delivered
    uint16_t bits_per_sample = 8;  // 1, 4 or 8
    uint16_t samples = 1;          // 1 or 3
    uint32_t dpi_x = 0, dpi_y = 0;
};

// What the writers take beside the page: the JPEG quality (0..100, as
// libjpeg counts it; higher is larger and closer to the scan).
constexpr int kDefaultJpegQuality = 90;
struct WriterOptions {
    int jpeg_quality = kDefaultJpegQuality;
};

class ImageWriter {
public:
    virtual ~ImageWriter() = default;
    // A writer that takes several pages into one file (TIFF, PDF) says so.
    virtual bool multipage() const = 0;
    virtual bool BeginPage(const PageInfo& page, std::string* error) = 0;
    // `count` whole rows; may be called any number of times per page.
    virtual bool WriteRows(const uint8_t* rows, uint32_t count, std::string* error) = 0;
    virtual bool EndPage(std::string* error) = 0;
    // Flush and close; false (with the reason) when anything could not be
    // written: the file must then not be taken for complete.
    virtual bool Close(std::string* error) = 0;
};

// "pnm", "tiff"/"tif", "png", "jpeg"/"jpg", "pdf" (case-insensitive).
bool ParseFormat(const std::string& name, Format* format);
// From a file name's extension; false when it names none.
bool GuessFormat(const std::string& path, Format* format);
const char* FormatName(Format format);
// A writer to `path`, or to standard output when path is "-" (PNM only).
// `path` is created new (an existing file or link of that name is refused)
// unless it is a device or FIFO, which is written where it is.
// Null with the reason in *error. On POSIX systems it ignores SIGXFSZ, so
// that a file size limit fails a write (reported) instead of the program.
std::unique_ptr<ImageWriter> OpenWriter(Format format, const std::string& path, std::string* error,
                                        const WriterOptions& options = {});

}  // namespace lmscan
