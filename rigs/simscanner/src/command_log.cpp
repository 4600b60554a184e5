/*
 * Keeps a bounded queue of command records and turns them into text on request. Entries are stored
 * whole and formatted only when text() runs, oldest first. Once the queue is full, each new entry
 * pushes out the oldest, and a counter tells how many were lost.
 */
#include "command_log.h"

#include <cstdio>

namespace simscsi {
namespace {

const char* dir_name(DataDir dir) {
    switch (dir) {
        case DataDir::In:
            return "in";
        case DataDir::Out:
            return "out";
        case DataDir::None:
            break;
    }
    return "none";
}

}  // namespace

std::string to_hex(const uint8_t* data, size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 0x0F];
    }
    return text;
}

std::string format_entry(const LogEntry& e) {
    const Outcome& o = e.outcome;
    char buf[128];
    std::string line = e.cdb.empty() ? std::string("-") : to_hex(e.cdb.data(), e.cdb.size());
    std::snprintf(buf, sizeof buf, " dir=%s len=%u status=%02x host=%02x sense=", dir_name(e.dir),
                  static_cast<unsigned>(e.host_length), o.status, o.host_status);
    line += buf;
    // Bytes 12 and 13 are read, so at least 14 are needed; shorter sense prints as "-". Bytes
    // 0x05, 0x24, 0x00 at 2, 12 and 13 give 05/24/00.
    if (o.sense.size() >= 14) {
        std::snprintf(buf, sizeof buf, "%02x/%02x/%02x", o.sense[2] & 0x0F, o.sense[12],
                      o.sense[13]);
        line += buf;
    } else {
        line += '-';
    }
    line += " xfer=" + std::to_string(o.transferred);
    if (o.delivery == Delivery::Never) line += " delivery=never";
    if (o.delivery == Delivery::Late) line += " delivery=late:" + std::to_string(o.extra_delay_ms);
    // A data-out command with an empty buffer still gets "data=", with no digits after it.
    if (e.dir == DataDir::Out || !e.data_out.empty())
        line += " data=" + to_hex(e.data_out.data(), e.data_out.size());
    return line;
}

void CommandLog::add(LogEntry entry) {
    if (entries_.size() >= kMaxEntries) {
        entries_.pop_front();
        ++dropped_;
    }
    entries_.push_back(std::move(entry));
}

void CommandLog::clear() {
    entries_.clear();
    // The count restarts too, so it covers only entries lost since the last clear.
    dropped_ = 0;
}

std::string CommandLog::text() const {
    std::string text;
    for (const LogEntry& e : entries_) {
        if (!text.empty()) text += '\n';
        text += format_entry(e);
    }
    return text;
}

}  // namespace simscsi
