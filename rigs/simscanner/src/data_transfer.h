// READ(10) and SEND(10): the CDB fields they share and the second dispatch
// level, from data type code to handler. A device service registers one
// handler per data type it implements; a data type without a handler is an
// invalid field (05/24/00), as the device does not know it.
//
//   READ(10)  28 00 TT BB 0A 0D LL LL LL 00   BB: 0 except where the data type
//                                             uses it (flash data: select)
//   SEND(10)  2A 00 TT 00 QQ QQ LL LL LL 00   QQ QQ: data type qualifier
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>

#include "command.h"

namespace simscsi {

inline constexpr uint8_t kOpRead10 = 0x28;
inline constexpr uint8_t kOpSend10 = 0x2A;

// One READ(10) or SEND(10) as a data type handler sees it.
struct Transfer {
    uint8_t type = 0;               // byte 2
    uint8_t byte3 = 0;              // READ: byte 3 (the handler checks it); SEND: always 0
    uint16_t qualifier = 0;         // SEND: bytes 4-5; READ: 0
    uint32_t length = 0;            // bytes 6-8
    std::span<const uint8_t> data;  // SEND: the `length` bytes from the host; READ: empty
    std::span<uint8_t> host_in;     // READ: the host's buffer (may be shorter than length)
};

// A READ handler answers with data_in (at most length bytes); a SEND handler
// with GOOD or CHECK CONDITION, and the core counts the length as taken.
using TransferHandler = std::function<Reply(const Transfer&)>;

class DataTypeTable {
public:
    void add(uint8_t type, TransferHandler handler) { handlers_[type] = std::move(handler); }
    const TransferHandler& find(uint8_t type) const { return handlers_[type]; }

private:
    std::array<TransferHandler, 256> handlers_{};
};

// The opcode handlers for READ(10) and SEND(10) over a table of data types.
// READ: byte 1 and bytes 4-5 other than 0x0A, 0x0D are invalid fields, as is
// data-out. SEND: byte 1 and byte 3 must be 0; data-in is an invalid field;
// a host buffer shorter than the transfer length is a parameter list length
// error (05/1A/00).
Reply read10(const Command& command, const DataTypeTable& table);
Reply send10(const Command& command, const DataTypeTable& table);

// Checks the handlers share. A READ of the wrong length is an invalid field;
// a SEND of the wrong length a parameter list length error.
std::optional<Sense> check_read_length(const Transfer& t, std::initializer_list<uint32_t> allowed);
std::optional<Sense> check_send_length(const Transfer& t, uint32_t expected);
// READ byte 3 and the SEND qualifier of the data types that do not use them.
std::optional<Sense> check_no_qualifier(const Transfer& t);

}  // namespace simscsi
