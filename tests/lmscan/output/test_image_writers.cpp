// The image writers, each file read back through an independent decoder
// (readback.h): sizes, resolution, page counts, pixels as a viewer shows them
// (line art black on white), and failures to write reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>
#else
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include "image_writer.h"
#include "readback.h"
#include "test_env.h"

namespace {

using lmscan::Format;
using lmscan::PageInfo;

enum class Layout { LineArt, Grey4, Grey8, Colour };

const char* LayoutName(Layout l) {
    switch (l) {
        case Layout::LineArt:
            return "lineart";
        case Layout::Grey4:
            return "grey4";
        case Layout::Grey8:
            return "grey8";
        case Layout::Colour:
            return "colour";
    }
    return "?";
}

// A page as the driver delivers it, with 3 bytes of junk padding after every
// line (so that a writer reading the stride wrong or showing the padding
// fails), and what a viewer must show for it.
struct TestPage {
    PageInfo info;
    std::vector<uint8_t> data;
    int channels = 1;
    std::vector<uint8_t> expected;  // 8 bits a sample, 0 = black
};

// Blocks of 4 x 4 pixels, so that JPEG keeps them closely; line art is a
// pattern that is neither symmetric nor uniform (bit order and polarity show).
TestPage MakePage(Layout layout, uint32_t width, uint32_t height, uint32_t dpi_x = 150,
                  uint32_t dpi_y = 100, uint32_t seed = 0) {
    TestPage p;
    p.info.width = width;
    p.info.height = height;
    p.info.bits_per_sample = layout == Layout::LineArt ? 1 : layout == Layout::Grey4 ? 4 : 8;
    p.info.samples = layout == Layout::Colour ? 3 : 1;
    p.info.dpi_x = dpi_x;
    p.info.dpi_y = dpi_y;
    const uint32_t packed = (width * p.info.bits_per_sample * p.info.samples + 7) / 8;
    p.info.bytes_per_line = packed + 3;
    p.channels = p.info.samples;
    p.data.assign(size_t{p.info.bytes_per_line} * height, 0xA5);
    p.expected.resize(size_t{width} * height * p.channels);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = &p.data[size_t{y} * p.info.bytes_per_line];
        // Padding bits inside the last byte are junk as well.
        std::fill(row, row + packed, layout == Layout::LineArt ? 0xFF : 0x00);
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t bx = x / 4, by = y / 4;
            const uint32_t v = (bx * 61 + by * 97 + seed * 31 + bx * by * 13) % 256;
            uint8_t* out = &p.expected[(size_t{y} * width + x) * p.channels];
            switch (layout) {
                case Layout::LineArt: {
                    const bool black = ((x + 2 * y + seed) % 5 == 0) || x == 0;
                    if (!black) row[x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
                    out[0] = black ? 0 : 255;
                    break;
                }
                case Layout::Grey4: {
                    const uint8_t n = static_cast<uint8_t>(v >> 4);
                    if (x % 2 == 0) {
                        row[x / 2] = static_cast<uint8_t>((row[x / 2] & 0x0F) | n << 4);
                    } else {
                        row[x / 2] = static_cast<uint8_t>((row[x / 2] & 0xF0) | n);
                    }
                    out[0] = static_cast<uint8_t>(n * 17);
                    break;
                }
                case Layout::Grey8:
                    row[x] = out[0] = static_cast<uint8_t>(v);
                    break;
                case Layout::Colour: {
                    // Smooth, like a photograph: chroma is what JPEG keeps least.
                    const uint32_t c = std::min(255u, bx * 16 + by * 24 + seed * 8);
                    row[3 * x] = out[0] = static_cast<uint8_t>(c);
                    row[3 * x + 1] = out[1] = static_cast<uint8_t>(255 - c);
                    row[3 * x + 2] = out[2] = static_cast<uint8_t>(c / 2 + 64);
                    break;
                }
            }
        }
        if (layout == Layout::Grey4 && width % 2) row[packed - 1] |= 0x0F;
    }
    return p;
}

std::string Ext(Format f) { return std::string(".") + lmscan::FormatName(f); }

