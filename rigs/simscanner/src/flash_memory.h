// Flash memory (models with a flash size): information, reading and writing.
// The flash is split into equal regions; the select value (READ byte 3, SEND
// qualifier low byte) names one. Reading and writing each keep a position:
// a piece with the select of the previous piece (of the same direction)
// continues where that one ended; a piece with another select, the first
// piece after power-up or the first after an information read starts at
// offset 0 of its region (the information read begins a new transfer, so a
// program can always start a region over, also on a one-region flash).
//
// READ data type 0x6A, byte 3 = 0, 40 bytes (other lengths: 05/24/00):
//   bytes 0-1   information length, 16-bit big-endian: 40
//   bytes 2-33  eight 32-bit big-endian values: flash size, erase block size,
//               number of regions, region size, largest piece (32768),
//               pieces written since power-up, pieces read since power-up, 0
//   bytes 34-37 product revision (ASCII), byte 38 ASIC type, byte 39 0
// READ data type 0x6B, byte 3 = select, 1 to 32768 bytes: the next bytes of
//   the region. A select past the last region, a piece over 32768 bytes or
//   one that would run past the end of the region is an invalid field
//   (05/24/00) and leaves the position. Length 0 transfers nothing.
// SEND data type 0x86, qualifier = select (high byte 0), 1 to 32768 bytes:
//   writes the next bytes of the region, same rules (a piece over 32768 bytes
//   is a parameter list length error, 05/1A/00). When the state file cannot
//   be written: MEDIUM ERROR 03/0C/00 and nothing changes.
//
// Erased flash reads 0xFF. With a state directory the image lives in
// flash_file_path(...) and every accepted piece is written through; without
// one it lives in memory only. The file is read at the first flash command.
// State: flash_size=<bytes>, flash_writes=<pieces>, flash_file=<path>|-.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device_service.h"
#include "model_table.h"
#include "simscanner/sim_device.h"

namespace simscsi {

inline constexpr uint8_t kTypeFlashInfo = 0x6A;
inline constexpr uint8_t kTypeFlashRead = 0x6B;
inline constexpr uint8_t kTypeFlashWrite = 0x86;
inline constexpr uint32_t kFlashInfoLength = 40;
inline constexpr uint32_t kFlashMaxPiece = 32768;

class FlashMemory final : public DeviceService {
public:
    FlashMemory(TransferTables tables, const ScannerModel& model, const DeviceContext& context);
    void describe(std::string& text) const override;

private:
    struct Position {
        int select = -1;  // -1: no piece yet
        uint32_t offset = 0;
    };

    Reply read_info(const Transfer& t);
    Reply read_data(const Transfer& t);
    Reply write_data(const Transfer& t);
    // The position after a piece of length bytes for select that follows
    // pos, or the sense that refuses the piece.
    std::optional<Sense> locate(const Position& pos, uint8_t select, uint32_t length,
                                Position& next) const;
    void load();

    const ScannerModel& model_;
    uint32_t region_size_;
    std::string path_;  // empty: memory only
    std::vector<uint8_t> image_;
    bool loaded_ = false;
    bool file_exact_ = false;  // the file holds the whole image
    Position read_pos_, write_pos_;
    uint32_t writes_ = 0, reads_ = 0;
};

}  // namespace simscsi
