// The options scanimage users reach for, in lmscan as users run it: pages
// from the flatbed one Enter at a time, the numbering of batch files, the
// settings applied without a scan, the device list in a format of the
// user's, a test scan of the data flow, the JPEG quality, and the names and
// messages that tell the user what went wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "image_writer.h"
#include "lmscan_run.h"
#include "readback.h"
#include "test_env.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#endif

namespace lmscantest {
namespace {

constexpr uint32_t kW = 96, kH = 64;           // the scan area at 300 dpi
constexpr uint32_t kSheetW = 2552;             // a sheet as wide as the feeder takes
constexpr uint8_t kLevels[] = {40, 120, 200};  // the grey of sheet 1, 2, 3

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::string> GreyArea() {
    return {"--mode", "gray", "--resolution", "300", "-x", Mm(kW), "-y", Mm(kH)};
}

template <uint8_t level>
Rgb Even(uint32_t, uint32_t) {
    return {level, level, level};
}
constexpr Rgb (*kSheets[])(uint32_t, uint32_t) = {Even<kLevels[0]>, Even<kLevels[1]>,
                                                  Even<kLevels[2]>};

// Noise, so that the JPEG quality shows in the file's size.
Rgb Noise(uint32_t x, uint32_t y) {
    uint32_t h = x * 2654435761u ^ y * 40503u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return {static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h >> 16)};
}

// Text as written, line ends without the carriage return of the Windows build.
std::string Unix(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class ScanimageOptions : public LmscanTest {
public:
    // The three sheets (kLevels) in the feeder.
    std::vector<std::string> Feeder() {
        std::vector<std::string> args;
        for (int i = 0; i < 3; ++i) {
            const std::string sheet = Work("sheet" + std::to_string(i + 1) + ".pnm");
            WriteDocument(sheet, kSheetW, kH, kSheets[i]);
            args.insert(args.end(), {"--sim-feeder", sheet});
        }
        return Join(Join(args, {"--source", "adf"}), GreyArea());
    }

    // Sheet 1 on the glass, sheet 2 put there once page 1 is done, and the
    // user's Enter presses (`keys` lines) as standard input.
    std::vector<std::string> Glass(int keys) {
        WriteDocument(Work("glass1.pnm"), kW, kH, kSheets[0]);
        WriteDocument(Work("glass2.pnm"), kW, kH, kSheets[1]);
        input_ = lmtest::join(dir_, "keys.txt");
        lmtest::write_file(input_, std::string(static_cast<size_t>(keys), '\n'));
        return Join({"--sim-document", Work("glass1.pnm"), "--sim-after-page",
                     "1:dev 0 2 document flatbed " + Work("glass2.pnm"), "--source", "flatbed"},
                    GreyArea());
    }

    // The grey of every pixel of a page, or -1 when they differ or the
    // page is not the scan area.
    static int Level(const lmtest::Picture& p) {
        if (p.width != kW || p.height != kH || p.channels != 1 || p.pixels.empty()) return -1;
        for (uint8_t v : p.pixels)
            if (v != p.pixels[0]) return -1;
        return p.pixels[0];
    }
    int PnmLevel(const std::string& name) {
        lmtest::Picture p;
        std::string error;
        if (!lmtest::ReadPnm(Work(name), &p, &error)) {
            ADD_FAILURE() << name << ": " << error;
            return -1;
        }
        return Level(p);
    }
};

// ---- --batch-prompt ---------------------------------------------------------------

// Each Enter scans the page on the glass; the end of the input ends the
// batch after the pages scanned so far, into numbered files or one file.
TEST_F(ScanimageOptions, BatchPromptScansAPageForEachEnter) {
    const Result r = Lmscan(Join(Glass(2), {"--batch-prompt", "--batch=page%d.pnm"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(PnmLevel("page1.pnm"), kLevels[0]);
    EXPECT_EQ(PnmLevel("page2.pnm"), kLevels[1]);
    EXPECT_FALSE(Exists("page3.pnm"));
    // A prompt before each page and one more that met the end of the input.
    for (const char* prompt : {"Place page 1 on the scanner and press Enter",
                               "Place page 2 on the scanner", "Place page 3 on the scanner"})
        EXPECT_EQ(Count(r.err, prompt), 1u) << prompt << "\n" << r.err;
    EXPECT_NE(r.err.find("end of input: the batch ends after 2 pages"), std::string::npos) << r.err;

    for (lmscan::Format f : {lmscan::Format::Tiff, lmscan::Format::Pdf}) {
        const std::string name = std::string("doc.") + lmscan::FormatName(f);
        SCOPED_TRACE(name);
        const Result one = Lmscan(Join(Glass(2), {"--batch-prompt", "-o", name}));
        ASSERT_EQ(one.status, 0) << one.err;
        std::vector<lmtest::Picture> pages;
        std::string error;
        ASSERT_TRUE(lmtest::ReadPictures(f, Work(name), 300, 300, &pages, &error)) << error;
        ASSERT_EQ(pages.size(), 2u);
        if (f == lmscan::Format::Tiff) {  // lossless
            EXPECT_EQ(Level(pages[0]), kLevels[0]);
            EXPECT_EQ(Level(pages[1]), kLevels[1]);
        }
    }
}

// --batch-count ends the batch before the input does; input that ends at
// once scans nothing and writes no file.
TEST_F(ScanimageOptions, BatchPromptStopsAtTheCountOrAtOnce) {
    const Result counted =
        Lmscan(Join(Glass(3), {"--batch-prompt", "--batch-count", "1", "--batch=c%d.pnm"}));
    ASSERT_EQ(counted.status, 0) << counted.err;
    EXPECT_EQ(PnmLevel("c1.pnm"), kLevels[0]);
    EXPECT_FALSE(Exists("c2.pnm"));
    EXPECT_EQ(Count(counted.err, "Place page"), 1u) << counted.err;

    for (const char* name : {"none%d.pnm", "none.tif"}) {
        SCOPED_TRACE(name);
        const std::string out = name;
        const std::vector<std::string> where = out.find('%') != std::string::npos
                                                   ? std::vector<std::string>{"--batch=" + out}
                                                   : std::vector<std::string>{"-o", out};
        const Result none = Lmscan(Join(Join(Glass(0), {"--batch-prompt"}), where));
        EXPECT_EQ(none.status, 0) << none.err;
        EXPECT_NE(none.err.find("the batch ends after 0 pages"), std::string::npos) << none.err;
    }
    for (const std::string& f : Files())
        EXPECT_TRUE(f.rfind("glass", 0) == 0 || f == "c1.pnm") << f;
}

#if !defined(_WIN32)
// An interrupt while lmscan waits at the prompt ends the batch; the pages
// before it stay complete in their one file.
TEST_F(ScanimageOptions, InterruptAtThePromptKeepsThePagesBefore) {
    const std::vector<std::string> args = Join(Glass(0), {"--batch-prompt", "-o", "doc.tif"});
    // Keys that come as the user presses them: one Enter, then nothing.
    input_ = lmtest::join(dir_, "keys");
    ASSERT_EQ(mkfifo(input_.c_str(), 0600), 0);
    const int keys = open(input_.c_str(), O_RDWR);
    ASSERT_GE(keys, 0);
    ASSERT_EQ(write(keys, "\n", 1), 1);
    Start(args, /*interruptible=*/true);
    const std::string err = lmtest::join(dir_, "stderr.txt");
    for (int i = 0; i < 3000 && lmtest::read_file(err).find("Place page 2") == std::string::npos;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Interrupt();
    const Result r = Wait();
    close(keys);
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_NE(r.err.find("lmscan: interrupted before page 2; the pages before it are complete"),
              std::string::npos)
        << r.err;
    std::vector<lmtest::Picture> pages;
    std::string error;
    ASSERT_TRUE(
        lmtest::ReadPictures(lmscan::Format::Tiff, Work("doc.tif"), 300, 300, &pages, &error))
        << error;
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(Level(pages[0]), kLevels[0]);
    EXPECT_FALSE(Exists("doc.tif.part"));
}
#endif

// ---- --batch-increment, --batch-double ----------------------------------------------

// The numbers the three sheets of the feeder get.
TEST_F(ScanimageOptions, BatchIncrementNumbersTheFiles) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<int> numbers;  // of sheet 1, 2, 3 (fewer when the batch ends)
        const char* note;          // on stderr, or ""
    };
    const Case cases[] = {
        {"double", {"--batch-double"}, {1, 3, 5}, ""},
        {"by 3 from 2", {"--batch-increment", "3", "--batch-start", "2"}, {2, 5, 8}, ""},
        {"backs counted down", {"--batch-increment", "-2", "--batch-start", "6"}, {6, 4, 2}, ""},
        {"down to 0",
         {"--batch-increment", "-2", "--batch-start", "2"},
         {2, 0},
         "the next page number would be -2: the batch ends"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string prefix = "n" + std::to_string(&c - cases) + "-";
        const std::string pattern = prefix + "%d.pnm";
        const Result r = Lmscan(Join(Join(Feeder(), c.args), {"--batch=" + pattern}));
        ASSERT_EQ(r.status, 0) << r.err;
        for (size_t i = 0; i < c.numbers.size(); ++i) {
            const std::string file = prefix + std::to_string(c.numbers[i]) + ".pnm";
            EXPECT_EQ(PnmLevel(file), kLevels[i]) << file;
        }
        size_t pages = 0;
        for (const std::string& f : Files()) pages += f.rfind(prefix, 0) == 0;
        EXPECT_EQ(pages, c.numbers.size());
        if (*c.note) {
            EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
        }
    }
}

// An increment of 0 would write every page over the one before; one file
// of every page has no numbers to step.
TEST_F(ScanimageOptions, BatchIncrementRefusals) {
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--batch-increment", "0"}, "--batch-increment: -1000 to 1000, not 0"},
        {{"--batch-increment", "two"}, "--batch-increment: not a whole number: 'two'"},
        {{"--batch-double", "-o", "all.tif"},
         "--batch-increment numbers the files of --batch=PATTERN; -o all.tif holds every page in "
         "one file"},
    };
    for (const auto& [args, line] : cases) {
        SCOPED_TRACE(line);
        const Result r = Lmscan(Join(Feeder(), args));
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
    }
    for (const std::string& f : Files()) EXPECT_EQ(f.rfind("sheet", 0), 0u) << f;
}

// ---- -n ----------------------------------------------------------------------------

// The settings are checked and applied, and nothing is scanned or written.
TEST_F(ScanimageOptions, DontScanAppliesTheSettingsOnly) {
    const Result r = Lmscan({"-n", "--mode", "gray", "--resolution", "150", "-o", "p.pnm",
                             "--sim-log", Work("log.txt")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(Exists("p.pnm"));
    const std::string log = lmtest::read_file(Work("log.txt"));
    EXPECT_NE(log.find("12"), std::string::npos) << log;  // the scanner was reached
    for (const char* opcode : {"\n1b", "\n28"})           // no scan started, no line read
        EXPECT_EQ(log.find(opcode), std::string::npos) << opcode << "\n" << log;

    const Result refused = Lmscan({"--dont-scan", "--resolution", "50"});
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_NE(refused.err.find("--resolution 50: not offered by this scanner"), std::string::npos)
        << refused.err;
}

// ---- -f ----------------------------------------------------------------------------

TEST_F(ScanimageOptions, FormattedDeviceList) {
    const std::vector<std::string> bus = {"--sim-model", "0:2:m3600f", "--sim-model", "1:4:m3300"};
    const std::pair<const char*, const char*> cases[] = {
        {"%i %d%n", "0 lumedra:0:2\n1 lumedra:1:4\n"},
        {"%v|%m|%t;", "LUMEDRA|Quillon M3600F|SCSI scanner;LUMEDRA|Quillon M3300|SCSI scanner;"},
        {"100%% %d ", "100% lumedra:0:2 100% lumedra:1:4 "},
        {"plain", "plainplain"},
    };
    for (const auto& [format, expected] : cases) {
        SCOPED_TRACE(format);
        const Result r = Lmscan(Join(bus, {"-f", format}));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Unix(r.out), expected);
        EXPECT_EQ(r.err, "");
    }
    const Result long_form = Lmscan(Join(bus, {"--formatted-device-list=%d%n"}));
    EXPECT_EQ(Unix(long_form.out), "lumedra:0:2\nlumedra:1:4\n");

    for (const char* bad : {"%d %q", "%d %"}) {
        SCOPED_TRACE(bad);
        const Result r = Lmscan({"-f", bad});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("lmscan: -f: "), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// ---- -T ----------------------------------------------------------------------------

// A sound page passes every check in each mode and leaves no file; the
// page's size in bytes is the area's in the mode's bits.
TEST_F(ScanimageOptions, TestScanReadsThePageThrough) {
    struct Case {
        const char* mode;
        const char* page;  // what the report says of the page
    };
    const Case cases[] = {
        {"color", "96 x 64 pixels, color, 8 bits x 3, 300 dpi, 288 bytes per line, 18432 bytes"},
        {"gray", "96 x 64 pixels, gray, 8 bits x 1, 300 dpi, 96 bytes per line, 6144 bytes"},
        {"lineart", "96 x 64 pixels, lineart, 1 bit x 1, 300 dpi, 12 bytes per line, 768 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const Result r =
            Lmscan({"-T", "--mode", c.mode, "--resolution", "300", "-x", Mm(kW), "-y", Mm(kH)});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(c.page), std::string::npos) << r.err;
        EXPECT_EQ(Count(r.err, "PASS"), 4u) << r.err;
        EXPECT_NE(r.err.find("test scan passed: 64 lines"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(Files(), std::vector<std::string>{});
}

// A scanner that fails during the page fails the test, with the reason.
TEST_F(ScanimageOptions, TestScanReportsAFailingPage) {
    const Result r = Lmscan({"--test", "--mode", "color", "-x", "200", "--sim-virtual-clock",
                             "--sim-control", "dev 0 2 fault 0x28 gone after=10"});
    EXPECT_EQ(r.status, 7) << r.err;
    EXPECT_NE(Unix(r.err).find("FAIL\nlmscan: the scanner stopped answering during the page"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("test scan passed"), std::string::npos) << r.err;

    const Result with_file = Lmscan({"-T", "-o", "t.pnm"});
    EXPECT_EQ(with_file.status, 2);
    EXPECT_NE(with_file.err.find("-T reads one page and writes no file: -o does not apply"),
              std::string::npos)
        << with_file.err;
    EXPECT_EQ(Files(), std::vector<std::string>{});
}

// ---- --jpeg-quality ----------------------------------------------------------------

// The quality reaches the JPEG writer: a lower one makes a smaller file of
// the same page, 90 is the default, and every file reads back.
TEST_F(ScanimageOptions, JpegQualityReachesTheFile) {
    WriteDocument(Work("noise.pnm"), kW, kH, Noise);
    const std::vector<std::string> scan = {"--sim-document",
                                           Work("noise.pnm"),
                                           "--mode",
                                           "color",
                                           "--resolution",
                                           "300",
                                           "-x",
                                           Mm(kW),
                                           "-y",
                                           Mm(kH)};
    const std::pair<const char*, std::vector<std::string>> runs[] = {
        {"q10.jpg", {"--jpeg-quality", "10"}},
        {"q90.jpg", {"--jpeg-quality", "90"}},
        {"default.jpg", {}},
        {"q100.jpg", {"--jpeg-quality=100"}}};
    for (const auto& [name, quality] : runs) {
        SCOPED_TRACE(name);
        const Result r = Lmscan(Join(Join(scan, quality), {"-o", name}));
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<lmtest::Picture> pages;
        std::string error;
        ASSERT_TRUE(
            lmtest::ReadPictures(lmscan::Format::Jpeg, Work(name), 300, 300, &pages, &error))
            << error;
        EXPECT_EQ(pages.at(0).width, kW);
    }
    const auto size = [&](const char* name) { return lmtest::read_file(Work(name)).size(); };
    EXPECT_LT(size("q10.jpg"), size("q90.jpg"));
    EXPECT_LT(size("q90.jpg"), size("q100.jpg"));
    EXPECT_EQ(lmtest::read_file(Work("default.jpg")), lmtest::read_file(Work("q90.jpg")));

    for (const char* bad : {"101", "-1", "high"}) {
        SCOPED_TRACE(bad);
        const Result r = Lmscan({"--jpeg-quality", bad, "-o", "bad.jpg"});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("--jpeg-quality: a whole number from 0 to 100"), std::string::npos)
            << r.err;
    }
    EXPECT_FALSE(Exists("bad.jpg"));
}

// ---- file names and messages ------------------------------------------------------

// A name whose extension names no format is refused before the scan;
// --format decides where it is given, and a name without an extension is
// PNM.
TEST_F(ScanimageOptions, OutputNameMustTellTheFormat) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-o", "page.xyz"},
                                                 {"--batch=page%d.jpeg2"},
                                                 {"-o", "page.png.part2"}}) {
        SCOPED_TRACE(args.back());
        const Result r = Lmscan(Join(GreyArea(), args));
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("from its extension: name the file .pnm, .tif, .png, .jpg or .pdf, "
                             "or give --format"),
                  std::string::npos)
            << r.err;
    }
    EXPECT_EQ(Files(), std::vector<std::string>{});

    ASSERT_EQ(Lmscan(Join(GreyArea(), {"-o", "page.xyz", "--format", "png"})).status, 0);
    std::vector<lmtest::Picture> pages;
    std::string error;
    EXPECT_TRUE(
        lmtest::ReadPictures(lmscan::Format::Png, Work("page.xyz"), 300, 300, &pages, &error))
        << error;
    ASSERT_EQ(Lmscan(Join(GreyArea(), {"-o", "page"})).status, 0);
    EXPECT_EQ(lmtest::read_file(Work("page")).substr(0, 2), "P5");
}

// Standard output that cannot take the page: one sentence that names it.
TEST_F(ScanimageOptions, FullStandardOutputIsNamedOnce) {
    output_ = Work("stdout-device");
    const FullDeviceLink full(output_);
    ASSERT_TRUE(full.made());
    const Result r = Lmscan(GreyArea());
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(Unix(r.err), "lmscan: cannot write standard output: No space left on device\n");
}

// A scanner that refused a command says why; one that stopped answering is
// to be checked for power and cable. Neither leaves a file.
TEST_F(ScanimageOptions, RefusedCommandsAreToldFromALostScanner) {
    struct Case {
        const char* fault;
        int status;
        const char* line;
    };
    const Case cases[] = {
        {"0x28 gone after=10", 7,
         "the scanner stopped answering during the page: check power and cable"},
        {"0x28 check 04/60/00 after=10", 1,
         "the scanner refused a command during the page: a lamp failure"},
        {"0x1b gone", 7, "the scanner stopped answering at the page start: check power and cable"},
        {"0x1b check 04/44/00", 1,
         "the scanner refused a command at the page start: an internal failure"},
        {"0x1b check 02/04/01", 1,
         "the scanner refused a command at the page start: it is not "
         "ready"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const Result r =
            Lmscan({"--mode", "color", "-x", "200", "-o", "page.pnm", "--sim-virtual-clock",
                    "--sim-control", std::string("dev 0 2 fault ") + c.fault});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
        EXPECT_EQ(Count(r.err, "\n"), 1u) << r.err;
        if (c.status != 7) {
            EXPECT_EQ(r.err.find("power"), std::string::npos) << r.err;
        }
    }
    EXPECT_EQ(Files(), std::vector<std::string>{});
}

}  // namespace
}  // namespace lmscantest
