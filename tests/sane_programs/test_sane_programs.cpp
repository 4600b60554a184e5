// The lumedra backend under SANE's own programs, as users run them: Debian's
// scanimage lists the simulated scanners, scans pages in every output format
// (compared pixel for pixel with the document), lists the options, runs its
// own consistency test, and reaches the scanner over the network through
// saned. Nothing of ours stands in for SANE's programs or its loader; each
// test has its own SANE configuration folder, Windows directory and bus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "private_windows.h"
#include "sane_programs.h"
#include "simscanner/test_chart.h"
#include "test_document.h"
#include "test_env.h"
#include "twin_sheets.h"

namespace sanetest {
namespace {

namespace fs = std::filesystem;

using Pixel = simscsi::ChartPixel;
using Expect = std::function<Pixel(uint32_t x, uint32_t y)>;

// The scan area of the page tests: 320 x 640 pixels at 300 dpi from one
// inch in and two down on the glass (the chart's colour patches and RGB
// ramps); the sizes a little over whole pixels, so that rounding either way
// gives them.
constexpr uint32_t kLeft = 300, kTop = 600, kW = 320, kH = 640;
const std::vector<std::string> kArea = {"-l", "25.4", "-t", "50.8", "-x", "27.1", "-y", "54.2"};

Pixel Chart(uint32_t x, uint32_t y) { return simscsi::test_chart_pixel(x, y); }

// The first pixel of `image` that is not the document as `expect` gives it
// for a scan of `channels` channels (grey: the luminance, or the green
// channel that a colour scanner's grey scans), or "" when the image is the
// document.
std::string Difference(const lmtest::Picture& image, const Expect& expect, uint32_t w, uint32_t h,
                       int channels, bool green = false) {
    if (image.width != w || image.height != h || image.channels != channels)
        return "image of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
               " pixels, " + std::to_string(image.channels) + " channels";
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const Pixel d = expect(x, y);
            const uint8_t* p = &image.pixels[(size_t{y} * w + x) * channels];
            const uint8_t g = green ? d.g : testdoc::Luminance({d.r, d.g, d.b});
            const bool same = channels == 3 ? p[0] == d.r && p[1] == d.g && p[2] == d.b : p[0] == g;
            if (!same)
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + " is " +
                       std::to_string(p[0]) +
                       (channels == 3 ? "," + std::to_string(p[1]) + "," + std::to_string(p[2])
                                      : "");
        }
    return "";
}

class SanePrograms : public ::testing::Test {
protected:
    void SetUp() override {
        scanimage_ = FindProgram("scanimage");
        if (scanimage_.empty())
            GTEST_SKIP() << "scanimage is not installed (Debian's sane-utils): skipped";
        const SaneSandbox box = MakeSaneSandbox("sane",
                                                "[bus]\nadapters=1\n[adapter0]\n"
                                                "target2=scanner:m3600f\ntarget3=scanner:m2300\n");
        dir_ = box.dir;
        etc_ = box.etc;
        work_ = box.work;
        windows_ = box.windows;
    }

    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    Result Scanimage(std::vector<std::string> args, const std::string& etc = {}) {
        args.insert(args.begin(), scanimage_);
        return Execute(args, work_, SaneEnv(etc.empty() ? etc_ : etc));
    }

    lmtest::Picture Image(const std::string& name) const {
        lmtest::Picture image;
        std::string error;
        EXPECT_TRUE(ReadImage(lmtest::join(work_, name), &image, &error)) << error;
        return image;
    }

    std::string Work(const std::string& name) const { return lmtest::join(work_, name); }

    // Two scanners of one model at SCSI ID 2 on adapters 0 and 1 on the bus
    // of lumedra.conf, each with its sheet on the glass.
    void UseTwins(const lmtest::TwinSheets& sheets) const {
        lmtest::write_file(lmtest::join(dir_, "bus.ini"), lmtest::TwinSheets::BusIni());
        std::string conf = "[lumedra]\nwindows=" + windows_ +
                           "\ntransport=sim\nbus=" + lmtest::join(dir_, "bus.ini") + "\n";
        for (int a = 0; a < 2; ++a)
            conf += "control" + std::to_string(a + 1) + "=" + sheets.Control(a) + "\n";
        lmtest::write_file(lmtest::join(etc_, "lumedra.conf"), conf);
    }

