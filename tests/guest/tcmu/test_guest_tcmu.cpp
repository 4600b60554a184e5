// The simulated scanner as a SCSI device of the guest's kernel. This program
// runs inside the qemu guest of scripts/guest-test (stage tests/guest/tcmu),
// never on the build machine. The stage has made a target_core_user
// backstore "simscanner/scanner:m3600f" the LUN of a tcm_loop host, started
// simscsi-tcmu on it (two chart sheets in the feeder) and written a
// wnaspi32.ini with transport=sg into the Windows directory LUMEDRA_WINDIR
// names. The tests run lmscan as people do, over the kernel's sg device, and
// compare its pages with the same pages from the simulated bus in lmscan's
// own process (whose pages the other tests compare with the documents); the
// cases run in the order written (the last one stops the handler and reads
// what reached the scanner).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "aspi/simcontrol.h"
#include "aspi/wnaspi32.h"

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

struct Outcome {
    int status = -1;
    std::string out;  // standard output and error
};

// lmscan over the kernel's sg device (the Windows directory of LUMEDRA_WINDIR),
// or, with sim, on the simulated bus in its own process (SIM_WINDIR: no
// transport=sg there).
Outcome lmscan(const std::string& args, bool sim = false) {
    Outcome r;
    const std::string prefix = sim ? "LUMEDRA_WINDIR=" + env("SIM_WINDIR") + " " : "";
    FILE* p =
        ::popen((prefix + env("LM_BUILD_DIR") + "/bin/lmscan " + args + " 2>&1").c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    const int rc = ::pclose(p);
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return r;
}

struct Pnm {
    uint32_t width = 0, height = 0;
    int channels = 0;
    std::vector<uint8_t> pixels;
};

// A binary P5 or P6 file with a maximum of 255; channels 0 when unreadable.
Pnm read_pnm(const std::string& path) {
    Pnm image;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    unsigned maximum = 0;
    in >> magic >> image.width >> image.height >> maximum;
    in.get();
    if (!in || (magic != "P5" && magic != "P6") || maximum != 255) return image;
    const int channels = magic == "P6" ? 3 : 1;
    image.pixels.resize(size_t{image.width} * image.height * channels);
    in.read(reinterpret_cast<char*>(image.pixels.data()),
            static_cast<std::streamsize>(image.pixels.size()));
    if (in) image.channels = channels;
    return image;
}

// The area of the pages: 320 x 640 pixels at 300 dpi from one inch in and
// two down on the glass (the colour patches and the RGB ramps).
const std::string kArea = "--resolution 300 -l 25.4 -t 50.8 -x 27.1 -y 54.2";
const std::string kSimScanner = "--sim-model m3600f";

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// "" when the page over the kernel is the page of the simulated bus, pixel
// for pixel, and a whole page of the expected size; else what differs.
std::string difference(const std::string& kernel_file, const std::string& bus_file, int channels) {
    const Pnm page = read_pnm(kernel_file), bus = read_pnm(bus_file);
    if (bus.channels != channels || bus.width != 320 || bus.height != 640)
        return "the simulated bus's page is not 320 x 640";
    if (page.channels != bus.channels || page.width != bus.width || page.height != bus.height)
        return "a page of " + std::to_string(page.width) + " x " + std::to_string(page.height) +
               ", " + std::to_string(page.channels) + " channels";
    for (size_t i = 0; i < page.pixels.size(); ++i)
        if (page.pixels[i] != bus.pixels[i])
            return "sample " + std::to_string(i) + " is " + std::to_string(page.pixels[i]) +
                   ", not " + std::to_string(bus.pixels[i]);
    return "";
}

// The scanner's name as lmscan lists it, found by the first test.
std::string g_device;

TEST(GuestTcmu, ListedOnTheLoopbackHost) {
    const Outcome r = lmscan("-L");
    ASSERT_EQ(r.status, 0) << r.out;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("(tcm_loopback)") == std::string::npos) continue;
        EXPECT_NE(line.find("LUMEDRA Quillon M3600F 1.10 scanner"), std::string::npos) << line;
        EXPECT_NE(line.find("SCSI ID 1"), std::string::npos) << line;
        const size_t a = line.find("lumedra:"), b = line.find('\'', a);
        ASSERT_NE(b, std::string::npos) << line;
        g_device = line.substr(a, b - a);
    }
    ASSERT_FALSE(g_device.empty()) << r.out;
}

