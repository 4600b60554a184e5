// The handler's ring processing against a ring in memory that the test fills
// as the kernel does (mailbox, command entries with their CDB behind the
// iovecs, padding at the ring's end, data in the data area), served by a real
// simulated scanner: the same code the program runs on the kernel's mapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "scan_fixture.h"
#include "sim_fixture.h"
#include "simscanner/test_chart.h"
#include "tcmu_abi.h"
#include "tcmu_ring.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kRingOffset = 4096;
constexpr uint32_t kDataOffset = 16384;

// The kernel's side of the shared region.
class KernelSide {
public:
    explicit KernelSide(uint32_t ring_size = 2048, bool read_len = true, size_t data = 1 << 20)
        : memory_((kDataOffset + data) / 8), ring_size_(ring_size) {
        put<uint16_t>(TCMU_ABI_MB_VERSION, 2);
        put<uint16_t>(TCMU_ABI_MB_FLAGS, read_len ? TCMU_ABI_CAP_READ_LEN : 0);
        put<uint32_t>(TCMU_ABI_MB_CMDR_OFF, kRingOffset);
        put<uint32_t>(TCMU_ABI_MB_CMDR_SIZE, ring_size);
    }
    uint8_t* base() { return reinterpret_cast<uint8_t*>(memory_.data()); }
    simtarget::RingRegion region() { return {base(), memory_.size() * 8}; }
    uint32_t head() const { return head_; }
    uint32_t tail() { return get<uint32_t>(TCMU_ABI_MB_CMD_TAIL); }
    template <typename T>
    void put(size_t offset, T v) {
        std::memcpy(base() + offset, &v, sizeof v);
    }
    template <typename T>
    T get(size_t offset) {
        T v;
        std::memcpy(&v, base() + offset, sizeof v);
        return v;
    }

    // A command with its data split into iovecs of the given sizes, data-out
    // bytes spread over them (else the area is filled with 0xEE). The entry's
    // offset in the region.
    uint32_t queue(const Bytes& cdb, const std::vector<size_t>& iovs, const Bytes& out = {}) {
        const size_t base_size = round8(std::max<size_t>(
            TCMU_ABI_REQ_IOV + iovs.size() * TCMU_ABI_IOVEC_SIZE, TCMU_ABI_ENTRY_SIZE));
        const auto size = static_cast<uint32_t>(base_size + round8(cdb.size()));
        if (ring_size_ - head_ < size) pad();
        const uint32_t at = kRingOffset + head_;
        uint8_t* e = base() + at;
        std::memset(e, 0, size);
        put<uint32_t>(at + TCMU_ABI_HDR_LEN_OP, size | TCMU_ABI_OP_CMD);
        put<uint16_t>(at + TCMU_ABI_HDR_CMD_ID, ++id_);
        put<uint32_t>(at + TCMU_ABI_REQ_IOV_CNT, static_cast<uint32_t>(iovs.size()));
        const uint64_t cdb_off = at + base_size;
        put<uint64_t>(at + TCMU_ABI_REQ_CDB_OFF, cdb_off);
        std::memcpy(base() + cdb_off, cdb.data(), cdb.size());
        size_t sent = 0;
        for (size_t i = 0; i < iovs.size(); ++i) {
            const size_t v = at + TCMU_ABI_REQ_IOV + i * TCMU_ABI_IOVEC_SIZE;
            put<uint64_t>(v, data_next_);
            put<uint64_t>(v + 8, iovs[i]);
            uint8_t* d = base() + data_next_;
            std::memset(d, 0xEE, iovs[i]);
            for (size_t k = 0; k < iovs[i] && sent < out.size(); ++k) d[k] = out[sent++];
            data_next_ += round8(iovs[i]) + 8;  // a gap between pieces
        }
        advance(size);
        return at;
    }
    void queue_tmr() {
        const uint32_t size = TCMU_ABI_TMR_SIZE;
        if (ring_size_ - head_ < size) pad();
        put<uint32_t>(kRingOffset + head_, size | TCMU_ABI_OP_TMR);
        advance(size);
    }
    // The bytes the kernel copies back for the entry's data-in.
    Bytes data_in(uint32_t entry) {
        Bytes got;
        for (const auto& [offset, length] : pieces_[entry])
            got.insert(got.end(), base() + offset, base() + offset + length);
        return got;
    }
    void reuse_data() { data_next_ = kDataOffset; }

