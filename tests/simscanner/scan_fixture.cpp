/*
 * Drives the simulated scanner through a page and works out separately which pixels that page
 * should show. One WindowSpec feeds both sides: window_data turns it into SET WINDOW bytes, and
 * ref_pixel uses its origin and resolution to look up the document. An Image likewise serves
 * twice, written to a file by write_pnm and read directly as the reference. The window must be set
 * before SCAN, and SCAN must come before the image reads; scan_page keeps that order.
 */
#include "scan_fixture.h"

#include <array>
#include <cstdio>

#include "test_env.h"

namespace simtest {

// Bit 7 of the composition is ignored, so 0x85 counts as 5 and has three channels.
int channels_of(uint8_t composition) {
    composition &= 0x7F;
    if (composition == 5) return 3;
    if (composition >= 6) return 4;
    return 1;
}

// The division rounds down: 10 pixels of 1 bit give 1 byte. A test that needs padded lines sets
// bytes_per_line, which takes precedence.
size_t line_bytes(const WindowSpec& w) {
    if (w.bytes_per_line) return w.bytes_per_line;
    return size_t{w.pixels} * w.bits * static_cast<size_t>(channels_of(w.composition)) / 8;
}

Bytes window_data(const WindowSpec& w) {
    Bytes d(8 + w.descriptor, 0);
    d[6] = static_cast<uint8_t>(w.descriptor >> 8);
    d[7] = static_cast<uint8_t>(w.descriptor);
    // The descriptor is always built at its full 63 bytes and cut or zero-filled to w.descriptor
    // at the end, so short descriptors need no special case here.
    Bytes full(63, 0);
    auto put16 = [&](size_t at, uint32_t v) {
        full[at] = static_cast<uint8_t>(v >> 8);
        full[at + 1] = static_cast<uint8_t>(v);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        put16(at, v >> 16);
        put16(at + 2, v & 0xFFFF);
    };
    // Rounds up so that the window covers every pixel: 10 pixels at 700 dpi need 17.14 units and
    // get 18. A spec with a resolution of 0 must give width and length itself, or this divides by
    // zero.
    const uint32_t width = w.width ? w.width : (w.pixels * 1200 + w.x_res - 1) / w.x_res;
    const uint32_t length =
        w.length ? w.length : (uint32_t{w.lines} * 1200 + w.y_res - 1) / w.y_res;
    put16(2, w.x_res);
    put16(4, w.y_res);
    put32(6, w.left);
    put32(10, w.top);
    put32(14, width);
    put32(18, length);
    full[22] = w.brightness;
    full[23] = w.threshold;
    full[24] = w.contrast;
    full[25] = w.composition;
    full[26] = w.bits;
    put16(27, w.halftone);
    full[29] = 3;
    full[40] = 0xFF;
    full[41] = 0x09;
    // Method sits in bits 7-6, channel in bits 5-3 and speed in bits 2-0; the defaults 1, 4 and 0
    // give 0x60.
    full[42] = static_cast<uint8_t>(w.method << 6 | (w.channel & 7) << 3 | (w.speed & 7));
    full[43] = w.highlight;
    full[44] = w.shadow;
    put16(45, static_cast<uint32_t>(line_bytes(w)));
    put16(47, w.lines);
    full[49] = w.byte49;
    full[57] = w.byte57;
    for (size_t i = 0; i < w.descriptor && i < full.size(); ++i) d[8 + i] = full[i];
    return d;
}

Result set_window(simscsi::SimDevice& dev, const WindowSpec& w) {
    Bytes data = window_data(w);
    // Taken before data is moved away. The length goes into CDB byte 8 alone, so header and
    // descriptor together must stay within 255 bytes; the default is 71.
    const auto n = static_cast<uint8_t>(data.size());
    return run(dev, {0x24, 0, 0, 0, 0, 0, 0, 0, n, 0}, DataDir::Out, std::move(data));
}

Result scan(simscsi::SimDevice& dev) {
    return run(dev, {0x1B, 0, 0, 0, 1, 0}, DataDir::None, {0x01});
}

Result read_image(simscsi::SimDevice& dev, uint32_t n) {
    // The 0xEE fill makes bytes the device did not write recognizable.
    return run(dev, read10_cdb(0x00, n), DataDir::In, Bytes(n, 0xEE));
}

Bytes read_page(simscsi::SimDevice& dev, size_t total, size_t block) {
    Bytes page;
    page.reserve(total);
    while (page.size() < total) {
        // The last READ takes what is left: 1000 bytes in blocks of 300 are read as 300, 300, 300
        // and 100. The block size must not be 0, or the page never grows.
        const auto n = static_cast<uint32_t>(std::min(block, total - page.size()));
        Result r = read_image(dev, n);
        EXPECT_EQ(r.out.status, 0) << r.sense() << " at byte " << page.size();
        EXPECT_EQ(r.out.transferred, n);
        // Ends the loop, which a lasting failure would otherwise keep running; the caller gets the
        // bytes read so far.
        if (r.out.status != 0 || r.out.transferred != n) break;
        page.insert(page.end(), r.data.begin(), r.data.end());
    }
    return page;
}

Bytes scan_page(simscsi::SimDevice& dev, const WindowSpec& w, size_t block) {
    Result sw = set_window(dev, w);
    EXPECT_EQ(sw.out.status, 0) << "SET WINDOW: " << sw.sense();
    Result sc = scan(dev);
    EXPECT_EQ(sc.out.status, 0) << "SCAN: " << sc.sense();
    if (sw.out.status != 0 || sc.out.status != 0) return {};
    return read_page(dev, line_bytes(w) * w.lines, block);
}

Image make_image(uint32_t width, uint32_t height, bool grey) {
    Image img;
    img.width = width;
    img.height = height;
    img.rgb.resize(size_t{width} * height * 3);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &img.rgb[(size_t{y} * width + x) * 3];
            // Every pixel differs from its neighbours in every channel.
            p[0] = static_cast<uint8_t>(x * 11 + y * 3 + 7);
            p[1] = static_cast<uint8_t>(x * 5 + y * 17 + 101);
            p[2] = static_cast<uint8_t>((x * 29) ^ (y * 13));
            if (grey) p[1] = p[2] = p[0];
        }
    }
    return img;
}

