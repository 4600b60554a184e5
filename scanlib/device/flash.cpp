// Flash memory: the information block and reading and writing the contents in
// pieces. The library only carries the bytes; their layout is the scanner's.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "core/command_set.h"
#include "core/commands.h"
#include "core/library_exports.h"
#include "core/state.h"
#include "device/lamp_buttons.h"

namespace lmaspi {

namespace {

inline constexpr uint32_t kFlashInfoBytes = sizeof(FLASHRAMINFO);
inline constexpr uint32_t kFlashPieceBytes = 32768;
inline constexpr uint32_t kFlashInfoTimeout = 3000;
inline constexpr uint32_t kFlashReadTimeout = 20000;
inline constexpr uint32_t kFlashWriteTimeout = 30000;
static_assert(kFlashInfoBytes == 40);

// The eight values of the information block, most significant byte first as
// received, into host order in place.
void ValuesToHostOrder(uint8_t* block) {
    for (std::size_t k = 0; k < 8; ++k) {
        uint8_t* at = block + offsetof(FLASHRAMINFO, Value) + 4 * k;
        const uint32_t value = static_cast<uint32_t>(at[0]) << 24 |
                               static_cast<uint32_t>(at[1]) << 16 |
                               static_cast<uint32_t>(at[2]) << 8 | at[3];
        std::memcpy(at, &value, sizeof value);
    }
}

// Moves length bytes in pieces of at most 32768, each with the same select
// value, so the scanner continues where the previous piece ended. A failed
// piece stops at once; the earlier pieces stay moved. A length of 0 sends
// nothing and counts as done (result 1).
template <typename Piece>
int32_t MovePieces(uint8_t* data, uint32_t length, Piece piece) {
    if (length != 0 && !data) return 0;
    while (length != 0) {
        const uint32_t bytes = std::min(length, kFlashPieceBytes);
        if (!piece(data, bytes)) return 0;
        length -= bytes;
        data += bytes;
    }
    return 1;
}

}  // namespace

int32_t ReadFlashRAMInfo(FLASHRAMINFO* info) {
    if (!info) return 0;
    if (!EnsureScannerReady()) return 0;
    auto* block = reinterpret_cast<uint8_t*>(info);
    const int32_t read = ReadData(block, 0, kFlashInfoBytes, READ_FLASH_INFO, kFlashInfoTimeout,
                                  SelectedAdapter, SelectedTarget());
    if (read) ValuesToHostOrder(block);
    return read;
}

int32_t ReadFlashRAMData(uint8_t* data, uint32_t length, uint8_t select) {
    return MovePieces(data, length, [select](uint8_t* at, uint32_t bytes) {
        return ReadData(at, select, bytes, READ_FLASH_DATA, kFlashReadTimeout, SelectedAdapter,
                        SelectedTarget());
    });
}

int32_t WriteFlashRAMData(uint8_t* data, uint32_t length, uint8_t select) {
    return MovePieces(data, length, [select](uint8_t* at, uint32_t bytes) {
        return SendData(at, select, SEND_FLASH_DATA, bytes, kFlashWriteTimeout);
    });
}

}  // namespace lmaspi
