// Documents: PNM in its three binary forms on every build, PNG and TIFF
// through libpng and libtiff where the build has them (files written here
// with the libraries, at a resolution of their own), clear refusals of
// malformed files, and the built-in test chart.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "scan_fixture.h"
#include "simscanner/test_chart.h"
#include "test_env.h"

#include <png.h>
#include <tiffio.h>

// Checks that document files come back from a scan with the pixels they were written with. Images
// go to temporary files as PNM, PNG or TIFF, a text command puts them on a simulated device, and
// the scanned bytes are compared with the source image. Refusal tests look for a reason in the
// device's reply and then check that the flatbed still holds the chart. The damage and fuzz tests
// cut or alter valid files made by the same writers. The fuzz entry point takes raw bytes and
// their count, without a device.
extern "C" int lm_fuzz_documents(const uint8_t* data, size_t size);

namespace simtest {
namespace {

// Colour scan of a whole document at a resolution, 24-bit.
Bytes scan_document(const std::string& path, uint32_t width, uint32_t height, uint16_t dpi) {
    auto dev = make_device("scanner:m2400f");
    ctl(*dev, "document flatbed " + path);
    WindowSpec w;
    // With both resolutions equal to the document's own, the page has one scanned pixel per
    // document pixel and can be compared with the image directly.
    w.x_res = w.y_res = dpi;
    w.pixels = width;
    // The window holds its line count in 16 bits, so a height above 65535 would be cut here.
    w.lines = static_cast<uint16_t>(height);
    return scan_page(*dev, w);
}

Bytes expected_rgb(const Image& img, char kind) {
    Bytes out = img.rgb;
    // Grey and bilevel forms carry one value per pixel, taken from the first channel and repeated
    // in all three. A first channel of 100 gives 100, 100, 100 for kind 5 and 0, 0, 0 for kind 4,
    // where 128 and above turn white.
    for (size_t i = 0; i < out.size(); i += 3) {
        if (kind == '6') continue;
        uint8_t v = out[i];
        if (kind == '4') v = v < 128 ? 0 : 255;
        out[i] = out[i + 1] = out[i + 2] = v;
    }
    return out;
}

TEST(Documents, PnmFormsAreReadAt300Dpi) {
    // 37 pixels are not a whole number of bytes in the bilevel form: a row takes 5 bytes and
    // leaves 3 bits over, so a reader that ran the rows together would shift the second one.
    const Image img = make_image(37, 9, false);
    for (char kind : {'6', '5', '4'}) {
        SCOPED_TRACE(kind);
        const std::string path = temp_file(std::string("form.p") + kind);
        write_pnm(path, img, kind);
        EXPECT_EQ(scan_document(path, 37, 9, 300), expected_rgb(img, kind));
    }
    // A maximum value below 255 is scaled; comments may stand anywhere in the header.
    const std::string scaled = temp_file("scaled.pgm");
    // The two samples are appended as single characters because a zero byte inside the literal
    // would end the string early. With a maximum of 15, the sample 15 must come back as 255 and 0
    // stay 0.
    lmtest::write_file(scaled, std::string("P5 # c\n2 # w\n1\n# max\n15\n") + '\x00' + '\x0F');
    const Bytes page = scan_document(scaled, 2, 1, 300);
    EXPECT_EQ(page, (Bytes{0, 0, 0, 255, 255, 255}));
}

TEST(Documents, MalformedFilesAreRefusedWithAReason) {
    // Most entries break one rule of the header. The short file promises 4 x 4 colour pixels, 48
    // bytes, and holds 3; the PNG has a good 8-byte signature followed by text where the first
    // chunk's length and type belong.
    const struct {
        const char* name;
        std::string content;
        const char* reason;
    } kBad[] = {
        {"ascii.ppm", "P3\n1 1\n255\n0 0 0\n", "binary PNM"},
        {"deep.pgm", "P5\n1 1\n65535\n\x01\x02", "8-bit"},
        {"short.ppm", "P6\n4 4\n255\n\x01\x02\x03", "ends early"},
        {"zero.pgm", "P5\n0 5\n255\n", "out of range"},
        {"huge.pbm", "P4\n65535 65535\n", "out of range"},
        {"header.pgm", "P5\n12", "malformed"},
        {"text.txt", "hello", "not a PNM, PNG or TIFF"},
        {"empty.pnm", "", "not a PNM, PNG or TIFF"},
        {"broken.png", "\x89PNG\r\n\x1a\nIHDRjunk", "PNG"},
    };
    // One device takes all the bad files in turn, so a refusal that left something behind would
    // show in a later reply or in the state checked after the loop.
    auto dev = make_device("scanner:m3600f");
    for (const auto& c : kBad) {
        SCOPED_TRACE(c.name);
        const std::string path = temp_file(c.name);
        lmtest::write_file(path, c.content);
        std::string reply;
        EXPECT_FALSE(try_ctl(*dev, "document flatbed " + path, reply));
        EXPECT_NE(reply.find(c.reason), std::string::npos) << reply;
    }
    std::string reply;
    EXPECT_FALSE(try_ctl(*dev, "document flatbed " + temp_file("missing.pnm"), reply));
    EXPECT_NE(reply.find("cannot open"), std::string::npos);
    EXPECT_EQ(state_value(*dev, "flatbed"), "chart") << "a refused document changes nothing";
    // In order: no target and no document, no document, an unknown target, and one word too many.
    for (const char* bad :
         {"document", "document flatbed", "document glass chart", "document tpu chart extra"}) {
        EXPECT_FALSE(try_ctl(*dev, bad, reply)) << bad;
    }
    auto feeder_only = make_device("scanner:m2200d");
    EXPECT_FALSE(try_ctl(*feeder_only, "document flatbed chart", reply));
    EXPECT_NE(reply.find("no flatbed"), std::string::npos);
    auto no_tpu = make_device("scanner:m2400f");
    EXPECT_FALSE(try_ctl(*no_tpu, "document tpu chart", reply));
}

TEST(Documents, NothingOnTheGlassIsWhiteAndTheTransparencyUnitHasItsOwn) {
    const Image img = make_image(8, 2, false);
    const std::string path = temp_file("film.ppm");
    write_pnm(path, img, '6');
    auto dev = make_device("scanner:m3600f");
    ctl(*dev, "document flatbed none");
    ctl(*dev, "document tpu " + path);
    WindowSpec w;
    w.composition = 2;
    w.channel = 1;
    w.pixels = 8;
    w.lines = 2;
    // An empty flatbed still gives a full page: 8 x 2 grey pixels, all 255, although the
    // transparency unit already holds a document.
    EXPECT_EQ(scan_page(*dev, w), Bytes(16, 255));
    // This bit moves the scan to the transparency unit; the rest of the window stays as it was, so
    // the change in the pixels comes from the source alone.
    w.byte49 = 0x80;
    const Bytes film = scan_page(*dev, w);
    ASSERT_EQ(film.size(), 16u);
    EXPECT_EQ(film[9], img.at(1, 1)[0]);
    EXPECT_EQ(state_value(*dev, "tpu"), path);
}

// An 8-bit PNG, RGB or grey, with a pHYs chunk when dpi is not 0.
bool write_png(const std::string& path, const Image& img, bool grey, uint32_t dpi) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point, so it must be set before the first
    // call that writes. The branch then frees both structures, closes the file and reports
    // failure.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, img.width, img.height, 8,
                 grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (dpi) {
        // A pHYs chunk counts pixels per metre in whole numbers, so the value is rounded: 150 dpi
        // is 5905.51 and becomes 5906. The reader has to arrive at 150 dpi again from that.
        const auto ppm = static_cast<png_uint_32>(dpi * 10000.0 / 254 + 0.5);
        png_set_pHYs(png, info, ppm, ppm, PNG_RESOLUTION_METER);
    }
    png_write_info(png, info);
    // Sized for colour; a grey row fills the first third and libpng reads no further, as the
    // header declares one channel.
    Bytes row(img.width * 3);
    for (uint32_t y = 0; y < img.height; ++y) {
        for (uint32_t x = 0; x < img.width; ++x) {
            if (grey) {
                row[x] = img.at(x, y)[0];
            } else {
                std::memcpy(&row[x * 3], img.at(x, y), 3);
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return true;
}

TEST(Documents, PngAtItsOwnResolution) {
    const Image img = make_image(30, 12, false);
    const std::string path = temp_file("page150.png");
    ASSERT_TRUE(write_png(path, img, false, 150));
    EXPECT_EQ(scan_document(path, 30, 12, 150), img.rgb);
    // At 300 dpi every pixel of the 150 dpi document appears twice each way.
    const Bytes twice = scan_document(path, 60, 24, 300);
    // Stops the test on a short page, since the loop below indexes into it without a check.
    ASSERT_EQ(twice.size(), 60u * 24 * 3);
    for (uint32_t y = 0; y < 24; ++y) {
        for (uint32_t x = 0; x < 60; ++x) {
            EXPECT_EQ(std::memcmp(&twice[(y * 60 + x) * 3], img.at(x / 2, y / 2), 3), 0);
        }
    }
    const std::string grey = temp_file("grey.png");
    ASSERT_TRUE(write_png(grey, img, true, 0));  // no pHYs: 300 dpi
    EXPECT_EQ(scan_document(grey, 30, 12, 300), expected_rgb(img, '5'));
}

bool write_tiff(const std::string& path, const Image& img, float resolution, uint16_t unit) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, img.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, img.height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Strips of four rows make the reader cross strip borders: 11 rows fall into strips of 4, 4
    // and 3.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 4);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, resolution);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, resolution);
    // The unit decides what the two resolution values mean: 100 per centimetre is 254 per inch.
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, unit);
    Bytes row(img.width * 3);
    bool ok = true;
    for (uint32_t y = 0; y < img.height && ok; ++y) {
        std::memcpy(row.data(), img.at(0, y), row.size());
        ok = TIFFWriteScanline(tif, row.data(), y, 0) == 1;
    }
    TIFFClose(tif);
    return ok;
}

TEST(Documents, TiffAtItsOwnResolutionInInchesOrCentimetres) {
    const Image img = make_image(25, 11, false);
    const std::string inch = temp_file("page200.tif");
    ASSERT_TRUE(write_tiff(inch, img, 200, RESUNIT_INCH));
    EXPECT_EQ(scan_document(inch, 25, 11, 200), img.rgb);
    const std::string cm = temp_file("page254.tif");
    ASSERT_TRUE(write_tiff(cm, img, 100, RESUNIT_CENTIMETER));  // 254 dpi
    EXPECT_EQ(scan_document(cm, 25, 11, 254), img.rgb);
    const std::string broken = temp_file("broken.tif");
    // The length is given because the text has zero bytes in it. The header points to a directory
    // at byte 8, where the letters "ju" read as a count of 30058 entries in a file that ends two
    // bytes later.
    lmtest::write_file(broken, std::string("II*\0\x08\0\0\0junk", 12));
    auto dev = make_device("scanner:m3600f");
    std::string reply;
    EXPECT_FALSE(try_ctl(*dev, "document flatbed " + broken, reply));
    EXPECT_NE(reply.find("TIFF"), std::string::npos) << reply;
}

// A TIFF with its directory before the pixel data (libtiff writes it
// after), uncompressed RGB in strips of four rows, so that cutting the file
// cuts pixel rows and leaves the directory whole.
std::string tiff_directory_first(const Image& img) {
    // The strip count is rounded up. The function needs an image of more than four rows: with a
    // single strip, TIFF keeps the offset and the byte count in the entry itself and not in a
    // table elsewhere.
    const uint32_t rows = 4, strips = (img.height + rows - 1) / rows, row_bytes = img.width * 3;
    // Positions are fixed before anything is written: 8 header bytes, a 2-byte entry count, ten
    // entries of 12 and a 4-byte link put the bit depths at 134. For 40 x 64 pixels the 16 strips
    // give tables at 140 and 204 and pixels at 268. A new entry must change the 10 here too.
    const uint32_t bits_at = 8 + 2 + 10 * 12 + 4, offsets_at = bits_at + 6;
    const uint32_t counts_at = offsets_at + 4 * strips, data_at = counts_at + 4 * strips;
    std::string out("II*\0\x08\0\0\0", 8);
    auto put16 = [&out](uint32_t v) { out += {char(v & 0xFF), char(v >> 8 & 0xFF)}; };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    // Each entry is tag, type, count and value, with type 3 for 16-bit and 4 for 32-bit numbers.
    // Tags must rise. Where the values take more than four bytes, as the three bit depths do, the
    // last number is their position in the file.
    const uint32_t entries[10][4] = {
        {256, 4, 1, img.width}, {257, 4, 1, img.height}, {258, 3, 3, bits_at},
        {259, 3, 1, 1},         {262, 3, 1, 2},          {273, 4, strips, offsets_at},
        {277, 3, 1, 3},         {278, 4, 1, rows},       {279, 4, strips, counts_at},
        {284, 3, 1, 1}};
    put16(10);
    for (const auto& e : entries) {
        put16(e[0]);
        put16(e[1]);
        put32(e[2]);
        put32(e[3]);  // a SHORT value fits the low half, little-endian
    }
    // Zero ends the chain of directories. The bit depths, strip offsets and strip sizes must
    // follow in just this order to land on the positions computed above.
    put32(0);
    for (int i = 0; i < 3; ++i) put16(8);
    for (uint32_t i = 0; i < strips; ++i) put32(data_at + i * rows * row_bytes);
    for (uint32_t i = 0; i < strips; ++i) {
        // The last strip may be shorter: 7 rows give strips of 4 and 3 rows.
        put32(std::min(rows, img.height - i * rows) * row_bytes);
    }
    out.append(reinterpret_cast<const char*>(img.rgb.data()), img.rgb.size());
    return out;
}

// A file cut short, or with its image data changed, is refused with the
// reason its reader gives rather than scanned with rows it does not hold.
TEST(Documents, DamagedFilesAreRefusedWithTheirReadersReason) {
    const Image img = make_image(40, 64, false);
    struct Case {
        std::string name, content, reason;
    };
    std::vector<Case> cases;
    write_pnm(temp_file("whole.ppm"), img, '6');
    const std::string pnm = lmtest::read_file(temp_file("whole.ppm"));
    cases.push_back({"cut.ppm", pnm.substr(0, pnm.size() / 2), "PNM data ends early"});
    const std::string tiff = tiff_directory_first(img);
    lmtest::write_file(temp_file("whole.tif"), tiff);
    // Shows that the file built by hand is readable whole, so that the refusal of its shortened
    // copy can be put down to the cut.
    EXPECT_EQ(scan_document(temp_file("whole.tif"), 40, 64, 300), img.rgb) << "the uncut file";
    const size_t data = tiff.size() - img.rgb.size();
    // The cut falls at 268 + 3840 bytes, after 32 of the 64 rows: the directory still promises 16
    // strips and the file holds 8.
    cases.push_back({"cut.tif", tiff.substr(0, data + img.rgb.size() / 2), "Read error"});
    ASSERT_TRUE(write_png(temp_file("whole.png"), img, false, 0));
    const std::string png = lmtest::read_file(temp_file("whole.png"));
    cases.push_back({"cut.png", png.substr(0, png.size() / 2), "PNG: "});
    std::string changed = png;
    // The file ends with a 12-byte IEND chunk, and the 4 bytes before it are the checksum of the
    // image data. Byte 20 from the end therefore lies in the data that this checksum covers.
    changed[changed.size() - 20] = static_cast<char>(changed[changed.size() - 20] ^ 0x5A);
    cases.push_back({"changed.png", changed, "PNG: "});
    auto dev = make_device("scanner:m3600f");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = temp_file(c.name);
        lmtest::write_file(path, c.content);
        std::string reply;
        EXPECT_FALSE(try_ctl(*dev, "document flatbed " + path, reply));
        EXPECT_NE(reply.find(path), std::string::npos) << reply;
        EXPECT_NE(reply.find(c.reason), std::string::npos) << reply;
    }
    EXPECT_EQ(state_value(*dev, "flatbed"), "chart");
}

// The readers' fuzz target over valid files of each form, cut short at
// several points and with bytes changed, and over hostile headers.
TEST(Documents, FuzzTargetSmoke) {
    const Image img = make_image(13, 7, false);
    std::vector<std::string> valid;
    for (const char kind : {'6', '5', '4'}) {
        const std::string path = temp_file(std::string("smoke.p") + kind);
        write_pnm(path, img, kind);
        valid.push_back(lmtest::read_file(path));
    }
    ASSERT_TRUE(write_png(temp_file("smoke.png"), img, false, 150));
    valid.push_back(lmtest::read_file(temp_file("smoke.png")));
    ASSERT_TRUE(write_tiff(temp_file("smoke.tif"), img, 100, RESUNIT_CENTIMETER));
    valid.push_back(lmtest::read_file(temp_file("smoke.tif")));
    std::vector<std::string> inputs = {
        "",
        "P",
        "P4",
        "P6 1 1 255 ",
        "P5\n1 1\n0\n\x01",
        "P5\n4294967295 4294967295\n255\n",
        "P5\n99999999999999999999 1\n255\n",
        "P4\n65535 1\n" + std::string(65536 / 8, '\x55'),
        "P5 #\r\n#\n 3\t2 # x\n255\r" + std::string(6, '\x80'),
        std::string("\x89PNG\r\n\x1a\n\0\0\0\x09pHYs\xff\xff\xff\xff", 20),
        std::string("MM\0*\xff\xff\xff\xff", 8),
        std::string("II*\0\x08\0\0\0\x01\0\0\x01\x04\0\x01\0\0\0\xff\xff\xff\xff", 22),
    };
    for (const std::string& file : valid) {
        ASSERT_FALSE(file.empty());
        inputs.push_back(file);
        // For a PNG the first 8 bytes are just the signature, for a TIFF just the header. The last
        // cut takes away a single byte.
        for (size_t cut : {size_t{8}, size_t{20}, file.size() / 2, file.size() - 1}) {
            inputs.push_back(file.substr(0, cut));
        }
        // The step is larger than a sixteenth of the file, so at most 16 positions are changed: a
        // file of 100 bytes has a step of 7 and 15 positions.
        for (size_t at = 0; at < file.size(); at += 1 + file.size() / 16) {
            std::string changed = file;
            changed[at] = static_cast<char>(changed[at] ^ 0xA5);
            inputs.push_back(changed);
        }
    }
    for (const std::string& input : inputs) {
        // The return value is a formality of fuzz targets; the test is that the call comes back at
        // all for such input.
        EXPECT_EQ(lm_fuzz_documents(reinterpret_cast<const uint8_t*>(input.data()), input.size()),
                  0);
    }
}

TEST(TestChart, APureFunctionOfThePositionDeliveredAsItIs) {
    using simscsi::test_chart_pixel;
    EXPECT_EQ(test_chart_pixel(0, 0).r, 0) << "frame";
    EXPECT_EQ(test_chart_pixel(2549, 3299).b, 0);
    EXPECT_EQ(test_chart_pixel(2550, 10).g, 255) << "outside the page";
    EXPECT_EQ(test_chart_pixel(1275, 100).r, 128) << "grey ramp";
    const auto red = test_chart_pixel(100, 600);
    EXPECT_EQ(red.r, 255);
    EXPECT_EQ(red.g, 0);
    // A whole letter page in colour at 300 dpi, in the 64 KiB blocks of the host.
    auto dev = make_device("scanner:m2400f");
    WindowSpec w;
    w.pixels = simscsi::kChartWidth;
    w.lines = simscsi::kChartHeight;
    // The block is the largest number of whole lines below 64 KiB: 65535 / 7650 is 8, so 61200
    // bytes. The order of the operations matters, as the division must round down first.
    const Bytes page = scan_page(*dev, w, 65535 / (3 * 2550) * 3 * 2550);
    ASSERT_EQ(page.size(), size_t{2550} * 3300 * 3);
    int wrong = 0;
    // Every seventh line keeps the test quick, and because 7 and 8 have no common factor the lines
    // looked at fall on all eight places within a block.
    for (uint32_t y = 0; y < 3300; y += 7) {
        for (uint32_t x = 0; x < 2550; ++x) {
            const auto p = test_chart_pixel(x, y);
            const uint8_t* got = &page[(size_t{y} * 2550 + x) * 3];
            if (got[0] != p.r || got[1] != p.g || got[2] != p.b) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace simtest