// A colour page of noise (xorshift), which no coder shrinks much: its coded
// image is larger than any one buffer of the writers.
[[maybe_unused]] TestPage NoisePage(uint32_t width, uint32_t height) {
    TestPage p = MakePage(Layout::Colour, width, height, 300, 300);
    uint32_t noise = 1;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < 3 * width; ++x) {
            noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
            p.data[size_t{y} * p.info.bytes_per_line + x] = p.expected[size_t{y} * 3 * width + x] =
                static_cast<uint8_t>(noise >> 24);
        }
    }
    return p;
}

// The names in a folder, sorted.
[[maybe_unused]] std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Writes `pages` into one file; the first failure's text, or empty.
std::string WriteFile(Format format, const std::string& path, const std::vector<TestPage>& pages,
                      uint32_t rows_per_call = 3) {
    std::string error;
    auto w = lmscan::OpenWriter(format, path, &error);
    if (!w) return "open: " + error;
    for (const TestPage& p : pages) {
        if (!w->BeginPage(p.info, &error)) return "begin: " + error;
        for (uint32_t y = 0; y < p.info.height; y += rows_per_call) {
            const uint32_t n = std::min(rows_per_call, p.info.height - y);
            if (!w->WriteRows(&p.data[size_t{y} * p.info.bytes_per_line], n, &error)) {
                return "rows: " + error;
            }
        }
        if (!w->EndPage(&error)) return "end: " + error;
    }
    if (!w->Close(&error)) return "close: " + error;
    return {};
}

// The largest difference between what was read (its top left corner) and
// what a viewer must show; a grey page read back as colour must have equal
// channels.
int MaxDiff(const TestPage& p, const lmtest::Picture& pic, double* mean = nullptr) {
    int worst = 0;
    double sum = 0;
    for (uint32_t y = 0; y < p.info.height; ++y) {
        for (uint32_t x = 0; x < p.info.width; ++x) {
            const size_t want_at = (size_t{y} * p.info.width + x) * p.channels;
            const size_t got_at = (size_t{y} * pic.width + x) * pic.channels;
            for (int c = 0; c < pic.channels; ++c) {
                const int d = std::abs(p.expected[want_at + (p.channels == 3 ? c : 0)] -
                                       pic.pixels[got_at + c]);
                worst = std::max(worst, d);
                sum += d;
            }
        }
    }
    if (mean) *mean = sum / (static_cast<double>(p.info.width) * p.info.height * pic.channels);
    return worst;
}

void ExpectPage(Format format, const TestPage& p, const lmtest::Picture& pic) {
    // A PDF page is never smaller than 3 points: a smaller scan sits in the
    // top left corner of such a page.
    const bool pdf_min_w = format == Format::Pdf && p.info.width * 72.0 / p.info.dpi_x < 3;
    const bool pdf_min_h = format == Format::Pdf && p.info.height * 72.0 / p.info.dpi_y < 3;
    if (pdf_min_w) {
        ASSERT_GE(pic.width, p.info.width);
    } else {
        ASSERT_EQ(pic.width, p.info.width);
        if (format != Format::Pnm) {
            EXPECT_NEAR(pic.dpi_x, p.info.dpi_x, 0.5);
        }
    }
    if (pdf_min_h) {
        ASSERT_GE(pic.height, p.info.height);
    } else {
        ASSERT_EQ(pic.height, p.info.height);
        if (format != Format::Pnm) {
            EXPECT_NEAR(pic.dpi_y, p.info.dpi_y, 0.5);
        }
    }
    if (p.channels == 1 && format != Format::Pdf) {
        EXPECT_EQ(pic.channels, 1);
    }
    if (p.channels == 3) {
        EXPECT_EQ(pic.channels, 3);
    }
    double mean = 0;
    const int worst = MaxDiff(p, pic, &mean);
    if (format == Format::Jpeg) {
        // Lossy; a swapped channel, an inverted or shifted page is far above.
        EXPECT_LT(mean, 10) << "worst " << worst;
    } else {
        EXPECT_EQ(worst, 0) << "mean difference " << mean;
    }
}

