// The command ring of a target_core_user backstore as the kernel shares it:
// the mailbox at the start of the mapped region, the ring at cmdr_off, the
// data area behind it. The kernel puts commands between cmd_tail and
// cmd_head; the handler answers each one in place, in ring order, and moves
// cmd_tail on. Nothing here makes a system call: the region is plain memory,
// the kernel's mapping in the program and a buffer of the test's own in the
// ring tests, so both run the same code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "simscanner/sim_device.h"

namespace simtarget {

struct RingRegion {
    uint8_t* base = nullptr;  // the mailbox; every offset in the ring is from here
    size_t size = 0;          // the whole mapping: mailbox, ring and data area
};

struct RingPass {
    uint32_t commands = 0;  // command entries answered
    uint32_t skipped = 0;   // padding and task management entries passed over
    bool broken = false;    // an entry the handler cannot read: the ring stops there
    std::string problem;    // what was wrong with it
};

// The CDB length the kernel gives an operation code (its command size table;
// group 3, the variable-length CDBs, from byte 7).
size_t cdb_length(const uint8_t* cdb, size_t available);

class RingServer {
public:
    explicit RingServer(simscsi::SimDevice& device) : device_(device) {}

    // Answer every entry the kernel has queued. The caller kicks the kernel
    // (a write to the UIO device) when the pass answered or skipped anything.
    RingPass serve(RingRegion region);

private:
    bool serve_command(RingRegion region, uint32_t entry_offset, uint32_t entry_length,
                       bool read_len, std::string& problem);

    simscsi::SimDevice& device_;
    std::vector<uint8_t> data_;  // one command's data, gathered from and scattered to the iovecs
};

}  // namespace simtarget
