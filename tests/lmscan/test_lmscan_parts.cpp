// lmscan's pieces that need no scanner: the command line (and its fuzz
// target over hostile input), batch file names, ink coverage.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devices.h"
#include "options.h"
#include "page_loop.h"

// Feeds literal inputs to lmscan's option parsers, position parser, page-name builder and ink
// measure, and compares what comes back, so no program is started and no page is scanned. The
// parser tests share two helpers that turn a word list into an argument vector with a program name
// in front. Each parse fills a fresh Options, which is then read field by field, or the error text
// is searched when a refusal is expected. The fuzz entry point is declared by hand with C linkage,
// so this signature must stay in step with its definition.
extern "C" int lm_fuzz_options(const uint8_t* data, size_t size);

namespace {

// Takes the words by value because the parser wants writable char pointers. The program name goes
// in before any pointer is taken: inserting later could move the strings and leave argv dangling.
// argv has no closing null entry, so the count is the only bound.
bool Parse(std::vector<std::string> words, lmscan::Options* o, std::string* error) {
    words.insert(words.begin(), "lmscan");
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    return lmscan::ParseOptions(static_cast<int>(words.size()), argv.data(), o, error);
}

// -d names a position when it is lumedra:A:T or A:T as FindDevice spells
// positions: then only that position is asked; any other name needs the
// whole list (a device's text, vendor and product).
TEST(LmscanDevices, NamedPositionOnlyForThePositionForms) {
    // The near misses fix how strict the form is: a leading zero ("02:2"), a sign ("0:+2"), a
    // missing half, a third part and an adapter as large as 9999 all give no position, while the
    // prefix matches in either case.
    const struct {
        const char* name;
        int adapter, target;  // -1: no position
    } cases[] = {
        {"lumedra:0:2", 0, 2}, {"LUMEDRA:3:6", 3, 6},
        {"1:4", 1, 4},         {"0:0", 0, 0},
        {"0:7", 0, 7},         {"02:2", -1, -1},
        {"0:+2", -1, -1},      {"0:", -1, -1},
        {":2", -1, -1},        {"a:b", -1, -1},
        {"1:2:3", -1, -1},     {"", -1, -1},
        {"lumedra:", -1, -1},  {"SCSI ID#2 - LUMEDRA", -1, -1},
        {"quillon", -1, -1},   {"9999:1", -1, -1},
    };
    for (const auto& c : cases) {
        const std::optional<lmscan::Position> p = lmscan::NamedPosition(c.name);
        if (c.adapter < 0) {
            EXPECT_FALSE(p.has_value()) << c.name;
            continue;
        }
        // Must be fatal: the lines below dereference the optional, which is undefined when it is
        // empty.
        ASSERT_TRUE(p.has_value()) << c.name;
        EXPECT_EQ(p->adapter, c.adapter) << c.name;
        EXPECT_EQ(p->target, c.target) << c.name;
    }
}

TEST(LmscanOptions, ValuesInEveryForm) {
    lmscan::Options o;
    std::string error;
    // The bare -b comes after --batch=p%03d.tif and must not clear the pattern already given.
    ASSERT_TRUE(Parse({"-dlumedra:0:2", "--resolution=150dpi", "-x", "100.5", "--batch=p%03d.tif",
                       "--skip-blank", "-o", "f", "--output-file=g", "-b"},
                      &o, &error))
        << error;
    EXPECT_EQ(o.device, "lumedra:0:2");
    EXPECT_EQ(o.resolution, 150);
    EXPECT_DOUBLE_EQ(*o.width, 100.5);
    EXPECT_EQ(o.batch_pattern, "p%03d.tif");
    // Without a value the threshold is 0.05, and the -o that follows is still read as an option of
    // its own.
    EXPECT_DOUBLE_EQ(*o.skip_blank, 0.05);
    EXPECT_EQ(o.output, "g");  // the last one counts
}

TEST(LmscanOptions, RefusalsSayWhy) {
    // Each reason is a fragment looked for anywhere in the error. --l shows that a shortened long
    // option is not accepted, and --interval and --force, which subcommands take, are unknown to
    // the scan.
    const std::vector<std::pair<std::vector<std::string>, const char*>> cases = {
        {{"--resolution", "high"}, "--resolution: not a whole number: 'high'"},
        {{"--resolution"}, "option '--resolution' needs a value"},
        {{"--invert=yes"}, "option '--invert' takes no value"},
        {{"--batch=out.pnm"}, "has no %d"},
        {{"--format", "gif"}, "unknown format 'gif'"},
        {{"--skip-blank=120"}, "not a percentage"},
        {{"-Z"}, "unknown option '-Z'"},
        {{"--l", "5"}, "unknown option '--l'"},
        {{"page.pnm"}, "unexpected argument 'page.pnm'"},
        {{"--sim-after-page", "x:dev"}, "expected N:CONTROL"},
        {{"--"}, "unexpected argument '--' (lmscan --help lists the options)"},
        {{"--interval", "5"}, "unknown option '--interval' (lmscan --help lists them)"},
        {{"--force"}, "unknown option '--force' (lmscan --help lists them)"},
        {{"-d", "lumedra:0:2", "--choose-scanner"}, "--choose-scanner and -d DEVICE exclude"},
    };
    for (const auto& [words, reason] : cases) {
        lmscan::Options o;
        std::string error;
        EXPECT_FALSE(Parse(words, &o, &error)) << words[0];
        EXPECT_NE(error.find(reason), std::string::npos) << error;
    }
}

// Same pointer rules as Parse. The subcommand is chosen by the enum, so the first word is only a
// placeholder.
bool ParseFor(lmscan::Command command, std::vector<std::string> words, lmscan::Options* o,
              std::string* error) {
    words.insert(words.begin(), "command");
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    return lmscan::ParseCommandLine(command, static_cast<int>(words.size()), argv.data(), o, error);
}

// The subcommands' options go through the same table as the scan's: values
// in every form, and the scan's options where the subcommand takes them.
TEST(LmscanOptions, SubcommandsShareTheTable) {
    lmscan::Options b;
    std::string error;
    // --on=2=lpr x holds two equals signs: the first ends the option name, the second parts button
    // 2 from its command, whose space is kept.
    ASSERT_TRUE(ParseFor(lmscan::Command::Buttons,
                         {"--on=2=lpr x", "--scan-on", "any", "--sim-at", "500:dev 0 2 press 1",
                          "--sim-at=100:dev 0 2 press 2", "--interval=50", "--count", "3",
                          "-dlumedra:0:3", "--mode", "gray", "-o", "s-%d.png"},
                         &b, &error))
        << error;
    ASSERT_EQ(b.on_press.size(), 1u);
    EXPECT_EQ(b.on_press[0].button, 2);
    EXPECT_EQ(b.on_press[0].command, "lpr x");
    EXPECT_EQ(b.scan_on, std::vector<int>{lmscan::kAnyButton});
    ASSERT_EQ(b.sim_at.size(), 2u);  // by time
    // Given as 500 then 100, stored as 100 then 500.
    EXPECT_EQ(b.sim_at[0], (std::pair<uint32_t, std::string>{100, "dev 0 2 press 2"}));
    EXPECT_EQ(b.interval_ms, 50);
    EXPECT_EQ(b.press_count, 3);
    EXPECT_EQ(b.device, "lumedra:0:3");
    EXPECT_EQ(b.mode, "gray");

    lmscan::Options f;
    // The action and the file are plain words that may stand between options; the first is the
    // action, the second the file.
    ASSERT_TRUE(ParseFor(lmscan::Command::Flash,
                         {"--region=1", "write", "-v", "--device", "lumedra:0:2", "image.bin",
                          "--force", "--sim-model", "m3300"},
                         &f, &error))
        << error;
    EXPECT_EQ(f.flash_action, "write");
    EXPECT_EQ(f.flash_file, "image.bin");
    EXPECT_EQ(f.flash_region, 1);
    EXPECT_TRUE(f.flash_force);
    EXPECT_TRUE(f.verbose);
    EXPECT_EQ(f.device, "lumedra:0:2");
    EXPECT_EQ(f.sim_scanners, std::vector<std::string>{"m3300"});

    lmscan::Options help;  // --help alone needs no action
    EXPECT_TRUE(ParseFor(lmscan::Command::Flash, {"-h"}, &help, &error)) << error;
    EXPECT_TRUE(help.help);
}

TEST(LmscanOptions, FuzzTargetTakesHostileInput) {
    // 1e400 is beyond the range of a double, and nan makes every ordered comparison false, so a
    // simple range check can miss it.
    const char* inputs[] = {"",
                            "\n\n\n",
                            "--batch=%\n",
                            "--batch=%99999999999d\n",
                            "--batch=%d%d%n\n-b",
                            "-d\n",
                            "--=\n--\n-",
                            "--sim-after-page\n0:\n",
                            "--batch-start\n-1\n",
                            "-x\n1e400\n",
                            "--skip-blank=nan\n"};
    // strlen leaves the terminating zero out of the size, so the target may not count on one.
    // Returning at all is the main check.
    for (const char* in : inputs)
        EXPECT_EQ(lm_fuzz_options(reinterpret_cast<const uint8_t*>(in), std::strlen(in)), 0) << in;
}

TEST(LmscanBatch, FileNames) {
    EXPECT_EQ(lmscan::PageFileName("out%d.pnm", 7), "out7.pnm");
    EXPECT_EQ(lmscan::PageFileName("p%03d.tif", 7), "p007.tif");
    // Only the first %d is replaced; a second one stays as text.
    EXPECT_EQ(lmscan::PageFileName("a/%d-%d.png", 12), "a/12-%d.png");
    EXPECT_EQ(lmscan::PageFileName("%x.png", 1), "%x.png");
}

TEST(LmscanBlank, InkCoverage) {
    // 16 x 2 line art: 4 black pixels of 32.
    const uint8_t bits[] = {0xF0, 0x00, 0x00, 0x00};
    // In line art a set bit is ink: 0xF0 holds 4, and 4 / 32 is 12.5 %.
    EXPECT_DOUBLE_EQ(lmscan::InkPercent(bits, 16, 2, 2, 1, 1), 12.5);
    const uint8_t grey[] = {0, 127, 128, 255};
    // The cut lies between 127 and 128, so 2 of 4 pixels are dark.
    EXPECT_DOUBLE_EQ(lmscan::InkPercent(grey, 4, 1, 4, 8, 1), 50.0);
    const uint8_t nibbles[] = {0x07, 0x8F};  // 0, 7 dark; 8, 15 light
    EXPECT_DOUBLE_EQ(lmscan::InkPercent(nibbles, 4, 1, 2, 4, 1), 50.0);
    const uint8_t rgb[] = {255, 255, 255, 0, 0, 255};  // white; blue is dark
    // Counted by pixel, not by sample: 1 dark pixel of 2 is 50 %, where 2 zero samples of 6 would
    // give 33 %.
    EXPECT_DOUBLE_EQ(lmscan::InkPercent(rgb, 2, 1, 6, 8, 3), 50.0);
}

}  // namespace
