// Helpers for the imaging tests: windows built field by field, SCAN and
// image reads, synthetic documents written as PNM, and a reference of the
// sampling rule written independently of the scanner's code.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim_fixture.h"

namespace simtest {

using Bytes = std::vector<uint8_t>;

struct WindowSpec {
    uint16_t x_res = 300, y_res = 300;
    uint32_t left = 0, top = 0;      // 1/1200 inch
    uint32_t width = 0, length = 0;  // 1/1200 inch; 0: just covering pixels / lines
    uint32_t pixels = 16;
    uint16_t lines = 8;
    uint16_t bytes_per_line = 0;  // 0: pixels x bits x channels / 8
    uint8_t composition = 5, bits = 8, channel = 4, speed = 0;
    uint8_t method = 1;  // byte 42 bits 7-6: 1 flatbed / transparency unit, 3 feeder
    uint8_t byte49 = 0;  // 0x80: transparency unit
    uint8_t brightness = 128, threshold = 128, contrast = 128;
    uint16_t halftone = 0;
    uint8_t highlight = 255, shadow = 0;
    uint8_t byte57 = 0;
    uint16_t descriptor = 63;
};

int channels_of(uint8_t composition);
// The SET WINDOW parameter data: 8-byte header and the descriptor.
Bytes window_data(const WindowSpec& w);
Result set_window(simscsi::SimDevice& dev, const WindowSpec& w);
Result scan(simscsi::SimDevice& dev);
// READ(10) data type 0 of n bytes.
Result read_image(simscsi::SimDevice& dev, uint32_t n);
// The whole page in READs of `block` bytes; fails the test on a bad READ.
Bytes read_page(simscsi::SimDevice& dev, size_t total, size_t block);
// SET WINDOW, SCAN and the whole page, asserting success.
Bytes scan_page(simscsi::SimDevice& dev, const WindowSpec& w, size_t block = 65536);
size_t line_bytes(const WindowSpec& w);

// A synthetic RGB document.
struct Image {
    uint32_t width = 0, height = 0;
    Bytes rgb;
    const uint8_t* at(uint32_t x, uint32_t y) const { return &rgb[(size_t{y} * width + x) * 3]; }
};
Image make_image(uint32_t width, uint32_t height, bool grey);
// Written as P6 (colour), P5 (grey: channel 1) or P4 (bits: channel 1 below 128 = black).
void write_pnm(const std::string& path, const Image& image, char kind);
std::string temp_file(const std::string& name);

// Reference sampling: the document index of window pixel i (or line).
int64_t ref_index(int64_t origin_1200, int64_t i, int64_t res, int64_t doc_res);
// The document pixel a window pixel shows (white outside).
std::array<uint8_t, 3> ref_pixel(const Image& doc, uint32_t doc_dpi, const WindowSpec& w, int64_t i,
                                 int64_t line);
uint8_t ref_luminance(const uint8_t* rgb);

}  // namespace simtest
