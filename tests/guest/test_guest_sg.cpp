// The SG_IO transport against a real kernel. This program runs inside the
// qemu guest of scripts/guest-test (stage tests/guest/sg), never on the
// build machine: it loads the kernel's scsi_debug module (two hosts of
// peripheral type 6, two targets each) and the virtio-scsi controller with
// qemu's disk, removes the devices of the first scsi_debug host, and then
// talks to what is left through the ASPI stand-in with transport=sg, as
// configured in <windows>/system32/wnaspi32.ini:
//   adapter 0 = the second scsi_debug host: type-6 devices at targets 0 and 1
//   adapter 1 = the virtio-scsi host: a disk at target 3
// The cases run in the order written; the last ones change the devices.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "aspi/wnaspi32.h"
#include "lmaspi32.h"
#include "lmplat/platform.h"
#include "test_env.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kDebugDriver = "/sys/bus/pseudo/drivers/scsi_debug/";

bool write_sysfs(const std::string& path, const std::string& value) {
    std::ofstream out(path);
    out << value << std::flush;
    return static_cast<bool>(out);
}

std::string read_sysfs(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// A device's vendor identification without its padding.
std::string vendor_of(const std::string& address) {
    std::string v = read_sysfs("/sys/class/scsi_device/" + address + "/device/vendor");
    while (!v.empty() && v.back() == ' ') v.pop_back();
    return v;
}

// The SCSI addresses "h:c:t:l" the kernel has now.
std::vector<std::string> scsi_devices() {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/sys/class/scsi_device", ec))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

bool wait_for(auto condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

uint8_t status_of(const SRB_ExecSCSICmd& srb) {
    return __atomic_load_n(&srb.SRB_Status, __ATOMIC_ACQUIRE);
}

// One request with its own buffer, polled like the scanner access library does.
struct Request {
    SRB_ExecSCSICmd srb{};
    std::vector<uint8_t> data;

    Request(uint8_t adapter, uint8_t target, std::vector<uint8_t> cdb, uint32_t length,
            uint8_t flags, uint8_t fill = 0xEE) {
        data.assign(length, fill);
        srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
        srb.SRB_HaId = adapter;
        srb.SRB_Flags = flags;
        srb.SRB_Target = target;
        srb.SRB_BufLen = length;
        srb.SRB_BufPointer = length ? data.data() : nullptr;
        srb.SRB_SenseLen = SENSE_LEN;
        srb.SRB_CDBLen = static_cast<uint8_t>(cdb.size());
        std::copy(cdb.begin(), cdb.end(), srb.CDBByte);
    }
    uint32_t send() { return SendASPI32Command(&srb); }
    bool wait(std::chrono::milliseconds limit = 20s) {
        return wait_for([&] { return status_of(srb) != SS_PENDING; }, limit);
    }
    // Send and wait; the final SRB_Status.
    uint8_t run() {
        const uint32_t sent = send();
        if (sent != SS_PENDING) return static_cast<uint8_t>(sent);
        EXPECT_TRUE(wait()) << "no completion";
        return status_of(srb);
    }
    uint8_t sense_key() const { return srb.SenseArea[2] & 0x0F; }
};

const std::vector<uint8_t> kTestUnitReady = {0, 0, 0, 0, 0, 0};
std::vector<uint8_t> inquiry(uint8_t length) { return {0x12, 0, 0, 0, length, 0}; }
std::vector<uint8_t> rw10(uint8_t op, uint32_t lba, uint16_t blocks) {
    return {op,
            0,
            static_cast<uint8_t>(lba >> 24),
            static_cast<uint8_t>(lba >> 16),
            static_cast<uint8_t>(lba >> 8),
            static_cast<uint8_t>(lba),
            0,
            static_cast<uint8_t>(blocks >> 8),
            static_cast<uint8_t>(blocks),
            0};
}

// A unit attention the kernel's devices report once after they appear.
uint8_t ready(uint8_t adapter, uint8_t target) {
    uint8_t status = SS_ERR;
    for (int i = 0; i < 3 && status != SS_COMP; ++i) {
        Request tur(adapter, target, kTestUnitReady, 0, 0);
        status = tur.run();
        if (status != SS_COMP) {
            EXPECT_EQ(tur.srb.SRB_TargStat, STATUS_CHKCOND);
            EXPECT_EQ(tur.sense_key(), 0x6) << "only a unit attention goes before GOOD";
        }
    }
    return status;
}

// scsi_debug's response delay in jiffies (it refuses a change while busy).
void set_delay(int jiffies) {
    ASSERT_TRUE(wait_for(
        [&] { return write_sysfs(kDebugDriver + "delay", std::to_string(jiffies)); }, 20s));
    ASSERT_EQ(read_sysfs(kDebugDriver + "delay"), std::to_string(jiffies));
}

TEST(GuestSg, AdaptersAreTheHostsThatHaveDevicesInHostOrder) {
    EXPECT_EQ(GetASPI32SupportInfo(), (SS_COMP << 8) | 2u);
    struct Case {
        uint8_t adapter;
        uint8_t status;
        const char* identifier;
    };
    const Case cases[] = {
        {0, SS_COMP, "scsi_debug"}, {1, SS_COMP, "virtio_scsi"}, {2, SS_INVALID_HA, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.adapter));
        SRB_HAInquiry ha{};
        ha.SRB_Cmd = SC_HA_INQUIRY;
        ha.SRB_HaId = c.adapter;
        EXPECT_EQ(SendASPI32Command(&ha), c.status);
        if (c.status != SS_COMP) continue;
        EXPECT_EQ(ha.HA_Count, 2);
        EXPECT_STREQ(reinterpret_cast<const char*>(ha.HA_Identifier), c.identifier);
    }
}

TEST(GuestSg, InquiryReportsTheKernelsResidualAndEmptyPositionsTimeOut) {
    struct Case {
        uint8_t adapter, target;
        int type;  // -1: no device there
        const char* vendor;
    };
    const Case cases[] = {
        {0, 0, 6, "Linux   "}, {0, 1, 6, "Linux   "}, {0, 2, -1, ""},
        {1, 3, 0, "QEMU    "}, {1, 0, -1, ""},        {1, 7, -1, ""},
    };
    for (const Case& c : cases) {
        for (uint8_t length : {uint8_t{36}, uint8_t{255}}) {
            SCOPED_TRACE(testing::Message()
                         << int(c.adapter) << ":" << int(c.target) << " length " << int(length));
            Request r(c.adapter, c.target, inquiry(length), length,
                      SRB_DIR_IN | SRB_ENABLE_RESIDUAL_COUNT);
            const uint8_t status = r.run();
            if (c.type < 0) {
                EXPECT_EQ(status, SS_ERR);
                EXPECT_EQ(r.srb.SRB_HaStat, HASTAT_SEL_TO);
                continue;
            }
            EXPECT_EQ(r.data[0] & 0x1F, c.type);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.data[8]), 8), c.vendor);
            const uint32_t sent = std::min<uint32_t>(length, r.data[4] + 5u);
            EXPECT_EQ(r.srb.SRB_TargStat, STATUS_GOOD);
            if (sent < length) {  // the device sent less than asked for
                EXPECT_EQ(status, SS_ERR);
                EXPECT_EQ(r.srb.SRB_HaStat, HASTAT_DO_DU);
                EXPECT_EQ(r.srb.SRB_BufLen, length - sent);
                EXPECT_EQ(r.data[sent], 0xEE) << "nothing written past the bytes sent";
            } else {
                EXPECT_EQ(status, SS_COMP);
                EXPECT_EQ(r.srb.SRB_HaStat, HASTAT_OK);
                EXPECT_EQ(r.srb.SRB_BufLen, 0u);
            }
        }
    }
}

