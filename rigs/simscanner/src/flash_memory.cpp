/*
 * Serves a simulated flash memory through three transfer types: an info block, reads and writes.
 * The memory is split into equal regions; reads and writes each keep their own position, so
 * successive pieces for one region follow on from each other, and reading the info block resets
 * both. The image is loaded at the first non-empty read or write that passes its checks. When
 * there is a state directory, a write counts only once it is stored in the file too.
 */
#include "flash_memory.h"

#include <algorithm>

#include "flash_store.h"

namespace simscsi {
namespace {

void put_be32(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v >> 24);
    at[1] = static_cast<uint8_t>(v >> 16);
    at[2] = static_cast<uint8_t>(v >> 8);
    at[3] = static_cast<uint8_t>(v);
}

}  // namespace

// The handlers hold this, so the object must stay at its address while the tables can call them.
// The model must have at least one region, as the size is divided by their number.
FlashMemory::FlashMemory(TransferTables tables, const ScannerModel& model,
                         const DeviceContext& context)
    : model_(model), region_size_(model.flash.size / model.flash.regions) {
    if (!context.state_dir.empty()) {
        path_ = flash_file_path(context.state_dir, model.key, context.adapter, context.target);
    }
    tables.read.add(kTypeFlashInfo, [this](const Transfer& t) { return read_info(t); });
    tables.read.add(kTypeFlashRead, [this](const Transfer& t) { return read_data(t); });
    tables.send.add(kTypeFlashWrite, [this](const Transfer& t) { return write_data(t); });
}

void FlashMemory::load() {
    if (loaded_) return;
    if (path_.empty()) {
        image_.assign(model_.flash.size, kErasedByte);
    } else {
        image_ = load_flash_image(path_, model_.flash.size, file_exact_);
    }
    loaded_ = true;
}

Reply FlashMemory::read_info(const Transfer& t) {
    if (auto bad = check_no_qualifier(t)) return Reply::check(*bad);
    if (auto bad = check_read_length(t, {kFlashInfoLength})) return Reply::check(*bad);
    std::vector<uint8_t> d(kFlashInfoLength, 0);
    d[1] = kFlashInfoLength;
    const uint32_t values[8] = {model_.flash.size,
                                model_.flash.block_size,
                                model_.flash.regions,
                                region_size_,
                                kFlashMaxPiece,
                                writes_,
                                reads_,
                                0};
    // Value i starts at 2 + 4 * i: writes_, i = 5, takes bytes 22 to 25, and the last value ends
    // at 33, just before the revision.
    for (size_t i = 0; i < 8; ++i) put_be32(&d[2 + 4 * i], values[i]);
    for (size_t i = 0; i < 4 && i < model_.revision.size(); ++i) {
        d[34 + i] = static_cast<uint8_t>(model_.revision[i]);
    }
    d[38] = model_.has_extended ? model_.extended.asic : 1;
    read_pos_ = {};
    write_pos_ = {};
    return Reply::good_with(std::move(d));
}

// Works out the position after the piece without storing it, so callers commit it only on success.
// With 65536-byte regions, 512 bytes for region 1 at offset 4096 give offset 4608; a change of
// region starts at 0.
std::optional<Sense> FlashMemory::locate(const Position& pos, uint8_t select, uint32_t length,
                                         Position& next) const {
    if (select >= model_.flash.regions) return sense::kInvalidField;
    const uint32_t offset = pos.select == select ? pos.offset : 0;
    // Compared by subtraction because offset + length could wrap.
    if (length > region_size_ - offset) return sense::kInvalidField;
    next = {select, offset + length};
    return std::nullopt;
}

Reply FlashMemory::read_data(const Transfer& t) {
    if (t.length > kFlashMaxPiece) return Reply::check(sense::kInvalidField);
    Position next;
    if (auto bad = locate(read_pos_, t.byte3, t.length, next)) return Reply::check(*bad);
    if (t.length == 0) return Reply::good();
    load();
    // next lies past the piece, so its length is taken off again: 65536 + 4608 - 512 = 69632.
    const uint32_t start = next.select * region_size_ + next.offset - t.length;
    read_pos_ = next;
    ++reads_;
    return Reply::good_with(
        std::vector<uint8_t>(image_.begin() + start, image_.begin() + start + t.length));
}

Reply FlashMemory::write_data(const Transfer& t) {
    // Checked before the narrowing below, which would turn 0x0101 into region 1.
    if (t.qualifier > 0xFF) return Reply::check(sense::kInvalidField);
    if (t.length > kFlashMaxPiece) return Reply::check(sense::kListLength);
    const auto select = static_cast<uint8_t>(t.qualifier);
    Position next;
    if (auto bad = locate(write_pos_, select, t.length, next)) return Reply::check(*bad);
    if (t.length == 0) return Reply::good();
    load();
    const uint32_t start = next.select * region_size_ + next.offset - t.length;
    // Kept for a failed store: the image is put back and write_pos_ and writes_ do not move, so
    // the same piece can be sent again.
    const std::vector<uint8_t> before(image_.begin() + start, image_.begin() + start + t.length);
    std::copy(t.data.begin(), t.data.end(), image_.begin() + start);
    if (!path_.empty()) {
        std::string error;
        // With file_exact_ set, only the piece is stored; otherwise the whole image is, after
        // which later writes can be pieces.
        const bool stored = file_exact_ ? store_flash_piece(path_, start, t.data, error)
                                        : store_flash_image(path_, image_, error);
        if (!stored) {
            std::copy(before.begin(), before.end(), image_.begin() + start);
            return Reply::check(sense::kWriteError);
        }
        file_exact_ = true;
    }
    write_pos_ = next;
    ++writes_;
    return Reply::good();
}

void FlashMemory::describe(std::string& text) const {
    text += "flash_size=" + std::to_string(model_.flash.size) + '\n';
    text += "flash_writes=" + std::to_string(writes_) + '\n';
    text += "flash_file=" + (path_.empty() ? std::string("-") : path_) + '\n';
}

}  // namespace simscsi
