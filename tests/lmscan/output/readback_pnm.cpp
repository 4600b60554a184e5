/*
 * Parses a binary PNM file into one picture of 8-bit samples with 0 as black. A single position
 * moves through the header, and the remaining bytes must then match the size it announces exactly
 * before they are unpacked or copied. The resolution is left alone, as the format has none.
 */
#include <cctype>
#include <cstdio>

#include "readback.h"
#include "test_env.h"

namespace lmtest {

bool ReadPnm(const std::string& path, Picture* page, std::string* error) {
    const std::string data = read_file(path);
    size_t pos = 0;
    // Skips blanks, reads digits and stops on the byte after them. Without a digit it fails, so a
    // header with a comment line is refused.
    auto number = [&](uint32_t* v) {
        while (pos < data.size() && std::isspace(static_cast<unsigned char>(data[pos]))) ++pos;
        if (pos >= data.size() || !std::isdigit(static_cast<unsigned char>(data[pos]))) {
            return false;
        }
        *v = 0;
        while (pos < data.size() && std::isdigit(static_cast<unsigned char>(data[pos]))) {
            *v = *v * 10 + static_cast<uint32_t>(data[pos++] - '0');
        }
        return true;
    };
    if (data.size() < 2 || data[0] != 'P' || data[1] < '4' || data[1] > '6') {
        *error = "not a binary PNM file";
        return false;
    }
    const char kind = data[1];
    pos = 2;
    uint32_t maxval = 1;
    // Evaluated in the order of the header. P4 has no maximum value, so maxval keeps its 1.
    if (!number(&page->width) || !number(&page->height) || (kind != '4' && !number(&maxval))) {
        *error = "bad PNM header";
        return false;
    }
    // Only one is skipped, because a first sample of 10 or 32 would itself look like a blank.
    ++pos;  // the single blank after the header
    page->channels = kind == '6' ? 3 : 1;
    page->coding = std::string("P") + kind;
    // P4 rows are padded to whole bytes: 10 pixels take 2.
    const size_t row = kind == '4' ? (page->width + 7) / 8 : size_t{page->width} * page->channels;
    if (maxval != (kind == '4' ? 1u : 255u) || data.size() - pos != row * page->height) {
        *error = "PNM data of " + std::to_string(data.size() - pos) + " bytes, expected " +
                 std::to_string(row * page->height);
        return false;
    }
    page->pixels.resize(size_t{page->width} * page->height * page->channels);
    const auto* src = reinterpret_cast<const uint8_t*>(data.data()) + pos;
    if (kind == '4') {
        for (uint32_t y = 0; y < page->height; ++y) {
            for (uint32_t x = 0; x < page->width; ++x) {
                // The high bit is the leftmost pixel and a set bit is black. Pixel 10 is bit 0x20
                // of byte 1.
                const bool black = src[y * row + x / 8] & (0x80 >> (x % 8));
                page->pixels[size_t{y} * page->width + x] = black ? 0 : 255;
            }
        }
    } else {
        page->pixels.assign(src, src + page->pixels.size());
    }
    return true;
}

}  // namespace lmtest
