// Fuzz target of the SG_IO translation: a command of any direction, length
// and CDB into the sg driver's request header, then any reply the driver
// could write into that header (status bytes, sense length, host and driver
// status, residue, the ioctl's result and errno) and any sense bytes back
// into a host adapter's answer. The answer never claims more data than the
// request's buffer or more sense than was written, reports one of the host
// adapter statuses the ASPI layer knows, and a CHECK CONDITION whenever the
// driver's masked status says so. Linux only.
#if defined(__linux__)

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "aspi/wnaspi32.h"
#include "sg_translate.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// Reads fixed-size fields from the input; zero once it runs out.
class Fields {
public:
    Fields(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
    uint32_t u32() { return u16() | static_cast<uint32_t>(u16()) << 16; }
    const uint8_t* rest(size_t& n) {
        n = size_ - pos_;
        return data_ + pos_;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

constexpr int kErrors[] = {0, ENODEV, ENXIO, ENOENT, EIO, EINVAL, EBUSY, ENOMEM, EPERM};

}  // namespace

extern "C" int lm_fuzz_sg_reply(const uint8_t* data, size_t size) {
    Fields in(data, size);
    // The request.
    const uint8_t mode = in.u8();
    const auto dir = static_cast<aspi::Direction>(mode % 3);
    std::vector<uint8_t> buffer(in.u16());
    std::array<uint8_t, 32> cdb{};
    const size_t cdb_len = in.u8() % (cdb.size() + 1);
    for (size_t i = 0; i < cdb_len; ++i) cdb[i] = in.u8();
    aspi::Command command;
    command.cdb = std::span<const uint8_t>(cdb.data(), cdb_len);
    command.dir = dir;
    command.data = buffer;
    command.timeout_ms = in.u32();

    aspi::SgBuffers buffers;
    sg_io_hdr h = aspi::to_sg_io(command, buffers);
    Check(h.interface_id == 'S');
    Check(h.cmd_len == std::min(cdb_len, buffers.cdb.size()));
    Check(std::memcmp(h.cmdp, cdb.data(), h.cmd_len) == 0);
    Check(h.sbp == buffers.sense.data() && h.mx_sb_len == buffers.sense.size());
    const bool moves = dir != aspi::Direction::None && !buffer.empty();
    Check(h.dxfer_len == (moves ? buffer.size() : 0));
    Check(h.dxferp == (moves ? buffer.data() : nullptr));
    Check(h.timeout != 0);

    // The reply, as the driver writes it.
    h.status = in.u8();
    h.masked_status = in.u8();
    h.msg_status = in.u8();
    h.sb_len_wr = in.u8();
    h.host_status = in.u16();
    h.driver_status = in.u16();
    h.resid = static_cast<int>(in.u32());
    h.duration = in.u32();
    h.info = in.u32();
    const uint8_t outcome = in.u8();
    const int ioctl_result = outcome & 0x80 ? -1 : 0;
    const int error = kErrors[(outcome & 0x7F) % std::size(kErrors)];
    size_t sense_bytes = 0;
    const uint8_t* sense = in.rest(sense_bytes);
    std::memcpy(buffers.sense.data(), sense, std::min(sense_bytes, buffers.sense.size()));

    const aspi::Result r = aspi::from_sg_io(h, ioctl_result, error, buffers);
    Check(r.host_status == HASTAT_OK || r.host_status == HASTAT_SEL_TO ||
          r.host_status == HASTAT_COMMAND_TIMEOUT || r.host_status == HASTAT_BUS_FREE ||
          r.host_status == HASTAT_PHASE_ERR || r.host_status == HASTAT_DO_DU);
    Check(r.transferred <= h.dxfer_len && r.transferred <= buffer.size());
    Check(r.sense.size() <= buffers.sense.size() && r.sense.size() <= h.sb_len_wr);
    Check(r.sense.empty() ||
          std::memcmp(r.sense.data(), buffers.sense.data(), r.sense.size()) == 0);
    Check((r.target_status & 1) == 0);
    if (ioctl_result < 0) {
        Check(r.host_status == HASTAT_SEL_TO || r.host_status == HASTAT_BUS_FREE);
        Check(r.transferred == 0 && r.sense.empty() && r.target_status == STATUS_GOOD);
    } else if (h.masked_status == 0x01) {  // CHECK CONDITION
        Check(r.target_status != STATUS_GOOD);
    }
    return 0;
}

#endif  // __linux__
