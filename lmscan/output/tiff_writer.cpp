// TIFF through libtiff: one directory per page, written when the page ends.
// Line art is CCITT G4 with min-is-white (1 = black, the fax convention every
// viewer reads), grey and colour are LZW with horizontal prediction.
#include <tiffio.h>

#include <vector>

#include "tiff_errors.h"
#include "writer_base.h"
#include "writers.h"

namespace lmscan::detail {

namespace {

// libtiff expects the number of bytes read, or -1 on failure.
tmsize_t ReadProc(thandle_t h, void* data, tmsize_t size) {
    size_t got = 0;
    if (!static_cast<OutFile*>(h)->Read(data, static_cast<size_t>(size), &got)) return -1;
    return static_cast<tmsize_t>(got);
}

tmsize_t WriteProc(thandle_t h, void* data, tmsize_t size) {
    if (!static_cast<OutFile*>(h)->Write(data, static_cast<size_t>(size))) return -1;
    return size;
}

// toff_t is unsigned, so failure is the value -1 cast to it. On success libtiff wants the new
// absolute position, hence the Tell.
toff_t SeekProc(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<OutFile*>(h);
    if (!f->Seek(static_cast<int64_t>(off), whence)) return static_cast<toff_t>(-1);
    return static_cast<toff_t>(f->Tell());
}

int CloseProc(thandle_t) { return 0; }  // the writer closes the file itself

toff_t SizeProc(thandle_t h) { return static_cast<toff_t>(static_cast<OutFile*>(h)->Size()); }

// Returning 0 says that the file cannot be mapped, so libtiff uses ReadProc instead.
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// Drives one libtiff handle over out_, which the callbacks receive as their opaque pointer. For
// each page DoBegin sets the tags, DoRows hands over the scanlines and DoEnd writes the directory;
// the handle then serves the next page.
class TiffWriter final : public WriterBase {
public:
    using WriterBase::WriterBase;
    ~TiffWriter() override {
        // Frees the handle without writing. TIFFClose would flush first and could put an
        // unfinished page into the file.
        if (tif_) TIFFCleanup(tif_);
    }

    bool Open(std::string* error) {
        if (!out_.Open(path(), error)) return false;
        StartTiffErrors();
        tif_ = TIFFClientOpen(path().c_str(), "w", &out_, ReadProc, WriteProc, SeekProc, CloseProc,
                              SizeProc, MapProc, UnmapProc);
        if (!tif_) {
            if (error) *error = "cannot create " + path() + ": " + Reason();
            return false;
        }
        return true;
    }

    bool multipage() const override { return true; }

private:
    std::string Reason() const {
        // The file's own reason comes first, because a failed write shows up in libtiff only as a
        // general error.
        if (!out_.ok()) return out_.reason();
        return LastTiffError("libtiff failed");
    }

    bool Check(int ok) {
        // out_ is asked as well, so a failed write counts even when libtiff reports success.
        if (ok && out_.ok()) return true;
        return FailWrite(Reason());
    }

    bool DoBegin() override {
        const PageInfo& p = page();
        StartTiffErrors();
        const bool line_art = p.bits_per_sample == 1;
        // TIFFSetField gives 1 or 0, so a single failure keeps ok at 0 while the remaining tags
        // are still tried.
        int ok = 1;
        ok &= TIFFSetField(tif_, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        // A total of 0 means that the number of pages is not known, as is the case while pages are
        // still arriving.
        ok &= TIFFSetField(tif_, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(page_index()),
                           uint16_t{0});
        ok &= TIFFSetField(tif_, TIFFTAG_IMAGEWIDTH, p.width);
        ok &= TIFFSetField(tif_, TIFFTAG_IMAGELENGTH, p.height);
        ok &= TIFFSetField(tif_, TIFFTAG_BITSPERSAMPLE, p.bits_per_sample);
        ok &= TIFFSetField(tif_, TIFFTAG_SAMPLESPERPIXEL, p.samples);
        ok &= TIFFSetField(tif_, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        ok &= TIFFSetField(tif_, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        if (line_art) {
            ok &= TIFFSetField(tif_, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
            ok &= TIFFSetField(tif_, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
            ok &= TIFFSetField(tif_, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
            // The whole page becomes one strip, so the G4 coding runs through without restarting.
            ok &= TIFFSetField(tif_, TIFFTAG_ROWSPERSTRIP, p.height);
        } else {
            ok &= TIFFSetField(tif_, TIFFTAG_PHOTOMETRIC,
                               p.samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
            ok &= TIFFSetField(tif_, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
            // The predictor tag belongs to the LZW codec and is known only once the compression is
            // set. Horizontal prediction does not handle 4-bit samples, so those go without it.
            if (p.bits_per_sample == 8) {
                ok &= TIFFSetField(tif_, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
            }
            // The default is worked out from the row size, so width, depth and samples must be set
            // before this.
            ok &= TIFFSetField(tif_, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif_, 0));
        }
        if (p.dpi_x && p.dpi_y) {
            ok &= TIFFSetField(tif_, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
            ok &= TIFFSetField(tif_, TIFFTAG_XRESOLUTION, static_cast<float>(p.dpi_x));
            ok &= TIFFSetField(tif_, TIFFTAG_YRESOLUTION, static_cast<float>(p.dpi_y));
        }
        ok &= TIFFSetField(tif_, TIFFTAG_SOFTWARE, "lmscan");
        row_.resize(PackedBytes(p));
        // Scanlines are numbered from 0 again on every page.
        row_index_ = 0;
        return Check(ok);
    }

    bool DoRows(const uint8_t* rows, uint32_t count) override {
        const PageInfo& p = page();
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* src = rows + size_t{i} * p.bytes_per_line;
            // libtiff may change the buffer it is given (prediction).
            if (p.bits_per_sample == 1) {
                Copy1(src, row_.data(), p.width);
            } else if (p.bits_per_sample == 4) {
                Copy4(src, row_.data(), p.width);
            } else {
                // Copies just the packed row, leaving out anything that follows it up to
                // bytes_per_line.
                std::copy(src, src + row_.size(), row_.begin());
            }
            // A failure returns -1, which Check would take as true; the comparison turns it into
            // 0.
            if (!Check(TIFFWriteScanline(tif_, row_.data(), row_index_++, 0) == 1)) {
                return false;
            }
        }
        return true;
    }

    bool DoEnd() override {
        // Clears any older message, so that a failure below is not explained by one left from the
        // rows. The flush runs only if the directory was written.
        StartTiffErrors();
        // The page's directory goes to the file now, so that a later failure
        // leaves every earlier page readable.
        return Check(TIFFWriteDirectory(tif_)) && Check(TIFFFlush(tif_));
    }

    bool DoClose() override {
        if (tif_) {
            // Every finished page is in the file already; an unfinished one
            // must not be written as if it were complete.
            TIFFCleanup(tif_);
            // Keeps the destructor from freeing the handle a second time.
            tif_ = nullptr;
        }
        // Closed only after libtiff has let go of it. An earlier failure still makes the result
        // false when closing succeeds.
        if (!out_.Close()) return FailWrite(out_.reason());
        return !failed();
    }

    OutFile out_;
    TIFF* tif_ = nullptr;
    std::vector<uint8_t> row_;
    uint32_t row_index_ = 0;
};

}  // namespace

std::unique_ptr<ImageWriter> OpenTiff(const std::string& path, std::string* error) {
    auto w = std::make_unique<TiffWriter>(path);
    // On failure the writer is destroyed here, which frees whatever Open had acquired.
    if (!w->Open(error)) return nullptr;
    return w;
}

}  // namespace lmscan::detail