TEST(GuestSg, TestUnitReadyAndAnUnsupportedCommandsSense) {
    struct Position {
        uint8_t adapter, target;
    };
    for (const Position p : {Position{0, 0}, Position{0, 1}, Position{1, 3}}) {
        SCOPED_TRACE(testing::Message() << int(p.adapter) << ":" << int(p.target));
        EXPECT_EQ(ready(p.adapter, p.target), SS_COMP);
        Request again(p.adapter, p.target, kTestUnitReady, 0, 0);
        EXPECT_EQ(again.run(), SS_COMP);
        EXPECT_EQ(again.srb.SRB_HaStat, HASTAT_OK);
        EXPECT_EQ(again.srb.SRB_TargStat, STATUS_GOOD);

        // Opcode 0xC7 means nothing to either device: ILLEGAL REQUEST, invalid
        // command operation code, in fixed-format sense.
        Request odd(p.adapter, p.target, {0xC7, 0, 0, 0, 0, 0}, 0, SRB_DIR_IN | SRB_DIR_OUT);
        odd.srb.SRB_SenseLen = 18;
        EXPECT_EQ(odd.run(), SS_ERR);
        EXPECT_EQ(odd.srb.SRB_HaStat, HASTAT_OK);
        EXPECT_EQ(odd.srb.SRB_TargStat, STATUS_CHKCOND);
        EXPECT_EQ(odd.srb.SenseArea[0] & 0x7F, 0x70);
        EXPECT_EQ(odd.sense_key(), 0x5);
        EXPECT_EQ(odd.srb.SenseArea[12], 0x20);
        EXPECT_EQ(odd.srb.SenseArea[18], 0) << "no more than SRB_SenseLen bytes";
    }
}