TEST(GuestTcmu, FlatbedPagesAreThoseOfTheSimulatedBus) {
    ASSERT_FALSE(g_device.empty());
    const std::pair<const char*, int> modes[] = {{"color", 3}, {"gray", 1}};
    for (const auto& [mode, channels] : modes) {
        SCOPED_TRACE(mode);
        const std::string file = std::string("/tmp/page-") + mode + ".pnm";
        const std::string options =
            std::string(" --source flatbed --mode ") + mode + " " + kArea + " -o ";
        const Outcome r = lmscan("-d " + g_device + options + file);
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string on_bus = std::string("/tmp/page-") + mode + ".bus.pnm";
        const Outcome bus = lmscan(kSimScanner + options + on_bus, true);
        ASSERT_EQ(bus.status, 0) << bus.out;
        EXPECT_EQ(difference(file, on_bus, channels), "");
    }
}

// The handler started with two chart sheets in the feeder.
TEST(GuestTcmu, FeederBatchIsEverySheet) {
    ASSERT_FALSE(g_device.empty());
    const std::string options = " --source adf --mode gray " + kArea;
    const Outcome r = lmscan("-d " + g_device + options + " --batch=/tmp/sheet-%d.pnm");
    ASSERT_EQ(r.status, 0) << r.out;
    const Outcome bus = lmscan(
        kSimScanner + " --sim-feeder-chart 2" + options + " --batch=/tmp/sheet-%d.bus.pnm", true);
    ASSERT_EQ(bus.status, 0) << bus.out;
    for (int sheet = 1; sheet <= 2; ++sheet) {
        const std::string file = "/tmp/sheet-" + std::to_string(sheet) + ".pnm";
        const std::string on_bus = "/tmp/sheet-" + std::to_string(sheet) + ".bus.pnm";
        EXPECT_EQ(difference(file, on_bus, 1), "") << "sheet " << sheet;
    }
    EXPECT_FALSE(std::ifstream("/tmp/sheet-3.pnm")) << "the feeder held two sheets";
}