    // The response fields.
    uint8_t status(uint32_t entry) { return base()[entry + TCMU_ABI_RSP_SCSI_STATUS]; }
    uint32_t read_len(uint32_t entry) { return get<uint32_t>(entry + TCMU_ABI_RSP_READ_LEN); }
    uint8_t uflags(uint32_t entry) { return base()[entry + TCMU_ABI_HDR_UFLAGS]; }
    std::string sense(uint32_t entry) {
        const uint8_t* s = base() + entry + TCMU_ABI_RSP_SENSE;
        char text[16];
        std::snprintf(text, sizeof text, "%02x/%02x/%02x", s[2] & 0xF, s[12], s[13]);
        return text;
    }

    // Remember where the iovecs of an entry point (the response overwrites them).
    uint32_t queue_tracked(const Bytes& cdb, const std::vector<size_t>& iovs,
                           const Bytes& out = {}) {
        const uint32_t first = data_next_;
        const uint32_t at = queue(cdb, iovs, out);
        uint32_t off = first;
        pieces_[at].clear();  // an earlier entry at the same place
        for (size_t len : iovs) {
            pieces_[at].push_back({off, len});
            off += static_cast<uint32_t>(round8(len) + 8);
        }
        return at;
    }

    // Raw access for broken entries.
    void poke(uint32_t offset, const void* bytes, size_t n) {
        std::memcpy(base() + offset, bytes, n);
    }

private:
    static size_t round8(size_t n) { return (n + 7) & ~size_t{7}; }
    void pad() {
        put<uint32_t>(kRingOffset + head_, (ring_size_ - head_) | TCMU_ABI_OP_PAD);
        advance(ring_size_ - head_);
    }
    void advance(uint32_t size) {
        head_ = (head_ + size) % ring_size_;
        put<uint32_t>(TCMU_ABI_MB_CMD_HEAD, head_);
    }

    std::vector<uint64_t> memory_;
    uint32_t ring_size_;
    uint32_t head_ = 0;
    uint16_t id_ = 0;
    uint32_t data_next_ = kDataOffset;
    std::map<uint32_t, std::vector<std::pair<uint32_t, size_t>>> pieces_;
};

Bytes inquiry_cdb(uint8_t length) { return {0x12, 0, 0, 0, length, 0}; }

class Ring : public ::testing::Test {
protected:
    std::unique_ptr<simscsi::SimDevice> device_ = simtest::make_device("scanner:m3600f");
    simtarget::RingServer server_{*device_};
};

// Status, sense, data and the read length of single commands, the data split
// over iovecs as the kernel splits its data area.
TEST_F(Ring, CommandsAnswerWithStatusSenseAndData) {
    struct Case {
        const char* name;
        Bytes cdb;
        std::vector<size_t> iovs;
        uint8_t status;
        std::string sense;
        uint32_t delivered;
    };
    const Case cases[] = {
        {"inquiry in three pieces", inquiry_cdb(96), {10, 50, 100}, 0, "", 96},
        {"inquiry cut by the allocation", inquiry_cdb(36), {4096}, 0, "", 36},
        {"test unit ready", {0, 0, 0, 0, 0, 0}, {}, 0, "", 0},
        {"unknown opcode", {0x03, 0, 0, 0, 18, 0}, {18}, 2, "05/20/00", 0},
        {"bad field", {0x12, 1, 0, 0, 96, 0}, {96}, 2, "05/24/00", 0},
    };
    const simtest::Result direct = simtest::inquiry(*device_, 96, 96);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KernelSide kernel;
        const uint32_t e = kernel.queue_tracked(c.cdb, c.iovs);
        const simtarget::RingPass pass = server_.serve(kernel.region());
        ASSERT_FALSE(pass.broken) << pass.problem;
        EXPECT_EQ(pass.commands, 1u);
        EXPECT_EQ(kernel.tail(), kernel.head());
        EXPECT_EQ(kernel.status(e), c.status);
        if (!c.sense.empty()) {
            EXPECT_EQ(kernel.sense(e), c.sense);
        }
        EXPECT_EQ(kernel.read_len(e), c.delivered);
        EXPECT_TRUE(kernel.uflags(e) & TCMU_ABI_UFLAG_READ_LEN);
        if (c.cdb[0] == 0x12 && c.status == 0) {
            const Bytes got = kernel.data_in(e);
            ASSERT_GE(got.size(), c.delivered);
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + c.delivered, direct.data.begin()));
            EXPECT_EQ(got[c.delivered], 0xEE) << "nothing past what the device delivered";
        }
    }
}

