// The command log, the state report, clearing, and the refusal of malformed
// controls (with the fuzz target's smoke run over hostile input).
#include <cstring>

#include "sim_fixture.h"
#include "simscanner/command_log_reader.h"

// Drives simulated devices through text controls and raw commands, and compares the replies, the
// log and the state report. Controls set up faults that later commands run into, so the order of
// the two within a test is part of what it expects. The log and the state report are then read
// back through the same control path. The fuzz target is declared by hand with C linkage, so this
// signature has to match its definition: the linker would not notice different parameters.
extern "C" int lm_fuzz_controls(const uint8_t* data, size_t size);

namespace simtest {
namespace {

// Each fault carries count=1, so that it is used up by the command right after it and leaves the
// next one alone.
TEST(CommandLog, OneLinePerCommandWithOutcomeAndDataOut) {
    auto dev = make_device("scanner");
    inquiry(*dev);
    run(*dev, {0x03, 0, 0, 0, 0, 0});
    // This command is refused with 05/24/00, yet its two data bytes still appear in the log, while
    // xfer stays 0.
    run(*dev, {0x2A, 0, 0x84, 0, 0, 0, 0, 0, 2, 0}, DataDir::Out, {0xA5, 0x01});
    ctl(*dev, "fault 0x00 hang count=1");
    run(*dev, {0x00, 0, 0, 0, 0, 0});
    ctl(*dev, "fault 0x12 late 250 count=1");
    // The allocation length of 36 is below the host's 40 bytes, so that len=40 and xfer=36 show
    // the two figures are logged separately.
    inquiry(*dev, 36, 40);
    ctl(*dev, "fault 0x12 host 0x11 count=1");
    inquiry(*dev);
    // The host status is written in hex without a prefix, so fault value 0x11 appears as host=11.
    // The data field appears here for data-out only, and the delivery field only where an answer
    // is late or never comes.
    EXPECT_EQ(lines(ctl(*dev, "log")),
              (std::vector<std::string>{
                  "120000006000 dir=in len=512 status=00 host=00 sense=- xfer=96",
                  "030000000000 dir=none len=0 status=02 host=00 sense=05/20/00 xfer=0",
                  "2a008400000000000200 dir=out len=2 status=02 host=00 sense=05/24/00 xfer=0 "
                  "data=a501",
                  "000000000000 dir=none len=0 status=00 host=00 sense=- xfer=0 delivery=never",
                  "120000002400 dir=in len=40 status=00 host=00 sense=- xfer=36 delivery=late:250",
                  "120000006000 dir=in len=512 status=00 host=11 sense=- xfer=0",
              }));
}

// The reader takes back what the log wrote: the commands, their direction,
// the host's length and the data sent.
TEST(CommandLog, ReaderTakesBackWhatTheLogWrote) {
    // The three commands cover one direction each: in, out and none. The last one hangs, so its
    // line also carries a delivery field, which the reader has to get past.
    auto dev = make_device("scanner");
    inquiry(*dev);
    run(*dev, {0x2A, 0, 0x84, 0, 0, 0, 0, 0, 2, 0}, DataDir::Out, {0xA5, 0x01});
    ctl(*dev, "fault 0x00 hang count=1");
    run(*dev, {0x00, 0, 0, 0, 0, 0});
    const std::vector<simscsi::LoggedCommand> log = simscsi::parse_log(ctl(*dev, "log"));
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].cdb, (std::vector<uint8_t>{0x12, 0, 0, 0, 0x60, 0}));
    EXPECT_EQ(log[0].dir, DataDir::In);
    EXPECT_EQ(log[0].len, 512u);
    EXPECT_TRUE(log[0].data.empty());
    EXPECT_EQ(log[1].cdb, (std::vector<uint8_t>{0x2A, 0, 0x84, 0, 0, 0, 0, 0, 2, 0}));
    EXPECT_EQ(log[1].dir, DataDir::Out);
    EXPECT_EQ(log[1].data, (std::vector<uint8_t>{0xA5, 0x01}));
    EXPECT_EQ(log[2].dir, DataDir::None);
    EXPECT_EQ(log[2].len, 0u);
}

