// Synthetic documents for round trips through the stack, and the two rules
// every expected page is computed with: the simulated scanner's sampling of a
// 300 dpi document and its luminance (rigs/simscanner/README.md).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testdoc {

using Bytes = std::vector<uint8_t>;

struct Rgb {
    uint8_t r, g, b;
};

// A synthetic document at 300 dpi (PNM carries no resolution): colour (P6)
// or grey (P5). Every channel and every row differs, so that a shifted line,
// a shifted pixel or a swapped channel changes the bytes.
struct Document {
    uint32_t width = 0, height = 0;
    bool colour = true;
    Bytes samples;  // 3 or 1 per pixel, rows top down

    // The pixel at (x, y), white outside the document.
    Rgb at(int64_t x, int64_t y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return {255, 255, 255};
        const size_t i = static_cast<size_t>(y) * width + static_cast<size_t>(x);
        if (!colour) return {samples[i], samples[i], samples[i]};
        return {samples[3 * i], samples[3 * i + 1], samples[3 * i + 2]};
    }
};

inline uint8_t Noise(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 0x9E3779B1u ^ (y + seed * 7919u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 13;
    return static_cast<uint8_t>(h >> 7);
}

inline Document MakeDocument(bool colour, uint32_t width, uint32_t height, uint32_t seed = 0) {
    Document d;
    d.width = width;
    d.height = height;
    d.colour = colour;
    d.samples.reserve(static_cast<size_t>(width) * height * (colour ? 3 : 1));
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t n = Noise(x, y, seed);
            if (colour) {
                d.samples.push_back(static_cast<uint8_t>(x * 5 + y * 3 + seed * 40));
                d.samples.push_back(static_cast<uint8_t>((x * 2) ^ (y * 7) ^ seed));
                d.samples.push_back(n);
            } else {
                // A ramp across, noise in the low bits, bands down the page.
                d.samples.push_back(
                    static_cast<uint8_t>((x * 255 / width) ^ (n & 0x1F) ^ ((y / 8) & 1) << 5));
            }
        }
    }
    return d;
}

inline std::string Pnm(const Document& d) {
    std::string text = std::string(d.colour ? "P6" : "P5") + "\n" + std::to_string(d.width) + " " +
                       std::to_string(d.height) + "\n255\n";
    text.append(d.samples.begin(), d.samples.end());
    return text;
}

inline uint8_t Luminance(Rgb p) {
    return static_cast<uint8_t>((299 * p.r + 587 * p.g + 114 * p.b + 500) / 1000);
}

// Document column (row) shown by pixel (line) i at `res` dpi of a window that
// starts at `origin` (1/1200 inch), on a 300 dpi document.
inline int64_t Sample(int64_t origin, int64_t i, int64_t res) {
    return (origin * 300 * res + 1200 * i * 300) / (1200 * res);
}

}  // namespace testdoc
