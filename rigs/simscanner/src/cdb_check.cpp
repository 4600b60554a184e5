/*
 * Validates CDB fields one rule at a time without keeping state; failures share one sense value,
 * so it does not tell which rule was broken.
 */
#include "cdb_check.h"

namespace simscsi {

size_t cdb_group_length(uint8_t opcode) {
    // The top three opcode bits are the group: 0x28 >> 5 is 1, giving 10 bytes.
    switch (opcode >> 5) {
        case 0:
            return 6;
        case 1:
        case 2:
            return 10;
        case 4:
            return 16;
        case 5:
            return 12;
        default:
            return 0;
    }
}

std::optional<Sense> check_common_fields(std::span<const uint8_t> cdb) {
    const size_t length = cdb.empty() ? 0 : cdb_group_length(cdb[0]);
    // Must precede the indexed reads below: the shortest accepted group is 6 bytes, so byte 1 and
    // the control byte exist. Bytes beyond the group length are ignored.
    if (length == 0 || cdb.size() < length) return sense::kInvalidField;
    if ((cdb[1] & 0xE0) != 0) return sense::kInvalidField;
    if (cdb[length - 1] != 0) return sense::kInvalidField;
    return std::nullopt;
}

std::optional<Sense> check_zero_bytes(std::span<const uint8_t> cdb,
                                      std::initializer_list<size_t> positions) {
    for (size_t p : positions) {
        // A position past the end fails too, so a short CDB is never read out of bounds.
        if (p >= cdb.size() || cdb[p] != 0) return sense::kInvalidField;
    }
    return std::nullopt;
}

std::optional<Sense> check_zero_bits(std::span<const uint8_t> cdb, size_t position, uint8_t mask) {
    if (position >= cdb.size() || (cdb[position] & mask) != 0) return sense::kInvalidField;
    return std::nullopt;
}

std::optional<Sense> check_direction(const Command& command, Phase phase) {
    switch (phase) {
        case Phase::None:
            return std::nullopt;
        case Phase::In:
            if (command.dir == DataDir::Out) return sense::kInvalidField;
            return std::nullopt;
        case Phase::Out:
            if (command.dir == DataDir::In) return sense::kInvalidField;
            return std::nullopt;
    }
    return sense::kInvalidField;
}

}  // namespace simscsi