    std::string scanimage_, dir_, etc_, work_, windows_;
};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- devices ------------------------------------------------------------------

// As the README tells users: the settings of scripts/sane-env, then
// scanimage -L, on the configuration the build lays out.
TEST_F(SanePrograms, SaneEnvLetsScanimageListTheSimulatedScanners) {
    const std::string script =
        lmtest::join(lmtest::join(lmtest::source_dir(), "scripts"), "sane-env");
    const Result r = Execute({"/bin/bash", "-c", "eval \"$(\"$0\" \"$1\")\" && \"$2\" -L", script,
                              lmtest::build_dir(), scanimage_},
                             work_, {});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("device `lumedra:0:2' is a LUMEDRA Quillon M3600F flatbed scanner"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("device `lumedra:0:3' is a LUMEDRA Quillon M2300 flatbed scanner"),
              std::string::npos)
        << r.out;

    // A tree without the backend: named, status 1, and the eval fails too,
    // so that the SANE program after `&&` does not run on the system's SANE.
    const Result none = Execute({script, dir_}, work_, {});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("no lumedra backend in " + dir_), std::string::npos) << none.err;
    const Result eval = Execute(
        {"/bin/bash", "-c", "eval \"$(\"$0\" \"$1\")\" && echo listed", script, dir_}, work_, {});
    EXPECT_EQ(eval.status, 1) << eval.err;
    EXPECT_EQ(eval.out, "");
}

// ---- pages -----------------------------------------------------------------------

struct PageCase {
    const char* device;
    const char* mode;
    const char* format;
    int channels;
    bool green;  // grey of a colour scanner: its green channel
};

TEST_F(SanePrograms, PagesInEveryFormatAreTheDocument) {
    const PageCase cases[] = {{"lumedra:0:2", "Color", "tiff", 3, false},
                              {"lumedra:0:2", "Color", "png", 3, false},
                              {"lumedra:0:2", "Color", "pnm", 3, false},
                              {"lumedra:0:2", "Gray", "tiff", 1, true},
                              {"lumedra:0:3", "Gray", "png", 1, false}};
    for (const PageCase& c : cases) {
        SCOPED_TRACE(std::string(c.device) + " " + c.mode + " " + c.format);
        const std::string name = std::string("page.") + c.format;
        const Result r = Scanimage(Join({"-d", c.device, "--mode", c.mode, "--resolution", "300",
                                         std::string("--format=") + c.format, "-o", name},
                                        kArea));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(
            Difference(
                Image(name), [](uint32_t x, uint32_t y) { return Chart(x + kLeft, y + kTop); }, kW,
                kH, c.channels, c.green),
            "");
    }
}

// One grey page through both programs: lmscan (the ISIS driver) and
// scanimage (this backend) give the same pixels by default, on a colour
// scanner (both its green channel) and on a grey one (the scanner's own
// grey); scanimage's --color-filter None gives the colour scanner's
// luminance instead, which the driver does not offer. The area starts at the
// glass's left edge, where both place a window alike (the driver moves a
// window's left edge to its pixel groups).
TEST_F(SanePrograms, GreyAgreesWithLmscan) {
    const std::string lmscan = lmtest::join(lmtest::join(lmtest::build_dir(), "bin"), "lmscan");
    const std::vector<std::string> area = {"-l", "0", "-t", "50.8", "-x", "27.1", "-y", "54.2"};
    struct Case {
        const char* device;  // on the sandbox's bus: 0:2 m3600f, 0:3 m2300
        const char* model;
        std::vector<std::string> sane_options;
        bool same;
    };
    const Case cases[] = {
        {"0:2", "m3600f", {}, true},
        {"0:2", "m3600f", {"--color-filter", "Green"}, true},
        {"0:2", "m3600f", {"--color-filter", "None"}, false},
        {"0:3", "m2300", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) +
                     (c.sane_options.empty() ? "" : " " + c.sane_options[1]));
        const Result lm =
            Execute(Join({lmscan, "--sim-model", std::string(c.device) + ":" + c.model,
                          "--sim-virtual-clock", "-d", std::string("lumedra:") + c.device, "--mode",
                          "gray", "--resolution", "300", "-o", "lmscan.pnm"},
                         area),
                    work_, {{"LUMEDRA_WINDIR", windows_}});
        ASSERT_EQ(lm.status, 0) << lm.err;
        const Result sane =
            Scanimage(Join(Join({"-d", std::string("lumedra:") + c.device, "--mode", "Gray",
                                 "--resolution", "300", "--format=pnm", "-o", "scanimage.pnm"},
                                c.sane_options),
                           area));
        ASSERT_EQ(sane.status, 0) << sane.err;
        const lmtest::Picture a = Image("lmscan.pnm"), b = Image("scanimage.pnm");
        ASSERT_EQ(a.channels, 1);
        ASSERT_EQ(b.channels, 1);
        ASSERT_EQ(a.width, b.width);
        ASSERT_EQ(a.height, b.height);
        ASSERT_EQ(a.width, kW);
        size_t differing = 0;
        for (size_t i = 0; i < a.pixels.size(); ++i) differing += a.pixels[i] != b.pixels[i];
        if (c.same)
            EXPECT_EQ(differing, 0u);
        else
            EXPECT_GT(differing, a.pixels.size() / 2);  // the chart's colours differ
    }
}

