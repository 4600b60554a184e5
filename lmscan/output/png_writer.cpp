// PNG through libpng: line art as 1-bit grey with 0 = black, 4-bit grey as
// is, 8-bit grey and colour; the resolution in pHYs.
#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "writer_base.h"
#include "writers.h"

namespace lmscan::detail {

namespace {

// libpng holds the address of this state as both its error pointer and its I/O pointer, so it must
// stay in place while png exists. PngWriter keeps it as a member and is itself held by unique_ptr.
struct PngState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    OutFile* out = nullptr;
    char message[256] = {};
};

// libpng requires the error function not to return: it keeps the text, then jumps to the setjmp in
// the Png function that is running, which returns false.
void PngErrorFn(png_structp png, png_const_charp msg) {
    auto* st = static_cast<PngState*>(png_get_error_ptr(png));
    std::snprintf(st->message, sizeof st->message, "%s", msg);
    png_longjmp(png, 1);
}

void PngWarningFn(png_structp, png_const_charp) {}

void PngWriteFn(png_structp png, png_bytep data, size_t size) {
    auto* st = static_cast<PngState*>(png_get_io_ptr(png));
    // png_error does not return; it leaves through PngErrorFn.
    if (!st->out->Write(data, size)) png_error(png, "write failed");
}

// Passed although it does nothing, since with a null flush function libpng would fall back to its
// own, which treats the I/O pointer as a FILE.
void PngFlushFn(png_structp) {}

// Each libpng call sequence runs in a function of its own with only plain
// locals, as longjmp from libpng's error path requires.
bool PngHeader(PngState* st, const PageInfo* p) {
    if (setjmp(png_jmpbuf(st->png))) return false;
    png_set_write_fn(st->png, st, PngWriteFn, PngFlushFn);
    png_set_IHDR(st->png, st->info, p->width, p->height, p->bits_per_sample,
                 p->samples == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (p->dpi_x && p->dpi_y) {
        // pHYs counts pixels per metre: 300 dpi is 300 / 0.0254 = 11811.02, rounded to 11811. It
        // must be set before png_write_info, which writes the chunk.
        png_set_pHYs(st->png, st->info, static_cast<png_uint_32>(std::lround(p->dpi_x / 0.0254)),
                     static_cast<png_uint_32>(std::lround(p->dpi_y / 0.0254)),
                     PNG_RESOLUTION_METER);
    }
    png_write_info(st->png, st->info);
    return true;
}

bool PngRow(PngState* st, const uint8_t* row) {
    // The jump target is set again in each function, because the one made in PngHeader is no
    // longer valid once that function has returned.
    if (setjmp(png_jmpbuf(st->png))) return false;
    png_write_row(st->png, row);
    return true;
}

bool PngEnd(PngState* st) {
    if (setjmp(png_jmpbuf(st->png))) return false;
    png_write_end(st->png, st->info);
    return true;
}

class PngWriter final : public WriterBase {
public:
    using WriterBase::WriterBase;
    ~PngWriter() override { Release(); }

    bool Open(std::string* error) {
        if (!out_.Open(path(), error)) return false;
        st_.out = &out_;
        st_.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &st_, PngErrorFn, PngWarningFn);
        if (st_.png) st_.info = png_create_info_struct(st_.png);
        if (!st_.png || !st_.info) {
            if (error) *error = "cannot start a PNG file: out of memory";
            return false;
        }
        return true;
    }

    bool multipage() const override { return false; }

private:
    void Release() {
        // info is null when only the first of the two create calls in Open succeeded. Clearing the
        // pointers lets DoClose and the destructor both call this.
        if (st_.png) png_destroy_write_struct(&st_.png, st_.info ? &st_.info : nullptr);
        st_.png = nullptr;
        st_.info = nullptr;
    }

    bool Failed() { return FailWrite(!out_.ok() ? out_.reason() : std::string(st_.message)); }

    bool DoBegin() override {
        row_.resize(PackedBytes(page()));
        if (!PngHeader(&st_, &page())) return Failed();
        return true;
    }

    bool DoRows(const uint8_t* rows, uint32_t count) override {
        const PageInfo& p = page();
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* src = rows + size_t{i} * p.bytes_per_line;
            if (p.bits_per_sample == 1) {
                // The driver sends 1 for black while 1-bit PNG grey has 0 for black, so the bits
                // are flipped.
                Invert1(src, row_.data(), p.width);
            } else if (p.bits_per_sample == 4) {
                Copy4(src, row_.data(), p.width);
            } else {
                std::memcpy(row_.data(), src, row_.size());
            }
            if (!PngRow(&st_, row_.data())) return Failed();
        }
        return true;
    }

    bool DoEnd() override {
        if (!PngEnd(&st_)) return Failed();
        return true;
    }

    bool DoClose() override {
        // Frees libpng's structures without writing; the closing chunk went out in DoEnd.
        Release();
        if (!out_.Close()) return FailWrite(out_.reason());
        return !failed();
    }

    OutFile out_;
    PngState st_;
    std::vector<uint8_t> row_;
};

}  // namespace

std::unique_ptr<ImageWriter> OpenPng(const std::string& path, std::string* error) {
    auto w = std::make_unique<PngWriter>(path);
    if (!w->Open(error)) return nullptr;
    return w;
}

}  // namespace lmscan::detail
