// CDB checks shared by the handlers: the length a command group needs, the
// common fields (LUN, control byte), reserved bytes and the data direction.
// Each returns the sense to report, or nothing when the CDB passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>

#include "command.h"

namespace simscsi {

// CDB length of an opcode's group: 6 (group 0), 10 (groups 1, 2), 12
// (group 5), 16 (group 4); 0 for the vendor and reserved groups 3, 6, 7.
size_t cdb_group_length(uint8_t opcode);

// LUN bits 5-7 of byte 1 and the control byte (last byte of the group) must
// be 0: this device has one logical unit and supports no linked commands.
std::optional<Sense> check_common_fields(std::span<const uint8_t> cdb);

// Every listed byte must be 0.
std::optional<Sense> check_zero_bytes(std::span<const uint8_t> cdb,
                                      std::initializer_list<size_t> positions);

// Reserved bits of one byte (mask) must be 0.
std::optional<Sense> check_zero_bits(std::span<const uint8_t> cdb, size_t position, uint8_t mask);

// The data phase a command has: none, data-in or data-out. The initiator may
// announce the direction or leave it to the command (None); the opposite
// direction of a command with a data phase is an invalid field.
enum class Phase : uint8_t { None, In, Out };
std::optional<Sense> check_direction(const Command& command, Phase phase);

}  // namespace simscsi
