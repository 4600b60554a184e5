// Reading written files back the way a viewer shows them: through libtiff,
// libpng and libjpeg in both builds, PDF through poppler natively; PNM by our
// own parser.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image_writer.h"

namespace lmtest {

struct Picture {
    uint32_t width = 0, height = 0;
    double dpi_x = 0, dpi_y = 0;
    int channels = 1;             // 1 grey or 3 colour
    std::vector<uint8_t> pixels;  // 8 bits a sample, 0 = black
    std::string coding;           // how the file stores it, e.g. "g4 min-is-white"
};

// Every page of the file. PDF pages are rendered at `dpi_x` x `dpi_y`; their
// width and height in pixels follow from the page size. False with a reason.
bool ReadPictures(lmscan::Format format, const std::string& path, double dpi_x, double dpi_y,
                  std::vector<Picture>* pages, std::string* error);

bool ReadPnm(const std::string& path, Picture* page, std::string* error);
bool ReadPdf(const std::string& path, double dpi_x, double dpi_y, std::vector<Picture>* pages,
             std::string* error);

}  // namespace lmtest
