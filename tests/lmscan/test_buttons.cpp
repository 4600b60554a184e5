// lmscan buttons as users run it: simulated scanners with push buttons on the
// bus, presses at given times on the virtual clock (--sim-at), the lines the
// watcher prints, the commands it runs, the pages it scans, a scanner that
// goes away and comes back, and the signals that end the watch.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "image_writer.h"
#include "lmscan_run.h"
#include "readback.h"
#include "test_env.h"

#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace lmscantest {
namespace {

// Drops every carriage return, so text with Windows line ends compares equal to expectations
// written with plain "\n".
std::string Unix(std::string text) {
    std::string out;
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}

// Overlapping matches count, because the search resumes one character after the last hit: "aa"
// occurs twice in "aaa". Tests use it with a non-empty part to demand an exact number of messages
// or lines.
size_t Occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The first list is taken by value and extended, so a shared list such as `two` can go into many
// calls without changing.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// "dev A T press N" at MS milliseconds of the watch.
std::vector<std::string> Press(int ms, const std::string& device, int button) {
    // Gives two arguments, the option and its value: Press(100, "0 2", 1) becomes "--sim-at" and
    // "100:dev 0 2 press 1". The device is written with a space here, while lmscan prints the same
    // scanner as lumedra:0:2.
    return {"--sim-at", std::to_string(ms) + ":dev " + device + " press " + std::to_string(button)};
}

// Adds nothing to the base fixture, but gives these tests a suite name of their own. Running
// lmscan, the working folder and the child process all come from LmscanTest.
class LmscanButtons : public LmscanTest {};

// ---- presses ----------------------------------------------------------------

struct PressCase {
    // Shown by SCOPED_TRACE, so a failure inside the loop tells which case it belongs to.
    const char* name;
    std::vector<std::string> args;  // scanners, -d, presses
    const char* lines;              // standard output
};

TEST_F(LmscanButtons, EachPressNamesScannerButtonAndOwner) {
    // Shared by all the cases. The order given here is also the order of selection unless a case
    // adds -d.
    const std::vector<std::string> two = {"--sim-model", "0:2:m3600f", "--sim-model", "0:3:m3600"};
    // The owner number is not a fixed property of a scanner: 0:3 is owner 2 beside 0:2, owner 1
    // once -d selects it, and owner 1 again when 1:4 joins. In the case with both presses at 100
    // ms the press on 0:3 is given first on the command line, yet 0:2 must be printed first.
    const PressCase cases[] = {
        {"first scanner, then the second, then the first again",
         Join(Join(Join(Join(two, Press(100, "0 2", 1)), Press(400, "0 3", 2)),
                   Press(700, "0 2", 3)),
              Press(1000, "0 2", 4)),
         "lumedra:0:2 button 1 (owner 1)\nlumedra:0:3 button 2 (owner 2)\n"
         "lumedra:0:2 button 3 (owner 1)\nlumedra:0:2 button 4 (owner 1)\n"},
        {"the second scanner first", Join(Join(two, Press(100, "0 3", 1)), Press(400, "0 2", 2)),
         "lumedra:0:3 button 1 (owner 2)\nlumedra:0:2 button 2 (owner 1)\n"},
        {"-d selects the second scanner first",
         Join(Join(Join(two, {"-d", "lumedra:0:3"}), Press(100, "0 3", 4)), Press(400, "0 2", 1)),
         "lumedra:0:3 button 4 (owner 1)\nlumedra:0:2 button 1 (owner 2)\n"},
        {"both pressed between two looks: the selected scanner first",
         Join(Join(two, Press(100, "0 3", 2)), Press(100, "0 2", 3)),
         "lumedra:0:2 button 3 (owner 1)\nlumedra:0:3 button 2 (owner 2)\n"},
        {"three scanners on two adapters: owners alternate, the latch names the scanner",
         Join(Join(Join(Join(two, {"--sim-model", "1:4:m2200d"}), Press(100, "1 4", 2)),
                   Press(400, "0 3", 1)),
              Press(700, "1 4", 3)),
         "lumedra:1:4 button 2 (owner 2)\nlumedra:0:3 button 1 (owner 1)\n"
         "lumedra:1:4 button 3 (owner 2)\n"},
    };
    for (const PressCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string expected = c.lines;
        // Nothing scans in this test, so each expected line stands for one press, and the number
        // of lines is the number of presses to wait for: 4 in the first case, 2 in the second. A
        // new case with lines other than presses would need its count given another way.
        const std::string count = std::to_string(Occurrences(expected, "\n"));
        const Result r = Lmscan(Join(
            {"buttons", "--sim-virtual-clock", "--timeout", "60000", "--count", count}, c.args));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Unix(r.out), expected) << r.err;
        // Checked in every case, also where -d selects 0:3: selecting one scanner must not stop
        // 0:2 from being watched.
        EXPECT_NE(r.err.find("watching the push buttons of lumedra:0:2"), std::string::npos)
            << r.err;
    }
}