// ---- options ---------------------------------------------------------------------

struct OptionsCase {
    std::vector<std::string> args;
    std::vector<std::string> present, absent;
};

// The options as scanimage shows them: names, constraints from the
// scanner's abilities, defaults, the sensors, and what a mode leaves
// inactive.
TEST_F(SanePrograms, AllOptionsAreListed) {
    const OptionsCase cases[] = {
        {{"-d", "lumedra:0:2"},
         {"--mode Lineart|Halftone|Gray|Color [Color]", "--depth 8bit [8]",
          "--resolution 60..600dpi (in steps of 1) [300]",
          "--source Flatbed|ADF|Transparency Adapter [Flatbed]", "--preview[=(yes|no)] [no]",
          "-l 0..215.9mm [0]", "-t 0..297.18mm [0]", "-x 0..215.9mm [215.9]",
          "-y 0..297.18mm [297.18]", "--brightness -127..127 (in steps of 1) [0]",
          "--contrast -127..127 (in steps of 1) [0]",
          "--threshold 0..255 (in steps of 1) [inactive]", "--halftone-pattern Pattern 1|",
          "--page-loaded[=(yes|no)] [no] [hardware]", "--cover-open[=(yes|no)] [no] [hardware]",
          "--scan[=(yes|no)] [no] [hardware]", "--color-filter Green|Red|Blue|None [inactive]"},
         {}},
        {{"-d", "lumedra:0:2", "--mode", "Lineart"},
         {"--threshold 0..255 (in steps of 1) [128]",
          "--brightness -127..127 (in steps of 1) [inactive]",
          "--color-filter Green|Red|Blue|None [Green]"},
         {}},
        {{"-d", "lumedra:0:3"},
         {"--mode Lineart|Halftone|Gray [Gray]", "--depth 8bit [8]",
          "--resolution 60..300dpi (in steps of 1) [300]", "--source Flatbed [Flatbed]",
          "--color-filter Green|Red|Blue|None [inactive]"},
         {"Color", "ADF", "--page-loaded[=(yes|no)] [no]", "--scan[=(yes|no)] [no]"}},
    };
    for (const OptionsCase& c : cases) {
        SCOPED_TRACE(c.args.back());
        const Result r = Scanimage(Join(c.args, {"-A"}));
        ASSERT_EQ(r.status, 0) << r.err;
        for (const std::string& s : c.present) EXPECT_NE(r.out.find(s), std::string::npos) << s;
        for (const std::string& s : c.absent) EXPECT_EQ(r.out.find(s), std::string::npos) << s;
    }
}

// ---- the feeder ------------------------------------------------------------------

