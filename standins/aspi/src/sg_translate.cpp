/*
 * Translates between the transport's commands and results and the header of the Linux sg driver,
 * without making any system call. One function fills the header before the ioctl, the other reads
 * it afterwards, and both must be given the same buffers, because the driver writes sense data
 * there.
 */
#include "sg_translate.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace aspi {

namespace {

// driver_status bits of the sg driver.
constexpr unsigned kDriverTimeout = 0x06;
constexpr unsigned kDriverMask = 0x0F;
// This bit lies inside kDriverMask, so a driver status with both the timeout code and this flag
// does not compare equal to kDriverTimeout.
constexpr unsigned kDriverSense = 0x08;
constexpr unsigned kCheckConditionMasked = 0x01;  // masked_status of CHECK CONDITION

}  // namespace

// The header holds pointers into buffers and the command's data, so both must stay alive and in
// place until the ioctl has returned.
sg_io_hdr to_sg_io(const Command& command, SgBuffers& buffers) {
    sg_io_hdr h;
    std::memset(&h, 0, sizeof h);
    h.interface_id = 'S';
    const size_t cdb_len = std::min(command.cdb.size(), buffers.cdb.size());
    std::copy_n(command.cdb.begin(), cdb_len, buffers.cdb.begin());
    h.cmdp = buffers.cdb.data();
    h.cmd_len = static_cast<unsigned char>(cdb_len);
    h.sbp = buffers.sense.data();
    h.mx_sb_len = static_cast<unsigned char>(buffers.sense.size());
    // A direction without any data is sent as no transfer, with a null pointer and length 0.
    const bool data = command.dir != Direction::None && !command.data.empty();
    h.dxfer_direction = !data                          ? SG_DXFER_NONE
                        : command.dir == Direction::In ? SG_DXFER_FROM_DEV
                                                       : SG_DXFER_TO_DEV;
    h.dxferp = data ? command.data.data() : nullptr;
    h.dxfer_len = data ? static_cast<unsigned>(command.data.size()) : 0;
    h.timeout = command.timeout_ms ? command.timeout_ms : kSgDefaultTimeoutMs;
    return h;
}

uint8_t host_status_from_did(unsigned did) {
    switch (did) {
        case 0x00:  // DID_OK
            return HASTAT_OK;
        case 0x01:  // DID_NO_CONNECT
        case 0x04:  // DID_BAD_TARGET
            return HASTAT_SEL_TO;
        case 0x03:  // DID_TIME_OUT
        case 0x05:  // DID_ABORT
            return HASTAT_COMMAND_TIMEOUT;
        case 0x02:  // DID_BUS_BUSY
        case 0x08:  // DID_RESET
            return HASTAT_BUS_FREE;
        default:  // parity, internal and other errors
            return HASTAT_PHASE_ERR;
    }
}

Result from_sg_io(const sg_io_hdr& h, int ioctl_result, int error, const SgBuffers& buffers) {
    Result r;
    // When the ioctl itself failed, the header holds no outcome to read, so errno alone decides.
    if (ioctl_result < 0) {
        const bool absent = error == ENODEV || error == ENXIO || error == ENOENT;
        r.host_status = absent ? HASTAT_SEL_TO : HASTAT_BUS_FREE;
        return r;
    }
    r.host_status = host_status_from_did(h.host_status);
    // A host error already found takes precedence over the driver's timeout.
    if (r.host_status == HASTAT_OK && (h.driver_status & kDriverMask) == kDriverTimeout) {
        r.host_status = HASTAT_COMMAND_TIMEOUT;
    }
    r.target_status = h.status & 0xFE;
    const size_t sense_len = std::min<size_t>(h.sb_len_wr, buffers.sense.size());
    const bool sense = (h.driver_status & kDriverSense) && sense_len > 0;
    if (r.target_status == STATUS_GOOD &&
        (h.masked_status == kCheckConditionMasked || (sense && r.host_status == HASTAT_OK))) {
        r.target_status = STATUS_CHKCOND;  // reported by the masked status or the sense flag only
    }
    if (sense_len > 0) r.sense.assign(buffers.sense.begin(), buffers.sense.begin() + sense_len);

    const uint32_t length = h.dxfer_direction == SG_DXFER_NONE ? 0 : h.dxfer_len;
    // A negative residual counts as 0, and the clamp to length keeps the subtraction below from
    // wrapping.
    const uint32_t resid =
        h.resid > 0 ? std::min<uint32_t>(static_cast<uint32_t>(h.resid), length) : 0;
    r.transferred = length - resid;
    // With length 512 and residual 100, 412 bytes moved and the result is an underrun. The check
    // comes after the CHECK CONDITION promotion, so a short transfer with that status keeps its
    // host status.
    if (resid > 0 && r.host_status == HASTAT_OK && r.target_status == STATUS_GOOD) {
        r.host_status = HASTAT_DO_DU;  // short transfer: data underrun
    }
    return r;
}

}  // namespace aspi
