// PDF through libharu: one page per sheet, the page as large as the pixels
// at the scan's resolution, every image lossless (line art CCITT G4, grey and
// colour Flate). The document is assembled in memory and written to the
// file at Close, so a file exists only once every page is in it.
#include <hpdf.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "writer_base.h"
#include "writers.h"

namespace lmscan::detail {

namespace {

// Viewers refuse pages smaller than this (1/24 inch); a smaller scan sits in
// the top left corner of a page of this size.
constexpr double kMinPagePoints = 3.0;

struct HaruError {
    HPDF_STATUS code = 0;
    HPDF_STATUS detail = 0;
};

void HaruErrorFn(HPDF_STATUS code, HPDF_STATUS detail, void* user) {
    auto* e = static_cast<HaruError*>(user);
    if (e->code == 0) {
        e->code = code;
        e->detail = detail;
    }
}

class PdfWriter final : public WriterBase {
public:
    using WriterBase::WriterBase;
    ~PdfWriter() override {
        if (pdf_) HPDF_Free(pdf_);
    }

    bool Open(std::string* error) {
        if (!out_.Open(path(), error)) return false;
        pdf_ = HPDF_New(HaruErrorFn, &err_);
        if (!pdf_) {
            if (error) *error = "cannot start a PDF file: out of memory";
            return false;
        }
        HPDF_SetCompressionMode(pdf_, HPDF_COMP_ALL);
        HPDF_SetInfoAttr(pdf_, HPDF_INFO_CREATOR, "lmscan");
        if (err_.code != 0) {
            if (error) *error = "cannot start a PDF file: " + error_text();
            return false;
        }
        return true;
    }

    bool multipage() const override { return true; }

private:
    std::string error_text() const {
        char buf[96];
        std::snprintf(buf, sizeof buf, "PDF library error 0x%04X (detail %u)",
                      static_cast<unsigned>(err_.code), static_cast<unsigned>(err_.detail));
        return buf;
    }

    // False when libharu has reported an error since the last check.
    bool Haru(const char* what) {
        if (err_.code == 0) return true;
        const std::string text = error_text();
        err_ = {};
        if (pdf_) HPDF_ResetError(pdf_);
        if (*what) Fail(std::string("cannot ") + what + " in " + path() + ": " + text);
        return false;
    }

    bool DoBegin() override {
        const PageInfo& p = page();
        // 4-bit grey goes in as 8 bits: the library packs 4-bit rows
        // without the byte alignment each PDF image row needs.
        row_bytes_ = p.bits_per_sample == 4 ? p.width : PackedBytes(p);
        pixels_.assign(size_t{row_bytes_} * p.height, 0);
        next_ = 0;
        return true;
    }

    bool DoRows(const uint8_t* rows, uint32_t count) override {
        const PageInfo& p = page();
        for (uint32_t i = 0; i < count; ++i, ++next_) {
            const uint8_t* src = rows + size_t{i} * p.bytes_per_line;
            uint8_t* dst = pixels_.data() + size_t{next_} * row_bytes_;
            if (p.bits_per_sample == 1) {
                // 1 = black, as fax coding takes it; the image says
                // BlackIs1 false, the default that every reader knows.
                Copy1(src, dst, p.width);
            } else if (p.bits_per_sample == 4) {
                Expand4To8(src, dst, p.width);
            } else {
                std::memcpy(dst, src, row_bytes_);
            }
        }
        return true;
    }

    bool DoEnd() override {
        const PageInfo& p = page();
        HPDF_Image image = nullptr;
        if (p.bits_per_sample == 1) {
            image = HPDF_Image_LoadRaw1BitImageFromMem(pdf_, pixels_.data(), p.width, p.height,
                                                       row_bytes_, HPDF_FALSE, HPDF_TRUE);
        } else {
            image = HPDF_LoadRawImageFromMem(
                pdf_, pixels_.data(), p.width, p.height,
                p.samples == 3 ? HPDF_CS_DEVICE_RGB : HPDF_CS_DEVICE_GRAY, 8);
        }
        std::vector<uint8_t>().swap(pixels_);  // the library keeps its own copy
        if (!image || !Haru("add an image")) return Fail("cannot add an image to " + path());
        const double dx = p.dpi_x ? p.dpi_x : 72.0;
        const double dy = p.dpi_y ? p.dpi_y : 72.0;
        const double w = p.width * 72.0 / dx;
        const double h = p.height * 72.0 / dy;
        const double pw = std::max(w, kMinPagePoints);
        const double ph = std::max(h, kMinPagePoints);
        HPDF_Page pg = HPDF_AddPage(pdf_);
        if (pg) {
            HPDF_Page_SetWidth(pg, static_cast<HPDF_REAL>(pw));
            HPDF_Page_SetHeight(pg, static_cast<HPDF_REAL>(ph));
            HPDF_Page_DrawImage(pg, image, 0, static_cast<HPDF_REAL>(ph - h),
                                static_cast<HPDF_REAL>(w), static_cast<HPDF_REAL>(h));
        }
        if (!pg || !Haru("add a page")) return Fail("cannot add a page to " + path());
        return true;
    }

    bool DoClose() override {
        if (!failed()) {
            HPDF_SaveToStream(pdf_);
            if (!Haru("assemble the document")) return false;
            std::vector<HPDF_BYTE> buf(1 << 16);
            for (;;) {
                HPDF_UINT32 n = static_cast<HPDF_UINT32>(buf.size());
                const HPDF_STATUS st = HPDF_ReadFromStream(pdf_, buf.data(), &n);
                if (n > 0 && !out_.Write(buf.data(), n)) break;
                if (st == HPDF_STREAM_EOF) break;
                if (st != HPDF_OK) {
                    Haru("assemble the document");
                    break;
                }
            }
            err_ = {};
        }
        HPDF_Free(pdf_);
        pdf_ = nullptr;
        const bool closed = out_.Close();
        if (failed()) return false;
        if (!closed) return FailWrite(out_.reason());
        return true;
    }

    OutFile out_;
    HPDF_Doc pdf_ = nullptr;
    HaruError err_;
    std::vector<uint8_t> pixels_;
    uint32_t row_bytes_ = 0;
    uint32_t next_ = 0;
};

}  // namespace

std::unique_ptr<ImageWriter> OpenPdf(const std::string& path, std::string* error) {
    auto w = std::make_unique<PdfWriter>(path);
    if (!w->Open(error)) return nullptr;
    return w;
}

}  // namespace lmscan::detail