// ---- actions ----------------------------------------------------------------

TEST_F(LmscanButtons, CommandsRunWithThePressInTheirEnvironment) {
#if defined(_WIN32)
    // The brackets show where LMSCAN_OUTPUT begins and ends, so a missing value can be seen in the
    // recorded line.
    const std::string record =
        "echo %LMSCAN_DEVICE% %LMSCAN_BUTTON% %LMSCAN_OWNER% [%LMSCAN_OUTPUT%]>>env.txt";
#else
    // ${LMSCAN_OUTPUT-} expands to nothing when the variable is not set, so a press without a scan
    // records "[]".
    const std::string record =
        "echo \"$LMSCAN_DEVICE $LMSCAN_BUTTON $LMSCAN_OWNER [${LMSCAN_OUTPUT-}]\" >> env.txt";
#endif
    // Button 2 matches both rules, "any" and "2", so its press must be recorded and must also run
    // "exit 3". The press of button 3 comes after that failure and shows that the watch goes on.
    const Result r =
        Lmscan(Join(Join(Join({"buttons", "--sim-virtual-clock", "--timeout", "60000", "--count",
                               "3", "--sim-model", "0:2:m3600f", "--sim-model", "0:3:m3600f",
                               "--on", "any=" + record, "--on", "2=exit 3"},
                              Press(100, "0 2", 1)),
                         Press(400, "0 3", 2)),
                    Press(700, "0 2", 3)));
    // A command that fails does not change the status of the watch itself.
    EXPECT_EQ(r.status, 0) << r.err;
#if defined(_WIN32)
    const std::string none = "[%LMSCAN_OUTPUT%]";  // cmd leaves a variable that is not set
#else
    const std::string none = "[]";
#endif
    // One line per press, in the order of the presses: the second reads "lumedra:0:3 2 2 []",
    // which is device, button and owner.
    EXPECT_EQ(Unix(lmtest::read_file(Work("env.txt"))), "lumedra:0:2 1 1 " + none +
                                                            "\nlumedra:0:3 2 2 " + none +
                                                            "\nlumedra:0:2 3 1 " + none + "\n");
    // Exactly one report, as the recording command succeeds for all three presses and only the
    // rule for button 2 fails.
    EXPECT_EQ(Occurrences(r.err, "the command ended with status 3"), 1u) << r.err;
    EXPECT_NE(r.err.find("lumedra:0:3 button 2: the command ended with status 3"),
              std::string::npos)
        << r.err;
}

// Test colour of a pixel, used both to write the document and to check the scans, so the two
// cannot drift apart. The casts keep the low eight bits: at x = 100, y = 50 red is 750, kept as
// 238, green is 250 ^ 100 = 158, and blue is 450, kept as 194. Neighbouring pixels differ, so a
// page shifted by one pixel or with swapped channels does not match.
Rgb Colour(uint32_t x, uint32_t y) {
    return {static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>((y * 5) ^ x),
            static_cast<uint8_t>((x + y) * 3)};
}