std::vector<Format> AllFormats() {
    return {Format::Pnm, Format::Tiff, Format::Png, Format::Jpeg, Format::Pdf};
}

TEST(ImageWriterFormats, NamesAndFileNames) {
    struct Case {
        const char* text;
        bool parse_ok, guess_ok;
        Format format;
    } const cases[] = {
        {"PNM", true, false, Format::Pnm},           {"tif", true, false, Format::Tiff},
        {"Jpg", true, false, Format::Jpeg},          {"out.TIFF", false, true, Format::Tiff},
        {"scan.pdf", false, true, Format::Pdf},      {"a.b/page", false, false, Format::Pnm},
        {"page.png.part", false, true, Format::Png}, {"page.pgm", false, true, Format::Pnm},
        {"page", false, false, Format::Pnm},         {"gif", false, false, Format::Pnm},
    };
    for (const Case& c : cases) {
        Format f = Format::Pnm;
        EXPECT_EQ(lmscan::ParseFormat(c.text, &f), c.parse_ok) << c.text;
        if (c.parse_ok) {
            EXPECT_EQ(f, c.format) << c.text;
        }
        f = Format::Pnm;
        EXPECT_EQ(lmscan::GuessFormat(c.text, &f), c.guess_ok) << c.text;
        if (c.guess_ok) {
            EXPECT_EQ(f, c.format) << c.text;
        }
    }
    for (Format f : {Format::Pnm, Format::Tiff, Format::Png, Format::Jpeg, Format::Pdf}) {
        Format back = Format::Pnm;
        EXPECT_TRUE(lmscan::ParseFormat(lmscan::FormatName(f), &back));
        EXPECT_EQ(back, f);
    }
}

// Every format and pixel layout at widths of 1 pixel, an odd width and a
// whole number of bytes, read back through the decoder of its format.
TEST(ImageWriterRoundTrip, EveryFormatLayoutAndWidth) {
    const std::string dir = lmtest::make_temp_dir("writer_roundtrip");
    for (Format format : AllFormats()) {
        for (Layout layout : {Layout::LineArt, Layout::Grey4, Layout::Grey8, Layout::Colour}) {
            for (uint32_t width : {1u, 13u, 64u}) {
                SCOPED_TRACE(std::string(lmscan::FormatName(format)) + " " + LayoutName(layout) +
                             " width " + std::to_string(width));
                const TestPage page = MakePage(layout, width, 11);
                const std::string path = lmtest::join(
                    dir, std::string(LayoutName(layout)) + std::to_string(width) + Ext(format));
                ASSERT_EQ(WriteFile(format, path, {page}), "");
                std::vector<lmtest::Picture> pics;
                std::string error;
                ASSERT_TRUE(lmtest::ReadPictures(format, path, page.info.dpi_x, page.info.dpi_y,
                                                 &pics, &error))
                    << error;
                ASSERT_EQ(pics.size(), 1u);
                ExpectPage(format, page, pics[0]);
            }
        }
    }
}

// How the files store line art, so that every viewer shows black on white.
TEST(ImageWriterRoundTrip, LineArtCodingPerFormat) {
    const std::string dir = lmtest::make_temp_dir("writer_coding");
    struct Case {
        Format format;
        Layout layout;
        const char* coding;
    } const cases[] = {
        {Format::Pnm, Layout::LineArt, "P4"},
        {Format::Pnm, Layout::Grey4, "P5"},
        {Format::Tiff, Layout::LineArt, "g4 min-is-white 1"},
        {Format::Tiff, Layout::Grey4, "lzw min-is-black 4"},
        {Format::Tiff, Layout::Colour, "lzw rgb 8"},
        {Format::Png, Layout::LineArt, "gray 1"},
        {Format::Png, Layout::Grey4, "gray 4"},
        {Format::Jpeg, Layout::LineArt, "gray"},
    };
    for (const Case& c : cases) {
        const std::string path = lmtest::join(dir, LayoutName(c.layout) + Ext(c.format));
        ASSERT_EQ(WriteFile(c.format, path, {MakePage(c.layout, 20, 4)}), "");
        std::vector<lmtest::Picture> pics;
        std::string error;
        ASSERT_TRUE(lmtest::ReadPictures(c.format, path, 150, 100, &pics, &error)) << error;
        EXPECT_EQ(pics.at(0).coding, c.coding) << lmscan::FormatName(c.format);
    }
}

