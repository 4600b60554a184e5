#include "data_transfer.h"

#include "cdb_check.h"

namespace simscsi {
namespace {

uint32_t be24(std::span<const uint8_t> at) {
    return static_cast<uint32_t>(at[0]) << 16 | static_cast<uint32_t>(at[1]) << 8 | at[2];
}

}  // namespace

Reply read10(const Command& command, const DataTypeTable& table) {
    const auto cdb = command.cdb;
    if (auto bad = check_zero_bytes(cdb, {1})) return Reply::check(*bad);
    if (cdb[4] != 0x0A || cdb[5] != 0x0D) return Reply::check(sense::kInvalidField);
    if (auto bad = check_direction(command, Phase::In)) return Reply::check(*bad);
    const TransferHandler& handler = table.find(cdb[2]);
    if (!handler) return Reply::check(sense::kInvalidField);

    Transfer t;
    t.type = cdb[2];
    t.byte3 = cdb[3];
    t.length = be24(cdb.subspan(6, 3));
    t.host_in = command.data_in_buffer;
    Reply reply = handler(t);
    if (reply.data_in.size() > t.length) reply.data_in.resize(t.length);
    if (reply.data_in_placed && *reply.data_in_placed > t.length) reply.data_in_placed = t.length;
    return reply;
}

Reply send10(const Command& command, const DataTypeTable& table) {
    const auto cdb = command.cdb;
    if (auto bad = check_zero_bytes(cdb, {1, 3})) return Reply::check(*bad);
    if (auto bad = check_direction(command, Phase::Out)) return Reply::check(*bad);
    const TransferHandler& handler = table.find(cdb[2]);
    if (!handler) return Reply::check(sense::kInvalidField);

    Transfer t;
    t.type = cdb[2];
    t.qualifier = static_cast<uint16_t>(cdb[4] << 8 | cdb[5]);
    t.length = be24(cdb.subspan(6, 3));
    if (command.data_out.size() < t.length) return Reply::check(sense::kListLength);
    t.data = command.data_out.first(t.length);
    Reply reply = handler(t);
    if (reply.status == status::kGood) reply.data_out_taken = t.length;
    return reply;
}

std::optional<Sense> check_read_length(const Transfer& t, std::initializer_list<uint32_t> allowed) {
    for (uint32_t n : allowed) {
        if (t.length == n) return std::nullopt;
    }
    return sense::kInvalidField;
}

std::optional<Sense> check_send_length(const Transfer& t, uint32_t expected) {
    if (t.length != expected) return sense::kListLength;
    return std::nullopt;
}

std::optional<Sense> check_no_qualifier(const Transfer& t) {
    if (t.byte3 != 0 || t.qualifier != 0) return sense::kInvalidField;
    return std::nullopt;
}

}  // namespace simscsi