// The refused lines are empty, blank, or hold a bad hex string: a non-hex letter, an odd number of
// digits, or a bad digit in the data. A lone "-" in place of the CDB still counts as a command.
TEST(CommandLog, ReaderSkipsLinesWithoutACommand) {
    const struct {
        const char* line;
        bool command;
    } cases[] = {
        {"", false},
        {"   ", false},
        {"12zz00006000 dir=in len=512", false},
        {"12000 dir=in len=512", false},
        {"2a0084000000 dir=out len=2 data=a5x1", false},
        {"- dir=none len=0", true},
        {"120000006000 dir=in len=512 status=00 host=00 sense=- xfer=96", true},
    };
    for (const auto& c : cases) {
        simscsi::LoggedCommand out;
        EXPECT_EQ(simscsi::parse_log_line(c.line, &out), c.command) << '"' << c.line << '"';
    }
    // Of the three lines only the middle one is a command; the reader drops the others without
    // giving up on the rest of the text.
    EXPECT_EQ(simscsi::parse_log("bad\n030000000000 dir=none len=0\n\n").size(), 1u);
}

TEST(CommandLog, ClearingKeepsTheDeviceState) {
    auto dev = make_device("scanner:m1200");
    // The reservation is made before the fault is set, since a fault on any command would answer
    // this one with busy. It is the device state that has to outlive both clears below.
    run(*dev, {0x16, 0, 0, 0, 0, 0});
    ctl(*dev, "fault any busy");
    // Only the reserve command is in the log: setting a fault is a control and is not logged as a
    // command.
    EXPECT_EQ(state_value(*dev, "logged"), "1");
    ctl(*dev, "log clear");
    EXPECT_EQ(ctl(*dev, "log"), "");
    EXPECT_EQ(state_value(*dev, "faults"), "1") << "log clear leaves the faults";
    ctl(*dev, "clear");
    EXPECT_EQ(ctl(*dev, "faults"), "");
    // Good status here shows that the busy fault, which had no count to run out, is really gone.
    // This command is also the one that logged=1 reports below.
    EXPECT_EQ(run(*dev, {0x00, 0, 0, 0, 0, 0}).out.status, 0);
    // The commands counter is 2, for the reserve and the ready check, because clearing does not
    // reset it, while the log holds only the command sent after the clear. reserved=1 shows that
    // the reservation survived.
    EXPECT_EQ(
        lines(ctl(*dev, "state")),
        (std::vector<std::string>{
            "model=m1200", "product=Quillon M1200", "reserved=1", "flatbed=chart",
            "feeder_sheets=0", "feeder_fed=0", "feeder_jam=off", "feeder_cover=closed", "window=-",
            "page=-", "pages=0", "end_of_page=0", "object_position=-", "shading=flat",
            "gains=unity", "commands=2", "faults=0", "logged=1", "log_dropped=0"}));
}

TEST(CommandLog, KeepsTheNewestEntriesWhenFull) {
    auto dev = make_device("disk");
    // The loop goes four commands past the log's 4096 entries, so 4100 - 4096 = 4 are dropped,
    // while the commands counter goes on to 4100.
    for (int i = 0; i < 4100; ++i) run(*dev, {0x00, 0, 0, 0, 0, 0});
    EXPECT_EQ(state_value(*dev, "logged"), "4096");
    EXPECT_EQ(state_value(*dev, "log_dropped"), "4");
    EXPECT_EQ(state_value(*dev, "commands"), "4100");
}

TEST(Controls, RefusesMalformedControlsWithAReason) {
    // Many lines are one step away from an accepted form, to pin the limits: sense key 10 is hex
    // and exceeds four bits, host 0x100 exceeds a byte, and 4294967296 is one more than 32 bits
    // hold. Options given twice, trailing words and upper-case control names are refused too.
    const char* kBad[] = {
        "",
        "bogus",
        "FAULT 0x12 busy",
        "fault",
        "fault 0x12",
        "fault clear now",
        "fault 0x123 busy",
        "fault 0x busy",
        "fault zz busy",
        "fault -1 busy",
        "fault 0x12 explode",
        "fault 0x12 late",
        "fault 0x12 late -5",
        "fault 0x12 late 5ms",
        "fault 0x12 late 99999999999",
        "fault 0x12 check",
        "fault 0x12 check 5/24",
        "fault 0x12 check 10/24/00",
        "fault 0x12 check 05/2400/00",
        "fault 0x12 check 05//00",
        "fault 0x12 check 05/24/00/00",
        "fault 0x12 host 0",
        "fault 0x12 host xyz",
        "fault 0x12 host 0x100",
        "fault 0x12 short",
        "fault 0x12 short 4294967296",
        "fault any notready",
        "fault any notready 0",
        "fault any notready 2 count=3",
        "fault 0x12 busy count=0",
        "fault 0x12 busy count=",
        "fault 0x12 busy count=+1",
        "fault 0x12 busy after=x",
        "fault 0x12 busy count=1 count=2",
        "fault 0x12 busy after=1 after=1",
        "fault 0x12 busy extra",
        "faults x",
        "log foo",
        "log clear now",
        "state x",
        "clear all",
    };
    // One device takes all the lines, so that the two checks after the loop cover every refusal at
    // once: a fault left behind by any line would show in the list.
    auto dev = make_device("scanner");
    for (const char* line : kBad) {
        // The reply is new for each line, so a reason left from an earlier refusal cannot satisfy
        // the check.
        std::string reply;
        EXPECT_FALSE(try_ctl(*dev, line, reply)) << "accepted: '" << line << "'";
        EXPECT_FALSE(reply.empty()) << "no reason for: '" << line << "'";
    }
    EXPECT_EQ(ctl(*dev, "faults"), "") << "a refused control sets nothing";
    EXPECT_EQ(inquiry(*dev).out.status, 0);
}