// Two blocks written and read back on both devices; the short transfers on
// scsi_debug, which sends what the CDB asks for and reports the rest as
// residual both ways. (qemu's virtio-scsi disk, given a buffer of another
// length than the CDB's, moves nothing: the whole buffer comes back as
// residual: the run prints what it answers.)
TEST(GuestSg, DataInAndOutLengthsAndResiduals) {
    std::vector<uint8_t> pattern(1024);
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 7 + 3);
    struct Position {
        uint8_t adapter, target;
    };
    for (const Position p : {Position{1, 3}, Position{0, 1}}) {
        SCOPED_TRACE(testing::Message() << int(p.adapter) << ":" << int(p.target));
        ASSERT_EQ(ready(p.adapter, p.target), SS_COMP);
        Request write(p.adapter, p.target, rw10(0x2A, 8, 2), 1024,
                      SRB_DIR_OUT | SRB_ENABLE_RESIDUAL_COUNT);
        write.data = pattern;
        write.srb.SRB_BufPointer = write.data.data();
        EXPECT_EQ(write.run(), SS_COMP);
        EXPECT_EQ(write.srb.SRB_BufLen, 0u);
        Request read(p.adapter, p.target, rw10(0x28, 8, 2), 1024,
                     SRB_DIR_IN | SRB_ENABLE_RESIDUAL_COUNT);
        EXPECT_EQ(read.run(), SS_COMP);
        EXPECT_EQ(read.srb.SRB_BufLen, 0u);
        EXPECT_EQ(read.data, pattern);
    }

    struct Case {
        const char* what;
        std::vector<uint8_t> cdb;
        uint32_t length;
        uint8_t flags;
        uint32_t moved, residual;
    };
    const uint8_t in = SRB_DIR_IN | SRB_ENABLE_RESIDUAL_COUNT;
    const uint8_t out = SRB_DIR_OUT | SRB_ENABLE_RESIDUAL_COUNT;
    const Case cases[] = {
        {"2 blocks into room for 3", rw10(0x28, 8, 2), 1536, in, 1024, 512},
        {"without the residual flag", rw10(0x28, 8, 2), 1536, SRB_DIR_IN, 1024, 1536},
        {"1 block into room for 2", rw10(0x28, 9, 1), 1024, in, 512, 512},
        {"1 block written from 2", rw10(0x2A, 12, 1), 1024, out, 512, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Request r(0, 1, c.cdb, c.length, c.flags);
        EXPECT_EQ(r.run(), SS_ERR);
        EXPECT_EQ(r.srb.SRB_HaStat, HASTAT_DO_DU);
        EXPECT_EQ(r.srb.SRB_TargStat, STATUS_GOOD);
        EXPECT_EQ(r.srb.SRB_BufLen, c.residual);
        if (c.flags & SRB_DIR_IN) {
            const uint32_t from = (c.cdb[5] - 8u) * 512u;
            EXPECT_TRUE(
                std::equal(r.data.begin(), r.data.begin() + c.moved, pattern.begin() + from));
            EXPECT_EQ(r.data[c.moved], 0xEE) << "nothing written past the bytes moved";
        }
    }
    // The block written from the longer buffer holds its first 512 bytes.
    Request back(0, 1, rw10(0x28, 12, 1), 512, SRB_DIR_IN);
    EXPECT_EQ(back.run(), SS_COMP);
    EXPECT_TRUE(
        std::all_of(back.data.begin(), back.data.end(), [](uint8_t b) { return b == 0xEE; }));

    for (const Case& c : cases) {  // what the virtio-scsi disk answers, for the record
        Request r(1, 3, c.cdb, c.length, c.flags);
        const uint8_t status = r.run();
        std::printf("virtio-scsi disk, %s: status %u host %#x target %#x residual %u\n", c.what,
                    status, r.srb.SRB_HaStat, r.srb.SRB_TargStat, r.srb.SRB_BufLen);
    }
}

