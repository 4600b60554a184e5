// The bus configuration and the control commands: bad values give a clear
// reason and a usable bus; no input makes the control entry point fail hard.
#include <cstring>
#include <map>
#include <random>

#include "aspi_fixture.h"
#include "bus_config.h"
#include "control.h"

// The fuzz entry points are declared by hand with C linkage so that the smoke tests below can call
// them as ordinary functions.
extern "C" int lm_fuzz_aspi_control(const uint8_t* data, size_t size);
extern "C" int lm_fuzz_bus_config(const uint8_t* data, size_t size);

namespace aspitest {
namespace {

using Config = AspiTest;

TEST_F(Config, BadValuesAreReportedAndReplaced) {
    struct Case {
        const char* ini;
        const char* reason;  // part of the load reply
        uint32_t info;       // support info afterwards
        const char* config;  // part of the "config" reply
    };
    // A bad value makes the load reply fail, yet a bus is running afterwards. With adapters=9,
    // outside 1..4, one adapter is used, the support info has 1 in its low byte and the adapter
    // carries its default name.
    const Case cases[] = {
        {"[bus]\nadapters=9\n", "adapters=9: must be 1..4; using 1", (SS_COMP << 8) | 1,
         "adapter 0 LMSIM BUS 0"},
        {"[bus]\nadapters=two\n", "adapters=two", (SS_COMP << 8) | 1, "adapter 0"},
        {"[bus]\nlatency=fast\n", "latency=fast", (SS_COMP << 8) | 1, "latency 1"},
        {"[bus]\ntransport=scsi\n", "unknown transport", (SS_COMP << 8) | 1, "transport sim"},
        {"[bus]\nadapters=1\n[adapter0]\ntarget1=printer\ntarget2=scanner\n",
         "target1=printer: unknown device kind", (SS_COMP << 8) | 1, "target 2 scanner"},
        {"[bus]\nadapters=1\n[adapter0]\ntarget3=scanner:nosuch\n", "unknown scanner model",
         (SS_COMP << 8) | 1, "adapter 0"},
        {"[bus]\nadapters=1\n[adapter0]\ntarget7=disk\n", "adapter's own ID", (SS_COMP << 8) | 1,
         "adapter 0"},
#if defined(_WIN32)
        {"[bus]\ntransport=sg\n", "Linux only; using sim", (SS_COMP << 8) | 1, "transport sim"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        const ControlReply reply = load(c.ini);
        EXPECT_FALSE(reply.ok);
        EXPECT_NE(reply.text.find(c.reason), std::string::npos) << reply.text;
        EXPECT_EQ(GetASPI32SupportInfo(), c.info);
        // The reasons are kept with the configuration, so they can still be asked for after the
        // load reply is gone.
        const ControlReply config = control("config");
        EXPECT_NE(config.text.find(c.config), std::string::npos) << config.text;
        EXPECT_NE(config.text.find("error: "), std::string::npos) << config.text;
    }
}

TEST_F(Config, APositionWithABadDeviceStaysEmpty) {
    // The rejected kind is not replaced by the default scanner, although that would sit at this
    // very ID. The position acts like an unoccupied one: the send is accepted and ends with a
    // selection time-out.
    ASSERT_FALSE(load("[bus]\nadapters=1\n[adapter0]\ntarget2=printer\n").ok);
    Exec tur(0, 2, kTestUnitReady, 0, SRB_EVENT_NOTIFY, event_);
    ASSERT_EQ(tur.send(), static_cast<uint32_t>(SS_PENDING));
    ASSERT_EQ(plat_event_wait(event_, 100), PLAT_WAIT_SIGNALED);
    EXPECT_EQ(tur.srb.SRB_HaStat, HASTAT_SEL_TO);
}

TEST(ConfigReader, ReadsTheFileLayout) {
    // Keys are section and name joined by a slash. The values are handed over raw, so cutting "7 ;
    // ms" down to 7 is the reader's work, and an empty target5 has to pass as no device without an
    // error.
    const std::map<std::string, std::string> file = {
        {"bus/transport", "sim"},
        {"bus/latency", "7 ; ms"},
        {"bus/adapters", "2"},
        {"adapter0/identifier", "MAIN"},
        {"adapter0/target2", "scanner"},
        {"adapter0/target4", "disk"},
        {"adapter1/target6", "device:3"},
        {"adapter1/target5", ""},
    };
    auto lookup = [&](const std::string& s, const std::string& k) -> std::optional<std::string> {
        auto it = file.find(s + "/" + k);
        // A missing key gives nullopt, unlike a key with an empty value, and the reader falls back
        // to its default: adapter 1 has no identifier here and becomes "LMSIM BUS 1".
        if (it == file.end()) return std::nullopt;
        return it->second;
    };
    const aspi::BusConfig c = aspi::read_bus_config(lookup);
    EXPECT_TRUE(c.errors.empty());
    EXPECT_EQ(c.latency_ms, 7u);
    ASSERT_EQ(c.adapters.size(), 2u);
    EXPECT_EQ(c.adapters[0].identifier, "MAIN");
    EXPECT_EQ(c.adapters[1].identifier, "LMSIM BUS 1");
    EXPECT_EQ(c.adapters[0].targets[2], "scanner");
    EXPECT_EQ(c.adapters[0].targets[4], "disk");
    EXPECT_EQ(c.adapters[1].targets[6], "device:3");
    EXPECT_EQ(c.adapters[1].targets[5], "");

    // Without [bus] adapters the default bus applies.
    const aspi::BusConfig d =
        aspi::read_bus_config([](const std::string&, const std::string&) { return std::nullopt; });
    // The lookup that finds nothing must still lead to a working setup: one adapter with a scanner
    // at ID 2 and a latency of 1 ms.
    ASSERT_EQ(d.adapters.size(), 1u);
    EXPECT_EQ(d.adapters[0].targets[2], "scanner");
    EXPECT_EQ(d.latency_ms, 1u);
}

TEST(ControlParser, RejectsMalformedCommandsWithAReason) {
    // Adapter 4 and target 8 are the first numbers beyond 0..3 and 0..7, 99999999999 does not fit
    // into 32 bits, and "dev 0 2" lacks the words for the device.
    const char* bad[] = {
        "",
        "   ",
        "bogus",
        "latency",  // (valid: asks) - replaced below
        "latency -1",
        "latency 1 2",
        "latency 99999999999",
        "adapters now",
        "pending 1",
        "dev",
        "dev 0",
        "dev 0 2",
        "dev 4 2 log",
        "dev 0 8 log",
        "dev x 2 log",
        "reset all",
    };
    for (const char* line : bad) {
        if (std::string(line) == "latency") continue;
        SCOPED_TRACE(line);
        std::string error;
        // A rejected line has to give both signs, no value and a reason, since the reason is what
        // the user of the control command gets to see.
        EXPECT_FALSE(aspi::parse_control(line, error).has_value());
        EXPECT_FALSE(error.empty());
    }
    std::string error;
    // The path is the rest of the line: the blanks around it are dropped while the one inside "My
    // Files" stays, so no quotes are needed.
    auto load = aspi::parse_control("  load  C:\\My Files\\bus.ini  ", error);
    ASSERT_TRUE(load);
    EXPECT_EQ(load->path, "C:\\My Files\\bus.ini");
    // Parsing does not look at the loaded bus. Adapter 1 is accepted here as a number in range;
    // whether it exists is decided when the command is carried out.
    auto dev = aspi::parse_control("dev 1 6 fault 28 check 03/11/00", error);
    ASSERT_TRUE(dev);
    EXPECT_EQ(dev->adapter, 1);
    EXPECT_EQ(dev->target, 6);
    EXPECT_EQ(dev->words, (std::vector<std::string>{"fault", "28", "check", "03/11/00"}));
}

TEST_F(Config, ControlEntryPointSurvivesAnyInput) {
    ASSERT_TRUE(load_default().ok);
    EXPECT_EQ(SimControl(nullptr, nullptr, 0), 0);
    // The reply buffer is optional: a caller who wants just the result, 1 for success and 0 for
    // failure, may pass null with size 0.
    EXPECT_EQ(SimControl("pending", nullptr, 0), 1);
    // Four bytes hold three characters and the terminator, so a reply starting with "unknown"
    // comes back as "unk".
    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(SimControl("bogus command", small, sizeof small), 0);
    EXPECT_EQ(std::string(small), "unk") << "truncated, terminated";
    EXPECT_FALSE(control("dev 2 2 log").ok) << "no such adapter";
    EXPECT_FALSE(control("dev 0 5 log").ok) << "no device";
    EXPECT_FALSE(control("dev 0 2 nonsense words").ok);

    // The fixed seed produces the same lines on each run, so a failure can be repeated.
    std::mt19937 rng(12345);
    const std::string words[] = {"dev",     "0",        "2",          "fault",   "log",
                                 "latency", "load",     "reset",      "pending", "adapters",
                                 "config",  "-1",       "4294967296", "\t",      "check",
                                 "12",      "zz/zz/zz", "count=",     "late",    "hang"};
    char reply[256];
    for (int i = 0; i < 3000; ++i) {
        std::string line;
        const int n = static_cast<int>(rng() % 7);
        for (int w = 0; w < n; ++w) {
            // About a quarter of the pieces are single random bytes from 1 to 255. Zero is left
            // out because it would end the C string early and hide the rest of the line.
            if (rng() % 4 == 0) {
                line += static_cast<char>(1 + rng() % 255);
            } else {
                line += words[rng() % std::size(words)];
            }
            line += ' ';
        }
        if (line.rfind("load", 0) == 0 || line.rfind("reset", 0) == 0) continue;  // keep the bus
        if (line.find("hang") != std::string::npos || line.find("late") != std::string::npos)
            continue;  // faults are not under test here
        SimControl(line.c_str(), reply, sizeof reply);
        // A length below the buffer size shows that the reply was cut to fit and terminated.
        ASSERT_LT(std::strlen(reply), sizeof reply);
    }
    // Random lines may have changed the latency. Setting it back also proves that the entry point
    // still works after them.
    ASSERT_TRUE(control("latency 1").ok);
}

// Passes pointer and size, so embedded zero bytes reach the target. The result must be 0, and the
// trace shows no more than the first 60 characters of a long input.
void RunFuzz(int (*target)(const uint8_t*, size_t), const std::string& input) {
    SCOPED_TRACE(input.substr(0, 60));
    EXPECT_EQ(target(reinterpret_cast<const uint8_t*>(input.data()), input.size()), 0);
}

// The fuzz targets of the parser and the reader over hostile inputs.
TEST(ControlParser, FuzzTargetSmoke) {
    // The explicit length 22 keeps both zero bytes in the string; built from the literal alone it
    // would end at the first one.
    const std::string inputs[] = {
        "",
        "\n\n\n",
        std::string("dev 0 2 \0log\nlatency \0", 22),
        "latency 600000\nlatency 600001\nlatency 0x10\nlatency +5\nlatency 0000000000001",
        "dev 3 7 a\ndev 00 02 b\ndev 0 2\t\r\v x\ndev 4294967296 1 y",
        "load\nload   \nload \t spaced path \r\nloadx\nLOAD x",
        std::string(3000, 'x') + "\n" + std::string(300, '\xff') + " dev",
        "reset \n config\nadapters\t\npending\r",
    };
    for (const std::string& input : inputs) RunFuzz(lm_fuzz_aspi_control, input);
}

TEST(ConfigReader, FuzzTargetSmoke) {
    // The inputs mix repeated sections, numbers too large, an overlong value and headers without a
    // closing bracket. No particular result is expected beyond the target returning 0.
    const std::string inputs[] = {
        "",
        "[bus]\nadapters=4\nlatency=600000\ntransport=sg\n"
        "[adapter0]\ntarget0=disk\ntarget7=disk\n[adapter3]\nidentifier=  ; none\n"
        "target6=scanner:bad-ext ; comment\ntarget5=device:31\ntarget4=device:99\n",
        "[bus]\nadapters=0\nlatency=-1\ntransport=\n[adapter0]\ntarget2=scanner:\n",
        "[bus]\nadapters=99999999999\n[bus]\nadapters=2\n",
        "[bus]\nadapters=2\n[adapter1]\ntarget1=" + std::string(2000, 's') +
            "\ntarget2=scanner,ripple,tone16,ripple\ntarget3=scanner:m3600f,\n",
        std::string("[bus]\nadapters=1\n[adapter0]\ntarget2=scan\0ner\n", 40),
        "[bus\nadapters=3\n]\n[adapter0\ntarget1=disk",
    };
    for (const std::string& input : inputs) RunFuzz(lm_fuzz_bus_config, input);
}

}  // namespace
}  // namespace aspitest