// Without the kernel's read-length capability the handler leaves the field
// and the flag alone.
TEST_F(Ring, NoReadLengthWithoutTheCapability) {
    KernelSide kernel(2048, false);
    const uint32_t e = kernel.queue_tracked(inquiry_cdb(36), {256});
    ASSERT_FALSE(server_.serve(kernel.region()).broken);
    EXPECT_EQ(kernel.status(e), 0);
    EXPECT_EQ(kernel.uflags(e) & TCMU_ABI_UFLAG_READ_LEN, 0);
    EXPECT_EQ(kernel.read_len(e), 0u);
}

// A page through the ring: SET WINDOW's data-out gathered from several
// iovecs, SCAN, and the image read in READ(10)s whose data area is split;
// the image is the built-in chart at 300 dpi from the glass's origin, in
// grey (the luminance).
TEST_F(Ring, PageThroughTheRingIsTheChart) {
    simtest::WindowSpec w;
    w.pixels = 40;
    w.lines = 24;
    w.composition = 2;
    w.channel = 0;
    const Bytes window = simtest::window_data(w);
    const auto ll = static_cast<uint8_t>(window.size());
    KernelSide kernel(600);  // small: the reads wrap the ring, with padding
    const uint32_t set = kernel.queue_tracked({0x24, 0, 0, 0, 0, 0, 0, 0, ll, 0},
                                              {7, 20, window.size() - 27}, window);
    const uint32_t scan = kernel.queue_tracked({0x1B, 0, 0, 0, 1, 0}, {1}, {0});
    ASSERT_FALSE(server_.serve(kernel.region()).broken);
    EXPECT_EQ(kernel.status(set), 0) << kernel.sense(set);
    EXPECT_EQ(kernel.status(scan), 0) << kernel.sense(scan);

    const size_t total = size_t{w.pixels} * w.lines;
    Bytes image;
    uint32_t wrapped = 0;
    while (image.size() < total) {
        const uint32_t n = 120;  // three lines a READ, in a piece of 50 and the rest
        kernel.reuse_data();
        const uint32_t before = kernel.head();
        const uint32_t e = kernel.queue_tracked(simtest::read10_cdb(0, n), {50, n - 50});
        if (kernel.head() < before) ++wrapped;
        const simtarget::RingPass pass = server_.serve(kernel.region());
        ASSERT_FALSE(pass.broken) << pass.problem;
        ASSERT_EQ(kernel.status(e), 0) << kernel.sense(e);
        ASSERT_EQ(kernel.read_len(e), n);
        const Bytes got = kernel.data_in(e);
        image.insert(image.end(), got.begin(), got.end());
    }
    EXPECT_GT(wrapped, 0u) << "the reads went past the ring's end";
    for (uint32_t y = 0; y < w.lines; ++y)
        for (uint32_t x = 0; x < w.pixels; ++x) {
            const simscsi::ChartPixel p = simscsi::test_chart_pixel(x, y);
            const int grey = (299 * p.r + 587 * p.g + 114 * p.b + 500) / 1000;
            ASSERT_EQ(image[size_t{y} * w.pixels + x], grey) << x << "," << y;
        }

    // Past the page's end: the rest, and then the read length tells the kernel
    // how short the transfer was.
    kernel.reuse_data();
    const uint32_t more = kernel.queue_tracked(simtest::read10_cdb(0, 512), {512});
    ASSERT_FALSE(server_.serve(kernel.region()).broken);
    EXPECT_EQ(kernel.status(more), 2);
    EXPECT_EQ(kernel.sense(more), "05/2c/00");
}

// Padding and task management entries are passed over; commands keep their
// order across the ring's end; the tail follows each pass to the head.
TEST_F(Ring, PaddingAndTaskManagementArePassedOver) {
    KernelSide kernel(520);
    simtest::ctl(*device_, "log clear");
    std::vector<uint32_t> entries;
    uint32_t skipped = 0;
    for (uint8_t i = 1; i <= 12; ++i) {
        entries.push_back(kernel.queue_tracked(inquiry_cdb(i), {i}));
        if (i % 4 == 0) kernel.queue_tmr();
        const simtarget::RingPass pass = server_.serve(kernel.region());
        ASSERT_FALSE(pass.broken) << pass.problem;
        skipped += pass.skipped;
        EXPECT_EQ(kernel.tail(), kernel.head());
    }
    EXPECT_GE(skipped, 3u + 1u) << "three task notices and at least one padding";
    const std::vector<std::string> log = simtest::lines(simtest::ctl(*device_, "log"));
    ASSERT_EQ(log.size(), 12u);
    for (size_t i = 0; i < log.size(); ++i) {
        char cdb[32];
        std::snprintf(cdb, sizeof cdb, "12000000%02zx00", i + 1);
        EXPECT_EQ(log[i].substr(0, 12), cdb);
    }
}