// Several pages of different layouts and sizes in one TIFF or PDF: the page
// count, and each page as it was.
TEST(ImageWriterRoundTrip, MultiPageFiles) {
    const std::string dir = lmtest::make_temp_dir("writer_multipage");
    const std::vector<TestPage> pages = {
        MakePage(Layout::LineArt, 37, 21, 300, 300, 1),
        MakePage(Layout::Grey8, 16, 19, 300, 300, 2),
        MakePage(Layout::Colour, 24, 30, 300, 300, 3),
    };
    for (Format format : {Format::Tiff, Format::Pdf}) {
        SCOPED_TRACE(lmscan::FormatName(format));
        const std::string path = lmtest::join(dir, "batch" + Ext(format));
        ASSERT_EQ(WriteFile(format, path, pages, 7), "");
        std::vector<lmtest::Picture> pics;
        std::string error;
        ASSERT_TRUE(lmtest::ReadPictures(format, path, 300, 300, &pics, &error)) << error;
        ASSERT_EQ(pics.size(), pages.size());
        for (size_t i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE("page " + std::to_string(i + 1));
            ExpectPage(format, pages[i], pics[i]);
        }
    }
}

// The writers refuse what would make a wrong file, with a reason.
TEST(ImageWriterUse, CallsOutOfOrderAndBadPagesRefused) {
    const std::string dir = lmtest::make_temp_dir("writer_use");
    const TestPage good = MakePage(Layout::Grey8, 8, 4);
    for (Format format : AllFormats()) {
        SCOPED_TRACE(lmscan::FormatName(format));
        std::string error;
        auto w = lmscan::OpenWriter(format, lmtest::join(dir, "use" + Ext(format)), &error);
        ASSERT_TRUE(w) << error;
        EXPECT_FALSE(w->WriteRows(good.data.data(), 1, &error));
        EXPECT_FALSE(w->EndPage(&error));
        PageInfo bad = good.info;
        for (auto change :
             {+[](PageInfo* p) { p->width = 0; }, +[](PageInfo* p) { p->bits_per_sample = 2; },
              +[](PageInfo* p) { p->samples = 3, p->bits_per_sample = 1; },
              +[](PageInfo* p) { p->bytes_per_line = 7; }}) {
            bad = good.info;
            change(&bad);
            error.clear();
            EXPECT_FALSE(w->BeginPage(bad, &error));
            EXPECT_NE(error, "");
        }
        ASSERT_TRUE(w->BeginPage(good.info, &error)) << error;
        EXPECT_FALSE(w->BeginPage(good.info, &error));
        ASSERT_TRUE(w->WriteRows(good.data.data(), 3, &error)) << error;
        EXPECT_FALSE(w->WriteRows(good.data.data(), 2, &error));  // 5 of 4 lines
        EXPECT_FALSE(w->EndPage(&error));                         // 3 of 4 lines
        EXPECT_NE(error.find("3 of 4"), std::string::npos) << error;
        ASSERT_TRUE(w->WriteRows(good.data.data(), 1, &error)) << error;
        ASSERT_TRUE(w->EndPage(&error)) << error;
        EXPECT_EQ(w->BeginPage(good.info, &error), w->multipage());
        if (w->multipage()) {
            // An unfinished last page makes the file incomplete.
            EXPECT_FALSE(w->Close(&error));
            EXPECT_NE(error, "");
        } else {
            EXPECT_TRUE(w->Close(&error)) << error;
        }
    }
    // Nothing written at all is not a complete file either.
    std::string error;
    auto w = lmscan::OpenWriter(Format::Png, lmtest::join(dir, "empty.png"), &error);
    ASSERT_TRUE(w) << error;
    EXPECT_FALSE(w->Close(&error));
}