TEST(Controls, AcceptsTheDocumentedForms) {
    // The last line takes after and count close to the 32-bit limit together; their sum no longer
    // fits in 32 bits, and the control must still be accepted.
    const char* kGood[] = {
        "fault 12 busy",
        "fault 0X1b hang",
        "fault any late 0",
        "fault any check 5/20/0",
        "fault 0x28 host 11",
        "fault 0x28 short 0",
        "fault any notready 1",
        "fault any gone after=7",
        "fault 0x12 busy count=1 after=0",
        "fault 0x12 busy after=4294967294 count=4294967295",
    };
    auto dev = make_device("scanner");
    for (const char* line : kGood) ctl(*dev, line);
    // Several lines name the same opcode or any command, so a total equal to the number of lines
    // shows that faults add up instead of replacing one another.
    EXPECT_EQ(state_value(*dev, "faults"), std::to_string(std::size(kGood)));
}

TEST(Controls, FuzzTargetSurvivesHostileInput) {
    // Kept as an array so that sizeof sees past the embedded NULs; the string made from it below
    // takes that size less the closing NUL.
    static const char kEmbeddedNul[] = "fault\0any\0busy\n\xff\xfe\x80 log";
    const std::string kInputs[] = {
        "",
        "\n\n\n",
        "fault",
        "fault any gone\ncdb 120000006000\nfaults\nlog",
        "fault any short 4294967295\ncdb 12000000ff00\nlog",
        "fault 0x12 check ff/ff/ff\nfault 0x12 check 0f/ff/ff\ncdb 1200",
        "fault any late 86400000 count=4294967295 after=4294967294\ncdb 00\ncdb \ncdb zz",
        "device disk\ncdb 120000006000\ncdb 160000000000\nstate",
        "device device:999\nlog",
        "device \nlog",
        std::string(kEmbeddedNul, sizeof kEmbeddedNul - 1),
        std::string(5000, 'f'),
        "cdb " + std::string(400, 'a'),
        "fault 0x12 check //\nfault 0x12 check 1/2/\nfault 0x12 host 0x\nfault 0x12 late 1e3",
        "press 9\npress 1\ncdb 2800a1000a0d00001000\nout 2a00a100000000000100\nstate",
        "cdb 28006b030a0dffffff00\nout 2a0086000003ffffff00\nout 2a00860000ff00008000\n"
        "cdb 28006aff0a0d00002800\nout 2a008300000000001200\nout 2a00a000000000000000",
        "device scanner:bad-ext\npress 1\ncdb 2800a1000a0d00001000\ncdb 120000006000",
        "device scanner:bad-short\ncdb 12000000ff00\nout 2a00a200000000000200",
        "device scanner:m3600f\ncalibration pixels 65535\ncalibration lines 255\n"
        "cdb 280060000a0d00001000\ncdb 280062000a0d00008000\nout 2a0082000012000080 00\n"
        "calibration lines 0\ncdb 280061000a0d00000100\nshading ripple\nstate",
        "device scanner:bad-ext\nout 240000000000000047 00\nout 1b0000000100\n"
        "cdb 280000000a0d00008000\ncdb 0800000001 00\nout 3104000000000000000 0\nstate",
        "device scanner:c710,ripple,tone16\ndocument flatbed none\ndocument tpu chart\n"
        "feeder chart 3\nfeeder jam on\nout 2a0081000000001000 00\ncdb 280068000a0d00000100\n"
        "document flatbed /no/such.png\nfeeder load\ntone form 16\nstate",
    };
    // The size goes along with the pointer, so input after a NUL still reaches the target. The
    // return value says little; what counts is that each input comes back without a crash or a
    // hang.
    for (const std::string& input : kInputs) {
        EXPECT_EQ(lm_fuzz_controls(reinterpret_cast<const uint8_t*>(input.data()), input.size()),
                  0);
    }
}

}  // namespace
}  // namespace simtest