// Button 1 scans, button 2 does not; the files are numbered from the first
// free name (page-1.png is there already and stays) and hold the document.
TEST_F(LmscanButtons, PressesScanNumberedPages) {
    constexpr uint32_t kW = 160, kH = 120;
    WriteDocument(Work("doc.pnm"), kW, kH, Colour);
    // Takes the first name of the pattern before the watch starts. The text is no picture; it only
    // has to be found unchanged at the end.
    lmtest::write_file(Work("page-1.png"), "earlier");
#if defined(_WIN32)
    const std::string record = "echo %LMSCAN_OUTPUT%>>outputs.txt";
#else
    const std::string record = "echo \"$LMSCAN_OUTPUT\" >> outputs.txt";
#endif
    // The count is of presses, not of pages: two of the three presses scan.
    const std::vector<std::string> watch = {"buttons",        "--sim-virtual-clock",
                                            "--timeout",      "60000",
                                            "--count",        "3",
                                            "--sim-model",    "0:2:m3600f",
                                            "--sim-model",    "0:3:m3600",
                                            "--sim-document", Work("doc.pnm"),
                                            "--on",           "any=" + record};
    // The area is given through Mm so that at 300 dpi the page comes out at exactly kW by kH
    // pixels, as asserted below. Without that match the pixel by pixel comparison would not line
    // up.
    const std::vector<std::string> scan = {"--scan-on", "1",     "-o",           "page-%d.png",
                                           "--mode",    "color", "-x",           Mm(kW),
                                           "-y",        Mm(kH),  "--resolution", "300"};
    const Result r =
        Lmscan(Join(Join(Join(Join(watch, scan), Press(100, "0 2", 1)), Press(400, "0 2", 2)),
                    Press(700, "0 3", 1)));
    EXPECT_EQ(r.status, 0) << r.err;
    // A press that scans gives two lines, the press and then the file; button 2 gives only the
    // first. The numbering runs on across scanners: 0:2 writes page-2.png and 0:3 page-3.png.
    EXPECT_EQ(Unix(r.out),
              "lumedra:0:2 button 1 (owner 1)\nlumedra:0:2 scanned page-2.png\n"
              "lumedra:0:2 button 2 (owner 1)\n"
              "lumedra:0:3 button 1 (owner 2)\nlumedra:0:3 scanned page-3.png\n");
#if defined(_WIN32)
    // cmd leaves a variable that is not set as it stands
    EXPECT_EQ(Unix(lmtest::read_file(Work("outputs.txt"))),
              "page-2.png\n%LMSCAN_OUTPUT%\npage-3.png\n");
#else
    // The empty line in the middle belongs to button 2, whose command runs without an output file.
    EXPECT_EQ(lmtest::read_file(Work("outputs.txt")), "page-2.png\n\npage-3.png\n");
#endif
    EXPECT_EQ(lmtest::read_file(Work("page-1.png")), "earlier");
    // The complete list of files, so a leftover partial page or an extra number fails here.
    EXPECT_EQ(Files(), (std::vector<std::string>{"doc.pnm", "outputs.txt", "page-1.png",
                                                 "page-2.png", "page-3.png"}));
    for (const char* name : {"page-2.png", "page-3.png"}) {
        SCOPED_TRACE(name);
        std::vector<lmtest::Picture> pages;
        std::string error;
        // Fatal, like the checks on page count, size and channels that follow: the loop below
        // indexes the pixels directly and must not run on a picture of another shape.
        ASSERT_TRUE(lmtest::ReadPictures(lmscan::Format::Png, Work(name), 300, 300, &pages, &error))
            << error;
        ASSERT_EQ(pages.size(), 1u);
        const lmtest::Picture& p = pages[0];
        ASSERT_EQ(p.width, kW);
        ASSERT_EQ(p.height, kH);
        ASSERT_EQ(p.channels, 3);
        // Counted and checked once, so a wrong page gives one failure rather than up to 160 * 120
        // = 19200.
        size_t differ = 0;
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const Rgb d = Colour(x, y);
                // Rows are packed without padding, three bytes to a pixel: x = 5, y = 2 starts at
                // byte (2 * 160 + 5) * 3 = 975.
                const uint8_t* px = &p.pixels[(size_t(y) * kW + x) * 3];
                differ += px[0] != d.r || px[1] != d.g || px[2] != d.b;
            }
        EXPECT_EQ(differ, 0u);
    }
}

// ---- a scanner that goes away -----------------------------------------------