TEST(ImageWriterUse, OpenFailuresNamed) {
    const std::string dir = lmtest::make_temp_dir("writer_open");
    const std::string missing = lmtest::join(lmtest::join(dir, "no such folder"), "page");
    for (Format format : AllFormats()) {
        std::string error;
        EXPECT_FALSE(lmscan::OpenWriter(format, missing + Ext(format), &error));
        EXPECT_NE(error.find("no such folder"), std::string::npos) << error;
    }
    std::string error;
    EXPECT_FALSE(lmscan::OpenWriter(Format::Png, "-", &error));
    EXPECT_NE(error.find("PNM"), std::string::npos) << error;
}

// PNM to standard output, byte for byte what the file would hold (binary
// mode in the Windows build).
TEST(ImageWriterUse, PnmToStandardOutput) {
    const std::string dir = lmtest::make_temp_dir("writer_stdout");
    const TestPage page = MakePage(Layout::LineArt, 21, 10);  // rows hold 0x0A bytes
    const std::string file = lmtest::join(dir, "file.pnm");
    const std::string redirected = lmtest::join(dir, "stdout.pnm");
    ASSERT_EQ(WriteFile(Format::Pnm, file, {page}), "");
    std::fflush(stdout);
#ifdef _WIN32
    const int saved = _dup(1);
    FILE* f = std::fopen(redirected.c_str(), "wb");
    ASSERT_TRUE(f);
    _dup2(_fileno(f), 1);
#else
    const int saved = dup(1);
    FILE* f = std::fopen(redirected.c_str(), "wb");
    ASSERT_TRUE(f);
    dup2(fileno(f), 1);
#endif
    const std::string result = WriteFile(Format::Pnm, "-", {page});
    std::fflush(stdout);
#ifdef _WIN32
    _dup2(saved, 1);
    _close(saved);
#else
    dup2(saved, 1);
    close(saved);
#endif
    std::fclose(f);
    ASSERT_EQ(result, "");
    EXPECT_EQ(lmtest::read_file(redirected), lmtest::read_file(file));
}

// The device that is always full: Linux's, which Wine shows as Z:\\dev\\full.
std::string FullDevice() {
#ifdef _WIN32
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (!ntdll || !GetProcAddress(ntdll, "wine_get_version")) return {};
    return "Z:\\dev\\full";
#else
    return "/dev/full";
#endif
}

// A full disk: every format reports it, at the latest when closing.
TEST(ImageWriterFailure, FullDiskReported) {
    const std::string full = FullDevice();
    if (full.empty()) GTEST_SKIP() << "no always-full device here";
    for (Format format : AllFormats()) {
        const std::string result = WriteFile(format, full, {MakePage(Layout::Colour, 64, 64)});
        EXPECT_NE(result.find("cannot write"), std::string::npos)
            << lmscan::FormatName(format) << ": " << result;
#ifndef _WIN32
        EXPECT_NE(result.find("No space left on device"), std::string::npos) << result;
#endif
    }
}

