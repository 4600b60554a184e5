// PNM: P4 for 1-bit pages (1 = black, as the driver delivers them), P5 for
// grey (4-bit expanded to 8), P6 for colour.
#include <vector>

#include "writer_base.h"
#include "writers.h"

namespace lmscan::detail {

namespace {

class PnmWriter final : public WriterBase {
public:
    using WriterBase::WriterBase;
    bool Open(std::string* error) { return out_.Open(path(), error); }
    bool multipage() const override { return false; }

private:
    bool DoBegin() override {
        const PageInfo& p = page();
        const char* magic = p.samples == 3 ? "P6" : p.bits_per_sample == 1 ? "P4" : "P5";
        std::string header = std::string(magic) + "\n" + std::to_string(p.width) + " " +
                             std::to_string(p.height) + "\n";
        // P4 has no maximum value line: after its magic and "100 50" a line art page goes straight
        // to the pixels, while P5 and P6 put 255 in between.
        if (p.bits_per_sample != 1) header += "255\n";
        // 4-bit rows are written as one byte per pixel, so 100 pixels take 100 bytes instead of 50
        // packed ones.
        row_bytes_ = p.bits_per_sample == 4 ? p.width : PackedBytes(p);
        row_.resize(row_bytes_);
        return Put(header.data(), header.size());
    }

    bool DoRows(const uint8_t* rows, uint32_t count) override {
        const PageInfo& p = page();
        // Rows can go out in one write only when they need no change: no expansion, no unused bits
        // in the last byte (width 16 qualifies, 20 does not) and no padding between rows.
        const bool exact = p.bits_per_sample == 8 || (p.bits_per_sample == 1 && p.width % 8 == 0);
        if (exact && p.bytes_per_line == row_bytes_) {
            return Put(rows, size_t{row_bytes_} * count);
        }
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* src = rows + size_t{i} * p.bytes_per_line;
            const uint8_t* line = src;
            if (p.bits_per_sample == 4) {
                Expand4To8(src, row_.data(), p.width);
                line = row_.data();
            } else if (p.bits_per_sample == 1) {
                Copy1(src, row_.data(), p.width);
                line = row_.data();
            }
            // An 8-bit row with padding is written straight from src, cut to row_bytes_.
            if (!Put(line, row_bytes_)) return false;
        }
        return true;
    }

    // The header gave the size in advance and PNM has no trailer, so nothing is left to write.
    bool DoEnd() override { return true; }

    bool DoClose() override {
        if (!out_.Close()) return FailWrite(out_.reason());
        return true;
    }

    bool Put(const void* data, size_t size) {
        if (!out_.Write(data, size)) return FailWrite(out_.reason());
        return true;
    }

    OutFile out_;
    uint32_t row_bytes_ = 0;
    std::vector<uint8_t> row_;
};

}  // namespace

std::unique_ptr<ImageWriter> OpenPnm(const std::string& path, std::string* error) {
    auto w = std::make_unique<PnmWriter>(path);
    if (!w->Open(error)) return nullptr;
    return w;
}

}  // namespace lmscan::detail