// The scanner at GONE stops answering at 300 ms and answers again at 8 s; a
// press on it at 500 ms is seen once it is back. A scan meanwhile (which
// opens the driver, and so looks for the scanners again) does not lose it.
TEST_F(LmscanButtons, ScannerGoneAndBackIsReportedAndTheWatchGoesOn) {
    // In the third case button 3, pressed at 1000 ms, is printed before button 2, pressed at 500
    // ms, because the press on the absent scanner is only seen after 8000 ms. In the second case
    // the same scanner gives both lines, one from before it went and one from after it came back.
    const struct {
        // In the form the --sim-at controls take, such as "0 3".
        const char* gone;
        bool scan_meanwhile;  // a press on 0:2 at 1000 ms scans
        const char* lines;
    } cases[] = {
        {"0 3", false, "lumedra:0:2 button 1 (owner 1)\nlumedra:0:3 button 2 (owner 2)\n"},
        {"0 2", false, "lumedra:0:2 button 1 (owner 1)\nlumedra:0:2 button 2 (owner 1)\n"},
        {"0 3", true,
         "lumedra:0:2 button 1 (owner 1)\nlumedra:0:2 button 3 (owner 1)\n"
         "lumedra:0:2 scanned button-1.pnm\nlumedra:0:3 button 2 (owner 2)\n"},
    };
    for (const auto& c : cases) {
        const std::string gone = c.gone;
        SCOPED_TRACE(gone + (c.scan_meanwhile ? ", a scan meanwhile" : ""));
        // Turns "0 3" into "lumedra:0:3", the name used in messages. The fixed positions hold only
        // while the first number has a single digit.
        const std::string name = "lumedra:" + gone.substr(0, 1) + ":" + gone.substr(2);
        // The press at 100 ms comes before the fault at 300 ms and the one at 500 ms falls inside
        // it. The count has to include the late press, or the watch would end before the scanner
        // returns.
        std::vector<std::string> args =
            Join(Join({"buttons", "--sim-virtual-clock", "--timeout", "60000", "--count",
                       c.scan_meanwhile ? "3" : "2", "--sim-model", "0:2:m3600f", "--sim-model",
                       "0:3:m3600f", "--sim-at", "300:dev " + gone + " fault any gone", "--sim-at",
                       "8000:dev " + gone + " fault clear"},
                      Press(100, "0 2", 1)),
                 Press(500, gone, 2));
        // No -o is given, so the expected line also fixes the default file name, button-1.pnm.
        if (c.scan_meanwhile)
            args = Join(Join(args, Press(1000, "0 2", 3)),
                        {"--scan-on", "3", "--mode", "gray", "-x", "20", "-y", "20"});
        const Result r = Lmscan(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Unix(r.out), c.lines) << r.err;
        // The scanner is away for 7.7 s of the virtual clock, many looks long, and must still be
        // reported once and not at every look.
        EXPECT_EQ(Occurrences(r.err, name + " is not answering; waiting for it"), 1u) << r.err;
        EXPECT_EQ(Occurrences(r.err, name + " is back"), 1u) << r.err;
        EXPECT_LT(r.err.find("is not answering"), r.err.find("is back"));
    }
}

// ---- scanners without buttons -----------------------------------------------

