// The record of every command a device received, for tests that check what
// the host sent and how the device answered.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "simscanner/sim_device.h"

namespace simscsi {

struct LogEntry {
    std::vector<uint8_t> cdb;
    DataDir dir = DataDir::None;
    uint32_t host_length = 0;       // the host's buffer size
    std::vector<uint8_t> data_out;  // what the host sent: its buffer for a data-out command
    Outcome outcome;                // as delivered to the bus
};

// One line: "<cdb hex> dir=in|out|none len=<n> status=<ss> host=<hh>
// sense=<kk/aa/qq>|- xfer=<n>[ delivery=never|late:<ms>][ data=<hex>]".
std::string format_entry(const LogEntry& entry);

class CommandLog {
public:
    static constexpr size_t kMaxEntries = 4096;  // older entries are dropped

    void add(LogEntry entry);
    void clear();
    // All kept entries, one line each, separated by '\n' (no newline at the end).
    std::string text() const;
    size_t size() const { return entries_.size(); }
    uint64_t dropped() const { return dropped_; }

private:
    std::deque<LogEntry> entries_;
    uint64_t dropped_ = 0;
};

std::string to_hex(const uint8_t* data, size_t size);

}  // namespace simscsi