TEST(GuestSg, ARequestTheDeviceHoldsIsWithdrawn) {
    ASSERT_EQ(ready(0, 1), SS_COMP);
    set_delay(500);  // 2 s at HZ 250
    // INQUIRY and TEST UNIT READY are answered at once whatever the delay; READ waits.
    Request slow(0, 1, rw10(0x28, 0, 1), 512, SRB_DIR_IN);
    ASSERT_EQ(slow.send(), SS_PENDING);
    EXPECT_FALSE(slow.wait(300ms)) << "the device holds the command";

    SRB_Abort abort{};
    abort.SRB_Cmd = SC_ABORT_SRB;
    abort.SRB_HaId = 0;
    abort.SRB_ToAbort = &slow.srb;
    EXPECT_EQ(SendASPI32Command(&abort), SS_COMP);
    EXPECT_EQ(status_of(slow.srb), SS_ABORTED);
    EXPECT_EQ(slow.data[0], 0xEE);

    // The command finishes in the driver; its result goes nowhere. The next
    // request waits for it and then completes normally.
    std::fill(slow.data.begin(), slow.data.end(), 0x55);
    const auto start = std::chrono::steady_clock::now();
    Request next(0, 1, rw10(0x28, 8, 1), 512, SRB_DIR_IN);
    EXPECT_EQ(next.run(), SS_COMP);
    EXPECT_GT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(status_of(slow.srb), SS_ABORTED);
    EXPECT_TRUE(
        std::all_of(slow.data.begin(), slow.data.end(), [](uint8_t b) { return b == 0x55; }));
    set_delay(1);
}

// scsi_debug's error injection: a medium error on blocks 0x1234.., and an
// aborted command (transport error) on every command while every_nth is 1.
TEST(GuestSg, InjectedErrorsComeBackAsCheckConditionWithTheirSense) {
    ASSERT_EQ(ready(0, 1), SS_COMP);
    struct Case {
        const char* what;
        int opts;
        uint32_t lba;
        uint8_t key, asc;
    };
    const Case cases[] = {
        {"medium error", 0x2, 0x1234, 0x3, 0x11},
        {"transport error", 0x10, 0, 0xB, 0x4B},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(write_sysfs(kDebugDriver + "every_nth", "1"));
        ASSERT_TRUE(write_sysfs(kDebugDriver + "opts", std::to_string(c.opts)));
        Request r(0, 1, rw10(0x28, c.lba, 2), 1024, SRB_DIR_IN);
        const uint8_t status = r.run();
        EXPECT_TRUE(write_sysfs(kDebugDriver + "opts", "0"));
        EXPECT_TRUE(write_sysfs(kDebugDriver + "every_nth", "0"));
        EXPECT_EQ(status, SS_ERR);
        EXPECT_EQ(r.srb.SRB_HaStat, HASTAT_OK);
        EXPECT_EQ(r.srb.SRB_TargStat, STATUS_CHKCOND);
        EXPECT_EQ(r.srb.SenseArea[0] & 0x7F, 0x70);
        EXPECT_EQ(r.sense_key(), c.key);
        EXPECT_EQ(r.srb.SenseArea[12], c.asc);
    }
    Request good(0, 1, rw10(0x28, 0, 2), 1024, SRB_DIR_IN);
    EXPECT_EQ(good.run(), SS_COMP) << "nothing injected any more";
}