TEST_F(LmscanButtons, ScannerWithoutButtonsIsReported) {
    {
        // No clock, count or timeout is needed: with nothing to watch the command ends by itself
        // with status 3. The model is given without an address and appears as lumedra:0:2.
        const Result r = Lmscan({"buttons", "--sim-model", "m3300"});
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_NE(r.err.find("lumedra:0:2 ("), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("M3300 "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(") has no push buttons"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("no scanner with push buttons"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    {  // the others are watched
        const Result r =
            Lmscan(Join({"buttons", "--sim-virtual-clock", "--timeout", "60000", "--count", "1",
                         "--sim-model", "0:2:m3300", "--sim-model", "0:3:m3600f"},
                        Press(100, "0 3", 1)));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(") has no push buttons"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("watching the push buttons of lumedra:0:3"), std::string::npos)
            << r.err;
        // 0:3 is the only scanner watched and still presses as owner 2, so the scanner without
        // buttons does not shift the owner numbers.
        EXPECT_EQ(Unix(r.out), "lumedra:0:3 button 1 (owner 2)\n");
    }
}

// ---- the command line -------------------------------------------------------

TEST_F(LmscanButtons, BadOptionsAreRefusedWithTheUsageStatus) {
    // Each message is a part of the one line expected on standard error. Some cases pin down which
    // option gets named: --batch-count is refused as --batch, and "--region 1" is reported for the
    // option, not for the stray "1" after it.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--interval", "0"}, "--interval: not a number of milliseconds"},
        {{"--interval=fast"}, "--interval: not a number of milliseconds"},
        {{"--interval"}, "option '--interval' needs a value"},
        {{"--on", "1"}, "--on: expected BUTTON=COMMAND"},
        {{"--on", "first=ls"}, "--on: expected BUTTON=COMMAND"},
        {{"--on", "1="}, "--on: expected BUTTON=COMMAND"},
        {{"--scan-on", "0"}, "--scan-on: not a button"},
        {{"--count", "0"}, "--count: not a number of presses"},
        {{"--timeout", "-5"}, "--timeout: not a number of milliseconds"},
        {{"--sim-at", "soon:dev 0 2 press 1"}, "--sim-at: expected MS:CONTROL"},
        {{"--scan-on", "1", "-o", "page.png"}, "has no %d for the scan's number"},
        {{"-o", "page-%d.png"}, "-o names the files of --scan-on"},
        {{"--batch"}, "--batch is not an option of lmscan buttons"},
        {{"-L"}, "-L is not an option of lmscan buttons"},
        {{"--mode"}, "option '--mode' needs a value"},
        {{"--frobnicate"}, "unknown option '--frobnicate' (lmscan buttons --help lists them)"},
        {{"-Z"}, "unknown option '-Z' (lmscan buttons --help lists them)"},
        {{"--region", "1"}, "unknown option '--region' (lmscan buttons --help lists them)"},
        {{"page.png"}, "unexpected argument 'page.png' (lmscan buttons --help lists them)"},
        {{"--count"}, "option '--count' needs a value"},
        {{"--on"}, "option '--on' needs a value"},
        {{"-d"}, "option '-d' needs a value"},
        {{"--invert=yes"}, "option '--invert' takes no value"},
        {{"--batch-count", "2"}, "--batch is not an option of lmscan buttons"},
        {{"--default-paper"}, "--default-paper is not an option of lmscan buttons"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // A scanner with buttons is present in every case, so a refusal comes from the options and
        // not from having nothing to watch.
        const Result r = Lmscan(Join({"buttons", "--sim-model", "m3600f"}, c.args));
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // One line and no more: the first problem ends the run without a second message or the
        // whole usage text.
        EXPECT_EQ(Occurrences(r.err, "\n"), 1u) << r.err;
    }
    // Help that is asked for is a success and goes to standard output, unlike the refusals above.
    const Result help = Lmscan({"buttons", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: lmscan buttons"), std::string::npos);
    EXPECT_NE(help.out.find("--on N=COMMAND"), std::string::npos);
}

// ---- ending the watch -------------------------------------------------------

// Waits (real clock, a short while) until `file` in the run's folder holds
// `text`.
bool WaitFor(const std::string& file, const std::string& text) {
    // At most 1000 tries 10 ms apart, so about ten seconds before the wait gives up.
    for (int i = 0; i < 1000; ++i) {
        // With an empty text it is enough that the file exists, which suits files whose content
        // does not matter or is still being written.
        if (text.empty() ? lmtest::file_exists(file)
                         : lmtest::read_file(file).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

#if defined(_WIN32)

TEST_F(LmscanButtons, InterruptEndsTheWatchCleanly) {
    Start({"buttons", "--sim-model", "m3600f", "--interval", "50"}, /*interruptible=*/true);
    // The interrupt is sent only after this line is out; sooner, it could arrive before the watch
    // has begun.
    ASSERT_TRUE(WaitFor(lmtest::join(dir_, "stderr.txt"), "watching"));
    Interrupt();
    const Result r = Wait();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("stopped after 0 presses"), std::string::npos) << r.err;
}

#else

// A signal while waiting, while a press's command runs and while its scan
// runs: the command and the scan are finished, then a clean line and status
// 0 within a few seconds; a second signal during the scan ends the page
// (130, no file).
TEST_F(LmscanButtons, SignalsEndTheWatchCleanly) {
    // A page of `lines` lines, every command 20 ms late.
    const auto scan = [](int lines) {
        // The latency makes the length of the page decide how long the scan lasts, so a case can
        // choose how much time its signals have to arrive in.
        return std::vector<std::string>{
            "--scan-on",     "1",  "-o",    "page-%d.png", "--mode",
            "color",         "-x", Mm(600), "-y",          Mm(static_cast<uint32_t>(lines)),
            "--sim-latency", "20"};
    };
    const struct {
        const char* name;
        std::vector<int> signals;
        std::vector<std::string> args;
        // Its appearance shows that the command or the scan is under way: started.txt is written
        // before the sleep, and the ".part" file is there while the page is being read.
        const char* wait_file;  // in the working folder, else standard error
        int status;
        const char* line;
        // Everything that may be in the working folder afterwards. A finished scan leaves
        // page-1.png without its ".part" file, and an ended one leaves nothing.
        std::vector<std::string> files;
    } cases[] = {
        {"SIGTERM waiting", {SIGTERM}, {}, nullptr, 0, "stopped after 0 presses\n", {}},
        {"SIGINT waiting", {SIGINT}, {}, nullptr, 0, "stopped after 0 presses\n", {}},
        {"SIGTERM during a command",
         {SIGTERM},
         {"--on", "any=echo start > started.txt; sleep 0.5; echo done > done.txt"},
         "started.txt",
         0,
         "stopped after 1 press\n",
         {"done.txt", "started.txt"}},
        {"SIGTERM during a scan",
         {SIGTERM},
         scan(360),
         "page-1.png.part",
         0,
         "stopped after 1 press\n",
         {"page-1.png"}},
        // The second signal must arrive while the page is still being read,
        // also on a loaded machine: a page of about 90 blocks, which takes
        // seconds (the second signal ends it at once).
        {"two SIGINTs during a scan",
         {SIGINT, SIGINT},
         scan(3000),
         "page-1.png.part",
         130,
         "interrupted: page 1 was ended",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder. A started.txt or ".part" file from an earlier case would end
        // the wait too soon, and an old page-1.png would push the next scan to page-2.png.
        for (const std::string& name : Files()) std::filesystem::remove(Work(name));
        std::vector<std::string> args = {"buttons", "--sim-model", "m3600f", "--interval", "50"};
        // Cases without arguments of their own get no press, so they are signalled while the watch
        // is idle. The others are pressed at 0 ms, at the start of the watch.
        if (!c.args.empty()) args = Join(Join(args, c.args), Press(0, "0 2", 1));
        Start(args);
        // A null wait_file means waiting for the "watching" line on standard error instead.
        ASSERT_TRUE(c.wait_file ? WaitFor(Work(c.wait_file), "")
                                : WaitFor(lmtest::join(dir_, "stderr.txt"), "watching"));
        for (int signal : c.signals) {  // apart: a signal pending is not counted twice
            kill(child_.pid, signal);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        int status = 0;
        pid_t ended = 0;
        for (int i = 0; i < 500 && ended == 0; ++i) {
            // WNOHANG makes waitpid return 0 while the child still runs, so the loop can give up
            // after 500 * 10 ms = 5 s instead of blocking for good.
            ended = waitpid(child_.pid, &status, WNOHANG);
            if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A child that ignored the signal is killed first, so that the Wait below has an end to
        // collect and the test can report the failure.
        if (ended == 0) kill(child_.pid, SIGKILL);
        const Result r = Wait();
        ASSERT_NE(ended, 0) << "still running 5 s after the signal";
        const std::string err = lmtest::read_file(lmtest::join(dir_, "stderr.txt"));
        // The status is the one from the waitpid above, which has already collected the child.
        // WIFEXITED matters for the 130 case: lmscan must return 130 itself, and a process killed
        // by SIGINT would not pass.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << status << " " << err;
        EXPECT_NE(err.find(c.line), std::string::npos) << err;
        EXPECT_EQ(Files(), c.files);
        // The command writes "done" only after its half second of sleep, so this text shows that
        // the signal did not cut it short.
        if (std::find(c.files.begin(), c.files.end(), "done.txt") != c.files.end()) {
            EXPECT_EQ(lmtest::read_file(Work("done.txt")), "done\n");
        }
        // Only the case with a single signal during a scan expects a page; its 360 lines are the
        // number passed to scan().
        if (!c.files.empty() && c.files[0] == "page-1.png") {
            std::vector<lmtest::Picture> pages;
            std::string error;
            ASSERT_TRUE(lmtest::ReadPictures(lmscan::Format::Png, Work("page-1.png"), 300, 300,
                                             &pages, &error))
                << error;
            EXPECT_EQ(pages.at(0).height, 360u);  // the whole page
        }
    }
}

#endif

}  // namespace
}  // namespace lmscantest