#ifndef _WIN32
// A file size limit hit in the second page of a TIFF: the page fails, and
// the file still holds the first page complete.
TEST(ImageWriterFailure, FileSizeLimitKeepsEarlierPages) {
    const std::string dir = lmtest::make_temp_dir("writer_fsize");
    const std::string path = lmtest::join(dir, "batch.tiff");
    const TestPage first = MakePage(Layout::LineArt, 64, 16);
    TestPage second = MakePage(Layout::Colour, 256, 256);
    uint32_t noise = 1;  // xorshift: does not compress
    for (uint8_t& b : second.data) {
        noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
        b = static_cast<uint8_t>(noise >> 24);
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_DFL);  // the writers keep it from ending the program
        rlimit lim{};
        lim.rlim_cur = lim.rlim_max = 16384;
        setrlimit(RLIMIT_FSIZE, &lim);
        const std::string result = WriteFile(Format::Tiff, path, {first, second});
        std::_Exit(result.rfind("rows: cannot write", 0) == 0 ||
                           result.rfind("end: cannot write", 0) == 0
                       ? 0
                       : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the second page's failure was not reported";
    std::vector<lmtest::Picture> pics;
    std::string error;
    ASSERT_TRUE(lmtest::ReadPictures(Format::Tiff, path, 0, 0, &pics, &error)) << error;
    ASSERT_GE(pics.size(), 1u);
    ExpectPage(Format::Tiff, first, pics[0]);
}
#endif

#ifdef _WIN32
// qpdf's structural check through its library (the Windows build has no qpdf
// program), as the program does it: the file parsed and written out again
// with every stream it can decode decoded. Empty when it finds nothing wrong,
// else what it said.
std::string QpdfCheck(const std::string& path) {
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(path.c_str());
        Pl_Discard discard;
        QPDFWriter writer(pdf);
        writer.setOutputPipeline(&discard);
        writer.setDecodeLevel(qpdf_dl_all);
        writer.write();
        return pdf.anyWarnings() ? "qpdf warned about " + path : "";
    } catch (const std::exception& e) {
        return e.what();
    }
}

// The document information dictionary as qpdf shows it.
std::string QpdfInfo(const std::string& path) {
    try {
        QPDF pdf;
        pdf.processFile(path.c_str());
        return pdf.getTrailer().getKey("/Info").unparseResolved();
    } catch (const std::exception& e) {
        return e.what();
    }
}
#else
// What qpdf prints for `args` on `path`; *status its exit status.
std::string Qpdf(const std::string& args, const std::string& path, int* status) {
    const std::string report = path + ".qpdf";
    const std::string command = "qpdf " + args + " '" + path + "' > '" + report + "' 2>&1";
    *status = std::system(command.c_str());
    const std::string said = lmtest::read_file(report);
    std::remove(report.c_str());
    return said;
}

// qpdf's structural check of a PDF: empty when it finds nothing wrong, else
// what it said.
std::string QpdfCheck(const std::string& path) {
    int status = 0;
    const std::string said = Qpdf("--check", path, &status);
    if (status == 0 &&
        said.find("No syntax or stream encoding errors found") != std::string::npos) {
        return {};
    }
    return said.empty() ? "qpdf did not run" : said;
}

// The document information dictionary as qpdf shows it.
std::string QpdfInfo(const std::string& path) {
    int status = 0;
    const std::string trailer = Qpdf("--show-object=trailer", path, &status);
    const size_t at = trailer.find("/Info ");
    if (status != 0 || at == std::string::npos) return "no /Info in " + trailer;
    const std::string object = trailer.substr(at + 6, trailer.find(' ', at + 6) - at - 6);
    return Qpdf("--show-object=" + object, path, &status);
}

#endif

