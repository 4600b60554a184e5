// Image data transfer: ReadScan hands out the image data of the running scan
// in pieces of any size. Behind it the data is read in blocks of whole lines
// (or, in alignment mode, assembled one aligned line at a time from raw
// blocks), processed in place and copied out.
#include <cstring>

#include "core/buffers.h"
#include "core/command_set.h"
#include "core/commands.h"
#include "core/library_exports.h"
#include "core/line_ring.h"
#include "core/state.h"
#include "scan/line_alignment.h"
#include "scan/pixel_processing.h"
#include "scan/scan_state.h"

namespace lmaspi {

namespace {

inline constexpr uint32_t kImageReadTimeout = 40000;
inline constexpr uint8_t kColourMode = 4;
inline constexpr uint8_t kFourChannelFilter = 4;

enum class BlockResult { Ready, Empty, Failed };

int32_t ReadImage(uint8_t* into, uint32_t bytes) {
    return ReadData(into, 0, bytes, READ_IMAGE, kImageReadTimeout, SelectedAdapter,
                    static_cast<uint8_t>(SelectedID));
}

// Alignment mode: one colour scan whose lines the line ring realigns.
bool Aligning() {
    return CurrentScanMode == kColourMode && (FeatureFlags & kFeatureLineAlignment) != 0 &&
           LineAlignmentActive();
}

// The raw reader: n bytes of the scanner's raw lines into dst, from raw
// blocks in ImageBufferB. An exhausted page delivers nothing and succeeds.
bool ReadRaw(uint8_t* dst, uint32_t n) {
    while (n != 0) {
        if (RawRemaining == 0) {
            const uint32_t size = RawBlockBytes(LineBytes, RawBytesLeft);
            RawBytesLeft -= size;
            RawBlockSize = RawRemaining = size;
            if (size == 0) return true;
            if (!ReadImage(ImageBufferB.data(), size)) {
                RawRemaining = RawBytesLeft = 0;
                return false;
            }
        }
        const uint32_t take = std::min(n, RawRemaining);
        std::memcpy(dst, ImageBufferB.data() + (RawBlockSize - RawRemaining), take);
        RawRemaining -= take;
        dst += take;
        n -= take;
    }
    return true;
}

ToneTable HostTable(uint32_t index) {
    return ToneTable(HostGammaTables.data() + index * kHostGammaEntries, kToneEntries);
}
MatrixToneTable MatrixTable(uint32_t index) {
    return MatrixToneTable(DeviceGammaTables.data() + index * kDeviceGammaEntries,
                           kMatrixToneEntries);
}

void ApplyTones(std::span<uint8_t> block) {
    const bool matrix = CurrentScanMode == kColourMode && ActiveColorMatrix.Flag != 0;
    if ((FeatureFlags & kFeatureToneDownload) != 0 && !matrix) return;
    switch (CurrentScanMode) {
        case 2:
        case 3:
            // Grey with ColorFilter 4 has no table of its own: the grey table 0.
            MapGrey(block,
                    HostTable(CurrentColorFilter < kFourChannelFilter ? CurrentColorFilter : 0));
            break;
        case kColourMode:
            if (CurrentColorFilter == kFourChannelFilter) break;
            if (matrix) {
                const COLORMATRIX& m = ActiveColorMatrix;
                ApplyColourMatrix(block, LineBytes,
                                  {m.m11, m.m12, m.m13, m.m21, m.m22, m.m23, m.m31, m.m32, m.m33},
                                  MatrixTable(1), MatrixTable(2), MatrixTable(3));
            } else {
                MapColour(block, LineBytes, HostTable(1), HostTable(2), HostTable(3));
            }
            break;
        default:
            break;
    }
}

// Get and process the next block: BlockBase, BlockSize and BlockRemaining
// describe it afterwards.
BlockResult GetBlock() {
    const bool aligning = Aligning();
    for (;;) {
        uint32_t lines = aligning ? 1 : LinesPerBlock(LineBytes);
        if (lines > LinesLeft) lines = LinesLeft;
        LinesLeft -= lines;
        BlockSize = BlockRemaining = lines * LineBytes;
        if (BlockSize == 0) return BlockResult::Empty;

        if (aligning) {
            BlockBase = ProduceAlignedLine(
                LineRing, LineBytes, ScanLines, ImageBufferA,
                [](std::span<uint8_t> raw) { return ReadRaw(raw.data(), LineBytes); });
            if (!BlockBase) return BlockResult::Failed;
        } else {
            if (!ReadImage(ImageBufferA.data(), BlockSize)) return BlockResult::Failed;
            BlockBase = ImageBufferA.data();
        }

        std::span<uint8_t> block(BlockBase, BlockSize);
        const bool lineArt = CurrentScanMode == 0 || CurrentScanMode == 1;
        if (AsicType == 3 && lineArt) RepeatSecondPixel(block, LineBytes);
        if (CurrentScanMode == kColourMode && CurrentColorFilter == kFourChannelFilter) {
            ReverseChannelGroups(block, LineBytes);
        }
        if (lineArt && CurrentColorFilter == kFourChannelFilter) {
            BitPlanesToNibbles(block, ImageBufferB);
            BlockBase = ImageBufferB.data();
            block = std::span<uint8_t>(BlockBase, BlockSize);
        }
        if (LineDropActive) {
            BlockSize = BlockRemaining = DropLines(block, LineBytes, LineDropMap(), MapLineIndex);
            if (BlockSize == 0) continue;  // nothing kept: the next block instead
            block = block.first(BlockSize);
        }
        ApplyTones(block);
        return BlockResult::Ready;
    }
}

// The block being handed out still lies where it was made: a new parameter
// set during an open scan (outside the calling order) replaces the line
// ring's buffers, and a line of the old ring is then gone.
bool BlockStillThere() {
    if (BlockRemaining == 0) return true;
    if (BlockBase == ImageBufferA.data() || BlockBase == ImageBufferB.data()) return true;
    return LineRing.Output && LineRing.Output->Buffer == BlockBase;
}

}  // namespace

int32_t ReadScan(uint8_t* status, uint8_t* buffer, uint32_t count) {
    ErrorRecord.ErrorCode = 0;
    if (count == 0 || ScanInProgress == 0) return 1;
    if (!buffer || !BuffersPresent()) return 0;
    if (!BlockStillThere()) {
        BlockRemaining = 0;
        LinesLeft = 0;
        return 0;
    }
    while (count != 0) {
        if (BlockRemaining == 0) {
            const BlockResult got = GetBlock();
            if (got == BlockResult::Empty) return 1;  // the end of the page
            if (got == BlockResult::Failed) {
                BlockRemaining = 0;
                LinesLeft = 0;
                return 0;
            }
        }
        const uint8_t* from = BlockBase + (BlockSize - BlockRemaining);
        if (BlockRemaining >= count) {
            std::memcpy(buffer, from, count);
            BlockRemaining -= count;
            if (status) *status = 0;
            return 1;
        }
        std::memcpy(buffer, from, BlockRemaining);
        buffer += BlockRemaining;
        count -= BlockRemaining;
        BlockRemaining = 0;
    }
    return 1;
}

}  // namespace lmaspi
