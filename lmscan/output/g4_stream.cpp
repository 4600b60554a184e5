// CCITT G4 image streams through libtiff's fax encoder: the page goes into a
// one-strip TIFF held in memory (a G4 page is small beside its pixels), and
// the strip's coded bytes are read back and spooled when the page ends.
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "image_stream.h"
#include "tiff_errors.h"
#include "writer_base.h"

namespace lmscan::detail {

namespace {

// A file in memory for libtiff's client procedures.
struct MemoryFile {
    std::vector<uint8_t> data;
    uint64_t pos = 0;
};

MemoryFile* Mem(thandle_t h) { return static_cast<MemoryFile*>(h); }

// A read past the end is cut short rather than refused: with 100 bytes, pos 90 and size 20, left
// is 10 and 10 bytes are returned.
tmsize_t MemRead(thandle_t h, void* buf, tmsize_t size) {
    MemoryFile* m = Mem(h);
    const uint64_t left = m->pos < m->data.size() ? m->data.size() - m->pos : 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, static_cast<uint64_t>(size)));
    if (n) std::memcpy(buf, m->data.data() + m->pos, n);
    m->pos += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t MemWrite(thandle_t h, void* buf, tmsize_t size) {
    MemoryFile* m = Mem(h);
    // Only a write that ends past the last byte grows the file; an earlier one overwrites in
    // place. With 8 bytes, pos 6 and size 4, end is 10.
    const uint64_t end = m->pos + static_cast<uint64_t>(size);
    if (end > m->data.size()) m->data.resize(static_cast<size_t>(end));
    std::memcpy(m->data.data() + m->pos, buf, static_cast<size_t>(size));
    m->pos = end;
    return size;
}

// off is unsigned, but the sum wraps, so a negative offset passed as its 64-bit equivalent still
// moves backwards: SEEK_END with -4 gives size - 4.
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
    MemoryFile* m = Mem(h);
    const uint64_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->data.size() : 0;
    m->pos = base + off;
    return m->pos;
}

// Nothing is released: the MemoryFile belongs to the encoder, which opens it a second time for
// reading.
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return Mem(h)->data.size(); }
// Returning 0 declines mapping, so libtiff reads through MemRead.
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}

TIFF* OpenMemory(MemoryFile* m, const char* mode) {
    m->pos = 0;
    return TIFFClientOpen("G4 page", mode, m, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap,
                          MemUnmap);
}

class G4Encoder final : public ImageStreamEncoder {
public:
    G4Encoder(const PageInfo& page, SpoolFile* spool)
        : page_(page), spool_(spool), row_(PackedBytes(page)) {}
    ~G4Encoder() override {
        // Runs before mem_ is destroyed, which the handle still points to; after Finish tif_ is
        // null.
        if (tif_) TIFFCleanup(tif_);
    }

    bool Start(std::string* error) {
        StartTiffErrors();
        tif_ = OpenMemory(&mem_, "w");
        int ok = tif_ != nullptr;
        if (ok) {
            ok &= TIFFSetField(tif_, TIFFTAG_IMAGEWIDTH, page_.width);
            ok &= TIFFSetField(tif_, TIFFTAG_IMAGELENGTH, page_.height);
            ok &= TIFFSetField(tif_, TIFFTAG_BITSPERSAMPLE, 1);
            ok &= TIFFSetField(tif_, TIFFTAG_SAMPLESPERPIXEL, 1);
            // 1 bits are black in the delivered rows, so 0 has to mean white.
            ok &= TIFFSetField(tif_, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
            ok &= TIFFSetField(tif_, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
            ok &= TIFFSetField(tif_, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
            // One strip for the whole page, since Finish reads back strip 0 only.
            ok &= TIFFSetField(tif_, TIFFTAG_ROWSPERSTRIP, page_.height);
        }
        if (!ok && error) {
            *error = "cannot start coding a page: " + LastTiffError("libtiff failed");
        }
        return ok;
    }

    bool Rows(const uint8_t* rows, uint32_t count) override {
        for (uint32_t i = 0; i < count; ++i, ++next_) {
            // The fax coder reads the padding bits of the last byte too.
            Copy1(rows + size_t{i} * page_.bytes_per_line, row_.data(), page_.width);
            if (TIFFWriteScanline(tif_, row_.data(), next_, 0) != 1) return Failed(Reason());
        }
        return true;
    }

    bool Finish() override {
        StartTiffErrors();
        const int written = TIFFWriteDirectory(tif_);
        // Freed before written is checked, so that neither outcome leaves a handle for the
        // destructor to free again.
        TIFFCleanup(tif_);
        tif_ = nullptr;
        if (!written) return Failed(Reason());
        TIFF* in = OpenMemory(&mem_, "r");
        if (!in) return Failed(Reason());
        const tmsize_t size = TIFFRawStripSize(in, 0);
        std::vector<uint8_t> coded(size > 0 ? static_cast<size_t>(size) : 0);
        // The raw read returns the strip's coded bytes without decoding them; an empty or
        // unreadable strip fails the page.
        const bool read = size > 0 && TIFFReadRawStrip(in, 0, coded.data(), size) == size;
        TIFFClose(in);
        // Swapping with an empty vector gives the memory back, which clear() need not do. It comes
        // after TIFFClose because the handle reads from mem_.
        std::vector<uint8_t>().swap(mem_.data);
        if (!read) return Failed(Reason());
        if (!spool_->Append(coded.data(), coded.size())) return Failed(spool_->reason());
        return true;
    }

private:
    static std::string Reason() {
        return "cannot code a page as G4: " + LastTiffError("libtiff failed");
    }

    const PageInfo page_;
    SpoolFile* spool_;
    std::vector<uint8_t> row_;
    MemoryFile mem_;
    TIFF* tif_ = nullptr;
    uint32_t next_ = 0;
};

}  // namespace

std::unique_ptr<ImageStreamEncoder> NewG4Encoder(const PageInfo& page, SpoolFile* spool,
                                                 std::string* error) {
    auto e = std::make_unique<G4Encoder>(page, spool);
    // On failure e is destroyed here, and its destructor frees a handle that Start may have
    // opened.
    if (!e->Start(error)) return nullptr;
    return e;
}

}  // namespace lmscan::detail