// Single pages of every layout, a page whose coded image spans many of the
// writer's buffers, and a batch of them mixed: each PDF passes qpdf's check
// and reads back in poppler with every page's pixels as they were, and
// names lmscan as its creator.
TEST(ImageWriterPdf, PassesQpdfCheckAndReadsBack) {
    const std::string dir = lmtest::make_temp_dir("writer_pdf");
    const TestPage line_art = MakePage(Layout::LineArt, 613, 97, 300, 300, 4);
    const TestPage grey4 = MakePage(Layout::Grey4, 51, 40, 300, 300, 5);
    const TestPage grey8 = MakePage(Layout::Grey8, 200, 150, 300, 300, 6);
    const TestPage colour = MakePage(Layout::Colour, 120, 90, 300, 300, 7);
    const TestPage noise = NoisePage(256, 200);
    struct Case {
        const char* name;
        std::vector<TestPage> pages;
    } const cases[] = {
        {"lineart", {line_art}}, {"grey4", {grey4}},
        {"grey8", {grey8}},      {"colour", {colour}},
        {"noise", {noise}},      {"batch", {line_art, grey8, noise, colour, line_art, grey4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = lmtest::join(dir, std::string(c.name) + ".pdf");
        ASSERT_EQ(WriteFile(Format::Pdf, path, c.pages, 16), "");
        EXPECT_EQ(QpdfCheck(path), "");
        EXPECT_NE(QpdfInfo(path).find("/Creator (lmscan)"), std::string::npos) << QpdfInfo(path);
        std::vector<lmtest::Picture> pics;
        std::string error;
        ASSERT_TRUE(lmtest::ReadPictures(Format::Pdf, path, 300, 300, &pics, &error)) << error;
        ASSERT_EQ(pics.size(), c.pages.size());
        for (size_t i = 0; i < pics.size(); ++i) {
            SCOPED_TRACE("page " + std::to_string(i + 1));
            ExpectPage(Format::Pdf, c.pages[i], pics[i]);
        }
    }
    // Nothing but the documents is left beside them.
    std::vector<std::string> want;
    for (const Case& c : cases) want.push_back(std::string(c.name) + ".pdf");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Names(dir), want);
}

#ifndef _WIN32
// The pages wait in a scratch file beside the output until Close. A full
// disk (a file size limit in a child process) on the second page fails that
// page, and the scratch file goes with the writer; an output on a device
// keeps its scratch file in the temporary folder, which is emptied as well.
TEST(ImageWriterPdf, ScratchFileRemovedAfterFailure) {
    const std::string dir = lmtest::make_temp_dir("writer_pdf_fail");
    const std::string tmp = lmtest::make_temp_dir("writer_pdf_tmp");
    struct Case {
        const char* name;
        std::string output;
        rlim_t limit;         // file size limit, 0 for none
        std::string failure;  // the whole reason given
    } const cases[] = {
        {"size limit", lmtest::join(dir, "batch.pdf"), 60000,
         "rows: cannot write the scratch file " + lmtest::join(dir, "batch.pdf.spool") +
             ": File too large"},
        {"full device", "/dev/full", 0, "close: cannot write /dev/full: No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            setenv("TMPDIR", tmp.c_str(), 1);
            if (c.limit) {
                std::signal(SIGXFSZ, SIG_DFL);  // the writers keep it from ending the program
                rlimit lim{};
                lim.rlim_cur = lim.rlim_max = c.limit;
                setrlimit(RLIMIT_FSIZE, &lim);
            }
            const std::string result = WriteFile(
                Format::Pdf, c.output, {MakePage(Layout::LineArt, 64, 16), NoisePage(256, 256)});
            std::_Exit(result == c.failure ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the failure was not reported as expected";
    }
    // The output file itself is the caller's to remove (lmscan's partial file).
    EXPECT_EQ(Names(dir), std::vector<std::string>{"batch.pdf"});
    EXPECT_EQ(Names(tmp), std::vector<std::string>{});
}

// A name the scratch file would take that something already has, a link
// included, is neither written through nor removed: the writer takes the next
// free name.
TEST(ImageWriterPdf, ScratchNamesTakenAreLeftAlone) {
    const std::string dir = lmtest::make_temp_dir("writer_pdf_taken");
    const std::string path = lmtest::join(dir, "out.pdf");
    const std::string victim = lmtest::join(dir, "victim");
    lmtest::write_file(victim, "victim");
    ASSERT_EQ(symlink(victim.c_str(), (path + ".spool").c_str()), 0);
    lmtest::write_file(path + ".1.spool", "planted");
    const TestPage page = NoisePage(64, 64);
    ASSERT_EQ(WriteFile(Format::Pdf, path, {page}), "");
    EXPECT_EQ(lmtest::read_file(victim), "victim");
    EXPECT_EQ(lmtest::read_file(path + ".1.spool"), "planted");
    EXPECT_EQ(Names(dir),
              (std::vector<std::string>{"out.pdf", "out.pdf.1.spool", "out.pdf.spool", "victim"}));
    std::vector<lmtest::Picture> pics;
    std::string error;
    ASSERT_TRUE(lmtest::ReadPictures(Format::Pdf, path, 300, 300, &pics, &error)) << error;
    ASSERT_EQ(pics.size(), 1u);
    ExpectPage(Format::Pdf, page, pics[0]);
}
#endif

}  // namespace
