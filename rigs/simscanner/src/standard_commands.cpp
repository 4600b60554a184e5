/*
 * Answers TEST UNIT READY and INQUIRY without device state: the CDB is checked first, then the
 * transfer direction, and a failed check returns its sense.
 */
#include "standard_commands.h"

#include <algorithm>

#include "cdb_check.h"

namespace simscsi {

Reply test_unit_ready(const Command& command) {
    if (auto bad = check_zero_bytes(command.cdb, {1, 2, 3, 4})) return Reply::check(*bad);
    if (auto bad = check_direction(command, Phase::None)) return Reply::check(*bad);
    return Reply::good();
}

Reply standard_inquiry(const Command& command, std::span<const uint8_t> data) {
    if (auto bad = check_zero_bytes(command.cdb, {1, 2, 3})) return Reply::check(*bad);
    if (auto bad = check_direction(command, Phase::In)) return Reply::check(*bad);
    // The length is one CDB byte, so at most 255 bytes go out.
    const size_t length = std::min<size_t>(command.cdb[4], data.size());
    return Reply::good_with(std::vector<uint8_t>(data.begin(), data.begin() + length));
}

}  // namespace simscsi