// An entry the handler cannot read stops the pass at that entry: the
// entries before it are answered, the tail stays in front of it.
TEST_F(Ring, BrokenEntriesStopThePass) {
    struct Case {
        const char* name;
        size_t field;  // offset in the entry
        uint64_t value;
        size_t width;
        const char* problem;
    };
    const Case cases[] = {
        {"length zero", TCMU_ABI_HDR_LEN_OP, TCMU_ABI_OP_CMD, 4, "entry of 0 bytes"},
        {"length past the ring", TCMU_ABI_HDR_LEN_OP, 8192 | TCMU_ABI_OP_CMD, 4, "entry of 8192"},
        {"iovec outside", TCMU_ABI_REQ_IOV, uint64_t{1} << 40, 8, "iovec 0 outside"},
        {"iovec running out", TCMU_ABI_REQ_IOV + 8, uint64_t{1} << 30, 8, "iovec 0 outside"},
        {"cdb outside", TCMU_ABI_REQ_CDB_OFF, uint64_t{1} << 40, 8, "CDB outside"},
        {"too many iovecs", TCMU_ABI_REQ_IOV_CNT, 1000, 4, "1000 iovecs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KernelSide kernel;
        const uint32_t good = kernel.queue_tracked(inquiry_cdb(36), {36});
        const uint32_t bad = kernel.queue_tracked(inquiry_cdb(36), {36});
        kernel.poke(bad + static_cast<uint32_t>(c.field), &c.value, c.width);
        const simtarget::RingPass pass = server_.serve(kernel.region());
        EXPECT_TRUE(pass.broken);
        EXPECT_NE(pass.problem.find(c.problem), std::string::npos) << pass.problem;
        EXPECT_EQ(pass.commands, 1u);
        EXPECT_EQ(kernel.status(good), 0);
        EXPECT_EQ(kernel.tail(), bad - kRingOffset);
    }
}

// Faults of the device's transport have no counterpart behind the kernel's
// target: a lost selection or a hang comes back as ABORTED COMMAND, a short
// delivery as the read length.
TEST_F(Ring, TransportFaultsBecomeTargetAnswers) {
    struct Case {
        const char* fault;
        uint8_t status;
        std::string sense;
        uint32_t delivered;
    };
    const Case cases[] = {
        {"fault 0x12 gone count=1", 2, "0b/00/00", 0},
        {"fault 0x12 hang count=1", 2, "0b/00/00", 0},
        {"fault 0x12 host 0x14 count=1", 2, "0b/00/00", 0},
        {"fault 0x12 short 20 count=1", 0, "", 20},
        {"fault 0x12 late 5000 count=1", 0, "", 96},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        simtest::ctl(*device_, c.fault);
        KernelSide kernel;
        const uint32_t e = kernel.queue_tracked(inquiry_cdb(96), {96});
        ASSERT_FALSE(server_.serve(kernel.region()).broken);
        EXPECT_EQ(kernel.status(e), c.status);
        if (!c.sense.empty()) {
            EXPECT_EQ(kernel.sense(e), c.sense);
        }
        EXPECT_EQ(kernel.read_len(e), c.delivered);
        simtest::ctl(*device_, "fault clear");
    }
}

TEST(CdbLength, ByGroupAndVariableLength) {
    struct Case {
        Bytes cdb;
        size_t length;
    };
    const Case cases[] = {{{0x12}, 6},
                          {{0x28}, 10},
                          {{0x5A}, 10},
                          {{0x88}, 16},
                          {{0xA8}, 12},
                          {{0xC0}, 10},
                          {{0x7F, 0, 0, 0, 0, 0, 0, 24}, 32}};
    for (const Case& c : cases)
        EXPECT_EQ(simtarget::cdb_length(c.cdb.data(), c.cdb.size()), c.length) << int{c.cdb[0]};
}

}  // namespace
