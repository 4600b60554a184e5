#include "tcmu_ring.h"

#include "tcmu_abi.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace simtarget {
namespace {

constexpr size_t kMailboxSize = TCMU_ABI_MB_SIZE;
constexpr size_t kHdrSize = TCMU_ABI_HDR_SIZE;
constexpr size_t kResponseEnd = TCMU_ABI_ENTRY_SIZE;

template <typename T>
T load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename T>
void store(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

uint32_t* word(RingRegion region, size_t offset) {
    return reinterpret_cast<uint32_t*>(region.base + offset);
}

bool inside(RingRegion region, uint64_t offset, uint64_t length) {
    return offset <= region.size && length <= region.size - offset;
}

// The answer for what the device's transport would have reported: a target
// behind the kernel's SCSI target has no host adapter of its own, so a lost
// or failed delivery (a "gone", "host" or "hang" fault) comes back as an
// aborted command.
simscsi::Outcome as_target_answer(simscsi::Outcome outcome) {
    const bool underrun = outcome.host_status == 0x12;
    if ((outcome.host_status != 0 && !underrun) || outcome.delivery == simscsi::Delivery::Never) {
        outcome.status = 2;
        outcome.transferred = 0;
        outcome.sense.assign(18, 0);
        outcome.sense[0] = 0x70;
        outcome.sense[2] = 0x0B;
        outcome.sense[7] = 10;
    }
    if (outcome.status != 0) outcome.transferred = 0;
    return outcome;
}

}  // namespace

size_t cdb_length(const uint8_t* cdb, size_t available) {
    static constexpr size_t kGroup[8] = {6, 10, 10, 12, 16, 12, 10, 10};
    if (available == 0) return 0;
    size_t length = kGroup[(cdb[0] >> 5) & 7];
    if (cdb[0] == 0x7F && available >= 8) length = size_t{cdb[7]} + 8;
    return length;
}

RingPass RingServer::serve(RingRegion region) {
    RingPass pass;
    auto fail = [&](const std::string& why) {
        pass.broken = true;
        pass.problem = why;
        return pass;
    };
    if (region.base == nullptr || region.size < kMailboxSize) return fail("no mailbox");
    const uint32_t ring_offset = load<uint32_t>(region.base + TCMU_ABI_MB_CMDR_OFF);
    const uint32_t ring_size = load<uint32_t>(region.base + TCMU_ABI_MB_CMDR_SIZE);
    const uint16_t flags = load<uint16_t>(region.base + TCMU_ABI_MB_FLAGS);
    const bool read_len = (flags & TCMU_ABI_CAP_READ_LEN) != 0;
    if (ring_offset < kMailboxSize || ring_size == 0 || !inside(region, ring_offset, ring_size))
        return fail("command ring outside the mapping");

    std::atomic_ref<uint32_t> head(*word(region, TCMU_ABI_MB_CMD_HEAD));
    std::atomic_ref<uint32_t> tail(*word(region, TCMU_ABI_MB_CMD_TAIL));
    uint32_t at = tail.load(std::memory_order_relaxed);
    for (;;) {
        const uint32_t end = head.load(std::memory_order_acquire);
        if (at == end) break;
        if (at >= ring_size || end >= ring_size || at % TCMU_ABI_ALIGN != 0)
            return fail("ring position " + std::to_string(at) + " of " + std::to_string(ring_size));
        const uint32_t entry = ring_offset + at;
        if (ring_size - at < kHdrSize) return fail("entry header past the ring's end");
        const uint32_t len_op = load<uint32_t>(region.base + entry);
        const uint32_t length = len_op & ~uint32_t{TCMU_ABI_OP_MASK};
        if (length < kHdrSize || length > ring_size - at)
            return fail("entry of " + std::to_string(length) + " bytes at " + std::to_string(at));
        if ((len_op & TCMU_ABI_OP_MASK) == TCMU_ABI_OP_CMD) {
            std::string problem;
            if (!serve_command(region, entry, length, read_len, problem)) return fail(problem);
            ++pass.commands;
        } else {
            // Padding to the ring's end, or a task management notice: the
            // handler answers every command at once, so nothing is left to
            // abort when one arrives.
            ++pass.skipped;
        }
        at = (at + length) % ring_size;
        tail.store(at, std::memory_order_release);
    }
    return pass;
}

bool RingServer::serve_command(RingRegion region, uint32_t entry, uint32_t length, bool read_len,
                               std::string& problem) {
    uint8_t* e = region.base + entry;
    if (length < kResponseEnd) {
        problem = "command entry of " + std::to_string(length) + " bytes";
        return false;
    }
    const uint32_t iov_count = load<uint32_t>(e + TCMU_ABI_REQ_IOV_CNT);
    const uint64_t cdb_offset = load<uint64_t>(e + TCMU_ABI_REQ_CDB_OFF);
    if (iov_count > (length - TCMU_ABI_REQ_IOV) / TCMU_ABI_IOVEC_SIZE) {
        problem = std::to_string(iov_count) + " iovecs in an entry of " + std::to_string(length);
        return false;
    }
    if (!inside(region, cdb_offset, 1)) {
        problem = "CDB outside the mapping";
        return false;
    }
    const uint8_t* cdb = region.base + cdb_offset;
    const size_t cdb_size = cdb_length(cdb, region.size - cdb_offset);
    if (!inside(region, cdb_offset, cdb_size)) {
        problem = "CDB outside the mapping";
        return false;
    }

    // The iovecs are read before the response overwrites them (the request
    // and the response share the entry).
    struct Piece {
        uint64_t offset, length;
    };
    std::vector<Piece> pieces(iov_count);
    uint64_t total = 0;
    for (uint32_t i = 0; i < iov_count; ++i) {
        const uint8_t* v = e + TCMU_ABI_REQ_IOV + size_t{i} * TCMU_ABI_IOVEC_SIZE;
        pieces[i] = {load<uint64_t>(v), load<uint64_t>(v + 8)};
        if (!inside(region, pieces[i].offset, pieces[i].length)) {
            problem = "iovec " + std::to_string(i) + " outside the data area";
            return false;
        }
        total += pieces[i].length;
    }

    // The ring does not say the data direction: the buffer holds what the
    // kernel put into the data area (the data-out bytes), the device takes
    // its direction from the command, and the bytes it delivered go back.
    data_.resize(total);
    size_t filled = 0;
    for (const Piece& p : pieces) {
        std::memcpy(data_.data() + filled, region.base + p.offset, p.length);
        filled += p.length;
    }
    simscsi::CommandRequest request;
    request.cdb = {cdb, cdb_size};
    request.dir = simscsi::DataDir::None;
    request.data = {data_.data(), data_.size()};
    const simscsi::Outcome outcome = as_target_answer(device_.submit(request));

    size_t left = std::min<size_t>(outcome.transferred, data_.size());
    size_t from = 0;
    for (const Piece& p : pieces) {
        if (left == 0) break;
        const size_t n = std::min<size_t>(left, p.length);
        std::memcpy(region.base + p.offset, data_.data() + from, n);
        from += n;
        left -= n;
    }

    std::memset(e + TCMU_ABI_RSP_SCSI_STATUS, 0, kResponseEnd - TCMU_ABI_RSP_SCSI_STATUS);
    e[TCMU_ABI_RSP_SCSI_STATUS] = outcome.status;
    if (outcome.status == 2) {
        std::memcpy(e + TCMU_ABI_RSP_SENSE, outcome.sense.data(),
                    std::min<size_t>(outcome.sense.size(), TCMU_ABI_SENSE_SIZE));
    }
    if (read_len) {
        // The kernel then reports the short transfer as a residual.
        store<uint32_t>(e + TCMU_ABI_RSP_READ_LEN, static_cast<uint32_t>(from));
        e[TCMU_ABI_HDR_UFLAGS] |= TCMU_ABI_UFLAG_READ_LEN;
    }
    return true;
}

}  // namespace simtarget