// An empty feeder: the batch ends at its first page with NO_DOCS, scanimage's
// status 7 when no page came, and leaves no file.
TEST_F(SanePrograms, BatchFromTheEmptyFeederEndsAtOnce) {
    const Result r =
        Scanimage({"-d", "lumedra:0:2", "--source", "ADF", "--batch=p%d.pnm", "--format=pnm"});
    EXPECT_EQ(r.status, 7) << r.err;
    EXPECT_NE(r.err.find("sane_start: Document feeder out of documents"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Batch terminated, 0 pages scanned"), std::string::npos) << r.err;
    EXPECT_FALSE(lmtest::file_exists(Work("p1.pnm")));
}

// Three sheets in the feeder (lumedra.conf's control lines for the simulated
// bus): one file per sheet, each the sheet, then NO_DOCS ends the batch and
// scanimage exits 0.
TEST_F(SanePrograms, BatchFromTheFeederGivesEverySheet) {
    constexpr uint32_t kSheetW = 2550, kSheetH = 240;  // the feeder's whole width
    std::vector<testdoc::Document> sheets;
    std::string load = "dev 0 2 feeder load";
    for (uint32_t i = 0; i < 3; ++i) {
        sheets.push_back(testdoc::MakeDocument(true, kSheetW, kSheetH, i + 1));
        const std::string path = lmtest::join(dir_, "sheet" + std::to_string(i) + ".pnm");
        lmtest::write_file(path, testdoc::Pnm(sheets.back()));
        load += " " + path;
    }
    lmtest::write_file(
        lmtest::join(etc_, "lumedra.conf"),
        lmtest::read_file(lmtest::join(etc_, "lumedra.conf")) + "control1=" + load + "\n");
    const Result r =
        Scanimage({"-d", "lumedra:0:2", "--source", "ADF", "--mode", "Color", "--resolution", "300",
                   "-x", "27.1", "-y", "20.33", "--batch=p%d.pnm", "--format=pnm"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Batch terminated, 3 pages scanned"), std::string::npos) << r.err;
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const testdoc::Document& sheet = sheets[i];
        EXPECT_EQ(Difference(
                      Image("p" + std::to_string(i + 1) + ".pnm"),
                      [&](uint32_t x, uint32_t y) {
                          // The window centred on the sheet, as wide as it.
                          const testdoc::Rgb p = sheet.at(x + (kSheetW - kW) / 2, y);
                          return Pixel{p.r, p.g, p.b};
                      },
                      kW, kSheetH, 3),
                  "");
    }
    EXPECT_FALSE(lmtest::file_exists(Work("p4.pnm")));
}

// scanimage -T: one scanline, byte by byte, stepped reads of every length;
// all must end in PASS.
TEST_F(SanePrograms, ScanimageConsistencyTestPasses) {
    const std::vector<std::string> cases[] = {
        {"-d", "lumedra:0:2", "--mode", "Color", "--resolution", "150"},
        {"-d", "lumedra:0:2", "--mode", "Lineart", "--resolution", "300"},
        {"-d", "lumedra:0:3", "--mode", "Gray", "--resolution", "100"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[1] + " " + args[3]);
        const Result r = Scanimage(Join(Join(args, kArea), {"-T"}));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("FAIL"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("stepped read, 3 bytes"), std::string::npos) << r.err;
    }
}

// ---- the network -------------------------------------------------------------------

// saned shares the scanners as users share them; scanimage on the same host
// reaches them through SANE's net backend. Debian's net backend connects only
// to SANE's port (6566; it takes no port in net.conf), so saned and the
// clients run in a network of the test's own where that port is free, or on
// the machine's loopback when the system gives no such network and nothing
// listens there.
class SaneNetwork : public SanePrograms {
protected:
    static constexpr int kSanePort = 6566;

    void SetUp() override {
        SanePrograms::SetUp();
        if (IsSkipped()) return;
        saned_ = FindProgram("saned");
        if (saned_.empty()) GTEST_SKIP() << "saned is not installed (Debian's sane-utils): skipped";
        std::string why;
        if (!PrivateNetwork(&why) && !PortFree(kSanePort))
            GTEST_SKIP() << why << ", and port " << kSanePort << " is taken: skipped";
        lmtest::write_file(lmtest::join(etc_, "saned.conf"),
                           "data_connect_timeout = 10000\nlocalhost\n127.0.0.1\n");
        client_ = lmtest::join(dir_, "client");
        lmtest::make_dirs(client_);
        lmtest::write_file(lmtest::join(client_, "dll.conf"), "net\n");
        lmtest::write_file(lmtest::join(client_, "net.conf"), "connect_timeout = 10\nlocalhost\n");
    }

    // saned on SANE's port with the backend's configuration of the test; it
    // serves each client in a process of its own.
    void StartSaned() {
        ASSERT_TRUE(server_.Start(
            {saned_, "-l", "-e", "-d", "3", "-b", "127.0.0.1", "-p", std::to_string(kSanePort)},
            work_, SaneEnv(etc_)));
        ASSERT_TRUE(WaitForListener(kSanePort, server_)) << server_.Stop();
    }

    std::string saned_, client_;
    Background server_;
};

TEST_F(SaneNetwork, PageOverTheNetworkIsTheDocument) {
    StartSaned();
    const Result list = Scanimage({"-L"}, client_);
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find(
                  "device `net:localhost:lumedra:0:2' is a LUMEDRA Quillon M3600F flatbed scanner"),
              std::string::npos)
        << list.out;
    const Result r = Scanimage(Join({"-d", "net:localhost:lumedra:0:2", "--mode", "Color",
                                     "--resolution", "300", "--format=png", "-o", "net.png"},
                                    kArea),
                               client_);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string log = server_.Stop();
    ASSERT_EQ(r.status, 0) << log;
    EXPECT_EQ(Difference(
                  Image("net.png"),
                  [](uint32_t x, uint32_t y) { return Chart(x + kLeft, y + kTop); }, kW, kH, 3),
              "");
}

// ---- twin scanners ------------------------------------------------------------------

// Rounds of each loop of the twin tests by default (LM_SELECT_ROUNDS for a
// long run).
constexpr int kTwinRounds = 3;

// A scanimage loop's page of the whole sheet of `device`, through the SANE
// configuration `etc`, into `folder` (a folder of each loop's own: Execute
// keeps the output there).
bool ScanSheet(const std::string& scanimage, const std::string& device, const std::string& folder,
               const Env& env, lmtest::Picture* page, std::string* error) {
    lmtest::make_dirs(folder);
    const std::string side = "27.1";  // a little over the sheet's 320 pixels at 300 dpi
    const Result r =
        Execute({scanimage, "-d", device, "--mode", "Color", "--resolution", "300", "--format=pnm",
                 "-l", "0", "-t", "0", "-x", side, "-y", side, "-o", "page.pnm"},
                folder, env);
    if (r.status != 0) {
        *error = "exit status " + std::to_string(r.status) + ": " + r.err;
        return false;
    }
    return ReadImage(lmtest::join(folder, "page.pnm"), page, error);
}

void ExpectNoneWrong(const lmtest::TwinTally tally[2], int loops) {
    for (int a = 0; a < 2; ++a) {
        SCOPED_TRACE("adapter " + std::to_string(a) + ": " + std::to_string(tally[a].rounds) +
                     " rounds of " + std::to_string(loops) + " processes at once");
        EXPECT_GT(tally[a].rounds, 0);
        EXPECT_EQ(tally[a].failed, 0) << tally[a].first_failure;
        EXPECT_EQ(tally[a].wrong, 0) << tally[a].first_wrong;
    }
}

// Two scanimage loops, one per twin, pick theirs at once through
// lmdrv32.ini, which every process shares. Each page must be its own
// scanner's sheet: a process that read the other's selection scanned the
// other sheet.
TEST_F(SanePrograms, TwinScannersEachGiveTheirOwnSheet) {
    const lmtest::TwinSheets sheets(dir_);
    UseTwins(sheets);
    lmtest::TwinTally tally[2];
    lmtest::RunTwinLoops(
        sheets, 2, lmtest::SelectRounds(kTwinRounds),
        [&](int a, int loop, lmtest::Picture* page, std::string* error) {
            return ScanSheet(scanimage_, lmtest::TwinSheets::Device(a),
                             Work("twin" + std::to_string(loop)), SaneEnv(etc_), page, error);
        },
        tally);
    ExpectNoneWrong(tally, 2);
}

// saned serving two clients at once, one per twin, each in a process of its
// own that picks its scanner while the other does: every page its own
// twin's sheet.
TEST_F(SaneNetwork, TwoClientsOfSanedEachGetTheirOwnTwin) {
    const lmtest::TwinSheets sheets(dir_);
    UseTwins(sheets);
    StartSaned();
    lmtest::TwinTally tally[2];
    lmtest::RunTwinLoops(
        sheets, 2, lmtest::SelectRounds(kTwinRounds),
        [&](int a, int loop, lmtest::Picture* page, std::string* error) {
            return ScanSheet(scanimage_, "net:localhost:" + lmtest::TwinSheets::Device(a),
                             Work("client" + std::to_string(loop)), SaneEnv(client_), page, error);
        },
        tally);
    const std::string log = server_.Stop();
    ExpectNoneWrong(tally, 2);
    if (HasFailure()) ADD_FAILURE() << "saned's log:\n" << log;
}

}  // namespace
}  // namespace sanetest