// The type-6 devices are scanners of a model the library does not know; the
// disk is none. The library takes the last scanner it finds, so a disk taken
// for one (adapter 1, after the type-6 devices) would be the one selected.
TEST(GuestSg, DiscoveryFindsTheType6DeviceAsAnUnknownModel) {
    const std::string path = lmtest::join(
        lmtest::join(lmtest::join(lmtest::layout_dir(), "ZIVADOR"), "SCANDRV"), "LMASPI32.DLL");
    plat_module library = plat_load_library(path.c_str());
    ASSERT_NE(library, nullptr) << path;
    auto bind = [&](const char* name) { return plat_get_proc(library, name); };
    auto initialize_driver =
        reinterpret_cast<LMASPI32_InitializeDriver_PROC>(bind("InitializeDriver"));
    auto initialize_scanner =
        reinterpret_cast<LMASPI32_InitializeScanner_PROC>(bind("InitializeScanner"));
    auto ability = reinterpret_cast<LMASPI32_GetScannerAbility_PROC>(bind("GetScannerAbility"));
    auto ability_ex =
        reinterpret_cast<LMASPI32_GetScannerAbilityEx_PROC>(bind("GetScannerAbilityEx"));
    auto terminate = reinterpret_cast<LMASPI32_TerminateDriver_PROC>(bind("TerminateDriver"));
    ASSERT_TRUE(initialize_driver && initialize_scanner && ability && ability_ex && terminate);

    ASSERT_EQ(initialize_driver(), 1);
    ASSERT_EQ(initialize_scanner(), 1);
    SCANNERABILITYEX ex{};
    ASSERT_EQ(ability_ex(&ex), 1);
    EXPECT_STREQ(ex.VendorName, "Linux   ");
    EXPECT_STREQ(ex.Model, "scsi_debug");
    EXPECT_STREQ(ex.PortType, "SCSI");
    EXPECT_STREQ(ex.PortAddress, "1");
    SCANNERABILITY a{};
    ASSERT_EQ(ability(&a), 1);
    EXPECT_EQ(std::string(a.Model, 8), "scsi_deb");
    // Products outside the model table get the defaults: letter/legal.
    EXPECT_EQ(a.FlatbedMaxWidth, 2550);
    EXPECT_EQ(a.FlatbedMaxLength, 4200);
    EXPECT_EQ(terminate(), 1);
    plat_free_library(library);
}

TEST(GuestSg, ADeviceRemovedMidCommand) {
    const std::string address = [] {
        for (const std::string& d : scsi_devices())
            if (d.ends_with(":0:0:0") && vendor_of(d) == "Linux") return d;
        return std::string();
    }();
    ASSERT_FALSE(address.empty());
    set_delay(500);
    Request held(0, 0, rw10(0x28, 0, 1), 512, SRB_DIR_IN);
    ASSERT_EQ(held.send(), SS_PENDING);
    EXPECT_FALSE(held.wait(300ms)) << "the device holds the command";
    std::thread remove([&] {
        EXPECT_TRUE(write_sysfs("/sys/class/scsi_device/" + address + "/device/delete", "1"));
    });
    // The kernel lets the command in the device finish before the device goes.
    EXPECT_TRUE(held.wait(30s));
    remove.join();
    EXPECT_EQ(status_of(held.srb), SS_COMP);
    EXPECT_EQ(held.srb.SRB_HaStat, HASTAT_OK);
    EXPECT_TRUE(wait_for([&] { return !fs::exists("/sys/class/scsi_device/" + address); }, 10s));
    set_delay(1);

    // The device is gone: its position answers like an empty one.
    Request after(0, 0, kTestUnitReady, 0, 0);
    EXPECT_EQ(after.run(), SS_ERR);
    EXPECT_EQ(after.srb.SRB_HaStat, HASTAT_SEL_TO);
    Request other(0, 1, inquiry(36), 36, SRB_DIR_IN);
    EXPECT_EQ(other.run(), SS_COMP) << "the other target stays";
}

// The devices of this run, before the first ASPI call.
bool set_up_devices() {
    if (std::system("modprobe scsi_debug ptype=6 num_tgts=2 add_host=2 max_luns=1") != 0)
        return false;
    if (std::system("modprobe virtio_pci && modprobe virtio_scsi") != 0) return false;
    if (!wait_for([] { return scsi_devices().size() == 5; }, 30s)) return false;
    // Empty the first scsi_debug host: adapters are only hosts with devices.
    std::string first;
    for (const std::string& d : scsi_devices()) {
        if (vendor_of(d) == "Linux") {
            first = d.substr(0, d.find(':') + 1);
            break;
        }
    }
    for (const std::string& d : scsi_devices())
        if (!first.empty() && d.starts_with(first))
            write_sysfs("/sys/class/scsi_device/" + d + "/device/delete", "1");
    if (!wait_for([] { return scsi_devices().size() == 3; }, 30s)) return false;
    for (const std::string& d : scsi_devices()) std::printf("SCSI device %s\n", d.c_str());
    const std::string ini =
        lmtest::join(lmtest::join(lmtest::layout_dir(), "system32"), "wnaspi32.ini");
    lmtest::write_file(ini, "[bus]\ntransport=sg\nlatency=1\n");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (!set_up_devices()) {
        std::printf("the guest's SCSI devices did not come up\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