// One request through the ASPI stand-in in this process, over the kernel;
// polled to its end.
struct Request {
    SRB_ExecSCSICmd srb{};
    std::vector<uint8_t> data;
    Request(const std::vector<uint8_t>& cdb, uint32_t length, uint8_t flags) {
        const size_t a = g_device.find(':') + 1, t = g_device.find(':', a) + 1;
        data.assign(length, 0xEE);
        srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
        srb.SRB_HaId = static_cast<uint8_t>(std::stoi(g_device.substr(a)));
        srb.SRB_Target = static_cast<uint8_t>(std::stoi(g_device.substr(t)));
        srb.SRB_Flags = flags | SRB_ENABLE_RESIDUAL_COUNT;
        srb.SRB_BufLen = length;
        srb.SRB_BufPointer = length ? data.data() : nullptr;
        srb.SRB_SenseLen = SENSE_LEN;
        srb.SRB_CDBLen = static_cast<uint8_t>(cdb.size());
        std::copy(cdb.begin(), cdb.end(), srb.CDBByte);
    }
    uint8_t run() {
        if (SendASPI32Command(&srb) != SS_PENDING) return srb.SRB_Status;
        for (int i = 0;
             i < 2000 && __atomic_load_n(&srb.SRB_Status, __ATOMIC_ACQUIRE) == SS_PENDING; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return __atomic_load_n(&srb.SRB_Status, __ATOMIC_ACQUIRE);
    }
};

// What the handler answers besides data: a transfer shorter than the
// initiator's buffer comes back as the kernel's residual (the stand-in's data
// underrun), a refused command as CHECK CONDITION with the scanner's sense.
TEST(GuestTcmu, ResidualAndSenseThroughTheKernel) {
    ASSERT_FALSE(g_device.empty());
    char reply[512];
    const std::string load = "load " + env("LUMEDRA_WINDIR") + "/system32/wnaspi32.ini";
    ASSERT_EQ(SimControl(load.c_str(), reply, sizeof reply), 1) << reply;

    Request inquiry({0x12, 0, 0, 0, 255, 0}, 255, SRB_DIR_IN);
    EXPECT_EQ(inquiry.run(), SS_ERR);
    EXPECT_EQ(inquiry.srb.SRB_TargStat, STATUS_GOOD);
    EXPECT_EQ(inquiry.srb.SRB_HaStat, HASTAT_DO_DU);
    EXPECT_EQ(inquiry.srb.SRB_BufLen, 255u - 96u) << "the scanner's 96 bytes, the rest residual";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&inquiry.data[8]), 15), "LUMEDRA Quillon");
    EXPECT_EQ(inquiry.data[96], 0xEE);

    // SEND(10) of a data type the scanner does not have.
    Request send({0x2A, 0, 0x77, 0, 0, 0, 0, 0, 0, 0}, 0, SRB_DIR_IN | SRB_DIR_OUT);
    EXPECT_EQ(send.run(), SS_ERR);
    EXPECT_EQ(send.srb.SRB_TargStat, STATUS_CHKCOND);
    EXPECT_EQ(send.srb.SenseArea[2] & 0x0F, 0x05);
    EXPECT_EQ(send.srb.SenseArea[12], 0x24);
    EXPECT_EQ(send.srb.SenseArea[13], 0x00);
}

// The handler's command log after the scans, against the log of the same
// page on the simulated bus: the kernel's target core answers RESERVE and
// RELEASE UNIT itself (its SCSI-2 reservations), so they never reach the
// scanner; every other command passes as the library sent it, READ(10) and
// SEND(10) with the initiator's own transfer length (not read as blocks).
TEST(GuestTcmu, WhatReachedTheScanner) {
    const std::string log_path = env("TCMU_LOG");
    const int pid = std::atoi(env("TCMU_HANDLER_PID").c_str());
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    std::string log;
    for (int i = 0; i < 100 && log.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(log_path);
        log.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_FALSE(log.empty()) << "no log from the handler in " << log_path;

    const Outcome sim = lmscan(kSimScanner + " --sim-log /tmp/sim.log --sim-feeder-chart 1" +
                                   " --source adf --mode gray " + kArea + " -o /tmp/sim-page.pnm",
                               true);
    ASSERT_EQ(sim.status, 0) << sim.out;
    const std::string sim_log = read_file("/tmp/sim.log");

    auto opcodes = [](const std::string& text) {
        std::string ops;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            const std::string op = line.substr(0, 2);
            if (ops.find(" " + op) == std::string::npos) ops += " " + op;
        }
        return ops;
    };
    const std::string ours = opcodes(log), bus = opcodes(sim_log);
    for (const char* op : {" 12", " 24", " 1b", " 28"}) {
        EXPECT_NE(bus.find(op), std::string::npos) << op << " on the simulated bus: " << bus;
        EXPECT_NE(ours.find(op), std::string::npos) << op << " through the kernel: " << ours;
    }
    for (const char* op : {" 16", " 17"}) {
        EXPECT_NE(bus.find(op), std::string::npos) << op << " on the simulated bus: " << bus;
        EXPECT_EQ(ours.find(op), std::string::npos) << op << " through the kernel: " << ours;
    }
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("28", 0) != 0 && line.rfind("2a", 0) != 0) continue;
        const unsigned long length = std::stoul(line.substr(12, 6), nullptr, 16);
        EXPECT_NE(line.find(" len=" + std::to_string(length) + " "), std::string::npos) << line;
        if (line.rfind("2a0077", 0) != 0) {  // the refused SEND of the test above
            EXPECT_NE(line.find(" status=00 "), std::string::npos) << line;
        }
    }
}

}  // namespace
