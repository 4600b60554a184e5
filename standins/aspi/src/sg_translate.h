// The SG_IO transport's translation: a command into the Linux sg driver's
// request header and the filled header back into a host adapter's answer.
// Pure functions, so they can be checked without a device. Linux only.
#pragma once

#include <scsi/sg.h>

#include <array>
#include <cstdint>

#include "aspi/wnaspi32.h"
#include "transport.h"

namespace aspi {

// Storage the header points into; it must outlive the ioctl.
struct SgBuffers {
    std::array<uint8_t, 16> cdb{};
    std::array<uint8_t, SENSE_LEN> sense{};
};

inline constexpr uint32_t kSgDefaultTimeoutMs = 120000;

sg_io_hdr to_sg_io(const Command& command, SgBuffers& buffers);

// `ioctl_result` is the SG_IO call's return value, `error` its errno.
Result from_sg_io(const sg_io_hdr& header, int ioctl_result, int error, const SgBuffers& buffers);

// Linux host byte (DID_*) as a host adapter status (HASTAT_*).
uint8_t host_status_from_did(unsigned did);

}  // namespace aspi