void write_pnm(const std::string& path, const Image& img, char kind) {
    std::string out = "P";
    out += kind;
    out += "\n# synthetic\n" + std::to_string(img.width) + " " + std::to_string(img.height) + "\n";
    if (kind != '4') out += "255\n";
    for (uint32_t y = 0; y < img.height; ++y) {
        if (kind == '4') {
            std::string row((img.width + 7) / 8, '\0');
            for (uint32_t x = 0; x < img.width; ++x) {
                // Bit 1 is black and the leftmost pixel is the highest bit: x = 10 sets 0x20 in
                // byte 1. Each row is padded to whole bytes.
                if (img.at(x, y)[0] < 128)
                    row[x / 8] = static_cast<char>(row[x / 8] | 0x80 >> x % 8);
            }
            out += row;
            continue;
        }
        for (uint32_t x = 0; x < img.width; ++x) {
            const uint8_t* p = img.at(x, y);
            out += static_cast<char>(p[0]);
            if (kind == '6') {
                out += static_cast<char>(p[1]);
                out += static_cast<char>(p[2]);
            }
        }
    }
    lmtest::write_file(path, out);
}

std::string temp_file(const std::string& name) {
    // The directory is made once per process, so the same name gives the same path again and a
    // later write replaces the file.
    static const std::string dir = lmtest::make_temp_dir("simscanner-img");
    return lmtest::join(dir, name);
}

int64_t ref_index(int64_t origin, int64_t i, int64_t res, int64_t doc_res) {
    // Position in 1/(1200 x res) inch, then whole document pixels below it.
    const int64_t pos = origin * res + 1200 * i;
    const int64_t unit = 1200 * res;
    int64_t k = pos * doc_res / unit;
    // Integer division truncates towards zero. With origin 0, i = -1, res 300 and doc_res 150 the
    // position is -0.5, which truncates to 0 and is corrected to -1, outside the document.
    if (k * unit > pos * doc_res) --k;  // negative positions round down
    return k;
}

std::array<uint8_t, 3> ref_pixel(const Image& doc, uint32_t dpi, const WindowSpec& w, int64_t i,
                                 int64_t line) {
    const int64_t x = ref_index(w.left, i, w.x_res, dpi);
    const int64_t y = ref_index(w.top, line, w.y_res, dpi);
    if (x < 0 || y < 0 || x >= doc.width || y >= doc.height) return {255, 255, 255};
    const uint8_t* p = doc.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    return {p[0], p[1], p[2]};
}

uint8_t ref_luminance(const uint8_t* p) {
    // The weights add up to 1000 and the 500 rounds to nearest: white stays 255, and pure red
    // gives 76745 / 1000 = 76.
    return static_cast<uint8_t>((299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000);
}

}  // namespace simtest
