// The SG_IO transport without hardware: the translation both ways, and the
// transport itself with a fake sg driver behind its system seam.
#if defined(__linux__)

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <map>

#include "aspi/wnaspi32.h"
#include "sg_translate.h"
#include "sg_transport.h"

// Declared by hand with C linkage, as it is called directly from the smoke test at the end.
extern "C" int lm_fuzz_sg_reply(const uint8_t* data, size_t size);

namespace {

using aspi::Command;
using aspi::Direction;

TEST(SgTranslate, RequestCarriesDirectionLengthCdbAndSense) {
    const uint8_t cdb[10] = {0x28, 0, 0, 0, 0x0A, 0x0D, 0, 0x10, 0, 0};
    uint8_t data[4096];
    struct Case {
        Direction dir;
        size_t length;
        int expected;
    };
    // The last case asks for input but has no room for it. With length 0 there is nothing to move,
    // so the direction becomes SG_DXFER_NONE and the data pointer null.
    const Case cases[] = {
        {Direction::In, 4096, SG_DXFER_FROM_DEV},
        {Direction::Out, 18, SG_DXFER_TO_DEV},
        {Direction::None, 0, SG_DXFER_NONE},
        {Direction::In, 0, SG_DXFER_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        Command command;
        command.cdb = cdb;
        command.dir = c.dir;
        command.data = std::span<uint8_t>(data, c.length);
        // The header points into these buffers for the sense bytes, as the check of sbp shows, so
        // they have to live as long as the header is in use.
        aspi::SgBuffers buffers;
        const sg_io_hdr h = aspi::to_sg_io(command, buffers);
        EXPECT_EQ(h.interface_id, 'S');
        EXPECT_EQ(h.dxfer_direction, c.expected);
        EXPECT_EQ(h.dxfer_len, c.length);
        EXPECT_EQ(h.dxferp, c.length ? data : nullptr);
        EXPECT_EQ(h.cmd_len, 10);
        EXPECT_EQ(std::memcmp(h.cmdp, cdb, 10), 0);
        EXPECT_EQ(h.sbp, buffers.sense.data());
        EXPECT_EQ(h.mx_sb_len, SENSE_LEN);
        EXPECT_EQ(h.timeout, aspi::kSgDefaultTimeoutMs);
    }
}

TEST(SgTranslate, ReplyBecomesHostAdapterStatus) {
    struct Case {
        const char* what;
        int rc, error;
        uint8_t status, masked, sb_len;
        uint16_t host, driver;
        int resid;
        uint8_t ha_stat, targ_stat;
        uint32_t transferred;
        size_t sense;
    };
    // The transferred count is the length 96 minus the residue, so a residue of 60 leaves 36
    // bytes. Such a shortfall is HASTAT_DO_DU with good status; with check condition or busy the
    // host status stays HASTAT_OK, because the target status already explains the missing data. A
    // failed ioctl counts as 0 bytes although its residue is 0.
    const Case cases[] = {
        {"good", 0, 0, 0, 0, 0, 0, 0, 0, HASTAT_OK, STATUS_GOOD, 96, 0},
        {"check condition", 0, 0, 0x02, 0x01, 18, 0, 0x08, 96, HASTAT_OK, STATUS_CHKCOND, 0, 18},
        {"masked status only", 0, 0, 0, 0x01, 0, 0, 0, 96, HASTAT_OK, STATUS_CHKCOND, 0, 0},
        {"sense flag only", 0, 0, 0, 0, 14, 0, 0x08, 0, HASTAT_OK, STATUS_CHKCOND, 96, 14},
        {"short transfer", 0, 0, 0, 0, 0, 0, 0, 60, HASTAT_DO_DU, STATUS_GOOD, 36, 0},
        {"busy", 0, 0, 0x08, 0x04, 0, 0, 0, 96, HASTAT_OK, STATUS_BUSY, 0, 0},
        {"no connect", 0, 0, 0, 0, 0, 0x01, 0, 96, HASTAT_SEL_TO, STATUS_GOOD, 0, 0},
        {"time-out", 0, 0, 0, 0, 0, 0x03, 0, 96, HASTAT_COMMAND_TIMEOUT, STATUS_GOOD, 0, 0},
        {"driver time-out", 0, 0, 0, 0, 0, 0, 0x06, 96, HASTAT_COMMAND_TIMEOUT, STATUS_GOOD, 0, 0},
        {"device gone", -1, ENODEV, 0, 0, 0, 0, 0, 0, HASTAT_SEL_TO, STATUS_GOOD, 0, 0},
        {"ioctl error", -1, EIO, 0, 0, 0, 0, 0, 0, HASTAT_BUS_FREE, STATUS_GOOD, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        aspi::SgBuffers buffers;
        // With its own index in each byte, the check of sense[2] shows that the result starts at
        // the beginning of the buffer and is not shifted.
        for (size_t i = 0; i < buffers.sense.size(); ++i)
            buffers.sense[i] = static_cast<uint8_t>(i);
        sg_io_hdr h{};
        h.dxfer_direction = SG_DXFER_FROM_DEV;
        h.dxfer_len = 96;
        h.status = c.status;
        // The masked status is the SCSI status shifted right by one bit, so 0x01 stands for check
        // condition 0x02. The table also has a case where this is the sole field that reports it.
        h.masked_status = c.masked;
        h.sb_len_wr = c.sb_len;
        h.host_status = c.host;
        h.driver_status = c.driver;
        h.resid = c.resid;
        const aspi::Result r = aspi::from_sg_io(h, c.rc, c.error, buffers);
        EXPECT_EQ(r.host_status, c.ha_stat);
        EXPECT_EQ(r.target_status, c.targ_stat);
        EXPECT_EQ(r.transferred, c.transferred);
        EXPECT_EQ(r.sense.size(), c.sense);
        if (c.sense) {
            EXPECT_EQ(r.sense[2], 2);
        }
    }
}

// A fake sg driver: nodes by path, each a SCSI address; SG_IO answers INQUIRY.
struct FakeSg {
    struct Node {
        sg_scsi_id id;
    };
    std::map<std::string, Node> nodes;
    // An entry lives from open to close, so an empty map proves that the transport has left no
    // descriptor open.
    std::map<int, std::string> open_fds;
    // Numbers are not handed out twice, so a descriptor used after its close can't hit a node
    // opened later; the lookup in ioctl throws instead.
    int next_fd = 100;
    std::vector<std::string> issued;  // paths that got an SG_IO

    // The functions capture this object, so it must outlive the transport that receives them and
    // stay at its address.
    aspi::SgSystem system() {
        aspi::SgSystem s;
        s.open = [this](const std::string& path, int& error) {
            if (!nodes.count(path)) {
                error = ENOENT;
                return -1;
            }
            open_fds[next_fd] = path;
            return next_fd++;
        };
        s.ioctl = [this](int fd, unsigned long request, void* arg, int& error) {
            const std::string path = open_fds.at(fd);
            if (request == SG_GET_SCSI_ID) {
                *static_cast<sg_scsi_id*>(arg) = nodes.at(path).id;
                return 0;
            }
            if (request != SG_IO) {
                error = EINVAL;
                return -1;
            }
            issued.push_back(path);
            auto* h = static_cast<sg_io_hdr*>(arg);
            // Anything but an INQUIRY with data-in ends in check condition with sense 05/20, an
            // illegal request. The call still returns 0, since the ioctl itself worked and the
            // error belongs to the SCSI command.
            if (h->cmdp[0] != 0x12 || h->dxfer_direction != SG_DXFER_FROM_DEV) {
                h->status = 0x02;
                h->masked_status = 0x01;
                h->driver_status = 0x08;
                h->sbp[0] = 0x70;
                h->sbp[2] = 0x05;
                h->sbp[12] = 0x20;
                h->sb_len_wr = 18;
                return 0;
            }
            auto* data = static_cast<uint8_t*>(h->dxferp);
            data[0] = static_cast<uint8_t>(nodes.at(path).id.scsi_type);
            // Pretends that 36 bytes arrived, whatever was asked for: a buffer of 512 leaves a
            // residue of 476. Of the data just the type byte is filled in.
            h->resid = static_cast<int>(h->dxfer_len) - 36;
            return 0;
        };
        s.close = [this](int fd) { open_fds.erase(fd); };
        // Host 0 alone has a driver name, with the newline that sysfs files end in. The other host
        // makes the transport fall back to a name built from its number.
        s.read_text = [](const std::string& path) -> std::optional<std::string> {
            if (path == "/sys/class/scsi_host/host0/proc_name") return std::string("ahci\n");
            return std::nullopt;
        };
        return s;
    }
};

// Zeroes the fields that are not given, so the address handed to the transport has no random
// content.
sg_scsi_id address(int host, int id, int lun, int type) {
    sg_scsi_id a{};
    a.host_no = host;
    a.scsi_id = id;
    a.lun = lun;
    a.scsi_type = type;
    return a;
}

// Turns the transport's callback into a blocking call. The CDB copy, the command and the promise
// live in this frame, and waiting on the future keeps them alive until the result is in. The
// callback has to come exactly once: without it the wait doesn't end, and a second set_value would
// throw.
aspi::Result run(aspi::SgTransport& t, uint8_t adapter, uint8_t target, std::vector<uint8_t> cdb,
                 std::span<uint8_t> data, Direction dir) {
    std::promise<aspi::Result> done;
    Command command;
    command.adapter = adapter;
    command.target = target;
    command.cdb = cdb;
    command.dir = dir;
    command.data = data;
    t.execute(command, [&](aspi::Result r) { done.set_value(std::move(r)); });
    return done.get_future().get();
}

TEST(SgTransport, MapsHostsToAdaptersAndRunsCommandsOnItsThread) {
    FakeSg fake;
    fake.nodes["/dev/sg0"] = {address(5, 3, 0, 6)};  // a scanner on host 5
    fake.nodes["/dev/sg1"] = {address(0, 1, 0, 0)};  // a disk on host 0
    fake.nodes["/dev/sg2"] = {address(0, 2, 1, 0)};  // LUN 1: not reachable
    fake.nodes["/dev/sg3"] = {address(0, 4, 0, 5)};
    aspi::SgTransport t(fake.system());
    // Adapters are numbered by ascending host and not by node: host 0 becomes adapter 0 and host 5
    // adapter 1, although /dev/sg0 belongs to host 5.
    ASSERT_EQ(t.adapter_count(), 2);
    EXPECT_EQ(t.identifier(0), "ahci");
    EXPECT_EQ(t.identifier(1), "host5");
    EXPECT_EQ(t.device_path(0, 1), "/dev/sg1");
    // The node for this ID has LUN 1. Since a request here names just adapter and target, the
    // position counts as empty.
    EXPECT_EQ(t.device_path(0, 2), "");
    EXPECT_EQ(t.device_path(1, 3), "/dev/sg0");
    EXPECT_TRUE(fake.open_fds.empty()) << "probing closes what it opens";

    std::vector<uint8_t> data(512, 0xFF);
    // The CDB allows 96 bytes and the buffer has 512, but the fake delivers 36. The residue of 476
    // becomes HASTAT_DO_DU, which callers have to take as a short transfer and not as a failure.
    aspi::Result r = run(t, 1, 3, {0x12, 0, 0, 0, 0x60, 0}, data, Direction::In);
    EXPECT_EQ(r.host_status, HASTAT_DO_DU);
    EXPECT_EQ(r.transferred, 36u);
    EXPECT_EQ(data[0], 6);

    // A CDB of zeros is TEST UNIT READY, which the fake refuses, so the sense bytes must travel
    // from the driver's buffer into the result.
    r = run(t, 0, 1, {0, 0, 0, 0, 0, 0}, {}, Direction::None);
    EXPECT_EQ(r.target_status, STATUS_CHKCOND);
    ASSERT_GE(r.sense.size(), 13u);
    EXPECT_EQ(r.sense[12], 0x20);

    r = run(t, 0, 6, {0, 0, 0, 0, 0, 0}, {}, Direction::None);
    EXPECT_EQ(r.host_status, HASTAT_SEL_TO) << "no device at that ID";
    // Two entries for three commands: the one to the empty ID was answered without reaching the
    // driver.
    EXPECT_EQ(fake.issued, (std::vector<std::string>{"/dev/sg0", "/dev/sg1"}));
    EXPECT_TRUE(fake.open_fds.empty());
}

// The fuzz target's input: mode (direction), buffer length (16-bit, low byte
// first), CDB length and bytes, timeout (32-bit), then the reply: status,
// masked status, message status, sense length written, host status (16),
// driver status (16), residue, duration, info (32 each), the ioctl outcome
// (bit 7: failed, low bits: errno) and the sense bytes.
std::string SgInput(uint8_t mode, uint16_t length, std::vector<uint8_t> cdb, uint8_t status,
                    uint8_t masked, uint8_t sb_len, uint16_t host, uint16_t driver, uint32_t resid,
                    uint8_t outcome, std::string sense) {
    std::string in;
    // Writes the low byte first, so a length of 0x1234 in two bytes becomes 34 12. Bits above the
    // given number of bytes are dropped.
    auto put = [&in](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) in += static_cast<char>(v >> (8 * i));
    };
    put(mode, 1);
    put(length, 2);
    // The length goes ahead of the bytes, which tells the target where the CDB ends. The sense
    // bytes need none, being whatever is left at the end.
    put(cdb.size(), 1);
    for (uint8_t b : cdb) put(b, 1);
    put(0, 4);
    put(status, 1);
    put(masked, 1);
    put(0, 1);
    put(sb_len, 1);
    put(host, 2);
    put(driver, 2);
    put(resid, 4);
    put(0xFFFFFFFF, 4);
    put(0xFFFFFFFF, 4);
    put(outcome, 1);
    return in + sense;
}

TEST(SgTranslate, FuzzTargetSmoke) {
    // The residues are extreme on purpose: 0xFFFFFFFF reads as -1 in the signed field, 0x80000000
    // as the lowest value, and 200 is more than the 96 bytes requested. Outcomes 0x81 and 0x85 are
    // failed calls with errno 1 and 5.
    std::vector<std::string> inputs = {
        "",
        std::string(1, '\x01'),
        SgInput(1, 0xFFFF, std::vector<uint8_t>(32, 0x28), 0xFF, 0xFF, 0xFF, 0xFFFF, 0xFFFF,
                0xFFFFFFFF, 0, std::string(100, '\xff')),
        SgInput(2, 18, {0x2A}, 0, 1, 0, 0, 0x08, 0x7FFFFFFF, 0, ""),
        SgInput(1, 96, {0x12, 0, 0, 0, 0x60, 0}, 0, 0, 18, 0, 0x08, 200, 0, "\x70\x00\x05"),
        SgInput(0, 512, {}, 2, 1, 32, 0x03, 0x06, 512, 0x81, std::string(32, 'S')),
        SgInput(1, 512, {0x28}, 0, 0, 0, 0, 0x06, 0x80000000, 0x85, ""),
    };
    // Adds noise of 0 to 99 bytes, so the input ends at many different places within the fields.
    // The generator starts from a fixed seed and gives the same bytes on each run.
    uint32_t seed = 777;
    for (int n = 0; n < 100; ++n) {
        std::string noise(static_cast<size_t>(n), '\0');
        // Unsigned arithmetic wraps by definition, which the generator relies on. The shift takes
        // higher bits, as the low ones of such a generator repeat after short periods.
        for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
        inputs.push_back(noise);
    }
    for (const std::string& input : inputs) {
        EXPECT_EQ(lm_fuzz_sg_reply(reinterpret_cast<const uint8_t*>(input.data()), input.size()),
                  0);
    }
}

}  // namespace

#endif
