// JPEG through libjpeg-turbo: grey or colour, line art and 4-bit grey as
// 8-bit grey; the resolution as a density in dots per inch.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <vector>

#include "writer_base.h"
#include "writers.h"

namespace lmscan::detail {

namespace {

// Size of the block in which coded bytes are collected before each write to the output file, here
// 65536 bytes.
constexpr size_t kBufferSize = 1 << 16;

// Everything one compression needs, kept at one address. Libjpeg holds pointers into it (err,
// dest, client_data) and the callbacks find it through client_data, so it must not move or be
// copied once Open has wired it up.
struct JpegState {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    jpeg_destination_mgr dest{};
    jmp_buf jump{};
    OutFile* out = nullptr;
    JOCTET buffer[kBufferSize];
    char message[JMSG_LENGTH_MAX] = {};
    bool created = false;
};

JpegState* StateOf(j_common_ptr cinfo) { return static_cast<JpegState*>(cinfo->client_data); }

void JpegErrorExit(j_common_ptr cinfo) {
    // Libjpeg expects error_exit not to return. format_message needs a buffer of JMSG_LENGTH_MAX,
    // which message has, and the jump lands in the setjmp of whichever Jpeg function is running.
    JpegState* st = StateOf(cinfo);
    (*cinfo->err->format_message)(cinfo, st->message);
    std::longjmp(st->jump, 1);
}

void JpegOutputMessage(j_common_ptr) {}

void InitDest(j_compress_ptr cinfo) {
    JpegState* st = StateOf(reinterpret_cast<j_common_ptr>(cinfo));
    st->dest.next_output_byte = st->buffer;
    st->dest.free_in_buffer = kBufferSize;
}

boolean EmptyBuffer(j_compress_ptr cinfo) {
    JpegState* st = StateOf(reinterpret_cast<j_common_ptr>(cinfo));
    // The whole buffer goes out, since libjpeg does not keep free_in_buffer up to date for this
    // call. TRUE tells it to carry on; FALSE would suspend the compression.
    if (!st->out->Write(st->buffer, kBufferSize)) {
        std::snprintf(st->message, sizeof st->message, "write failed");
        std::longjmp(st->jump, 1);
    }
    InitDest(cinfo);
    return TRUE;
}

void TermDest(j_compress_ptr cinfo) {
    JpegState* st = StateOf(reinterpret_cast<j_common_ptr>(cinfo));
    // Only the filled part of the last buffer is written: with 65000 bytes free, 65536 - 65000 =
    // 536 bytes go out.
    const size_t n = kBufferSize - st->dest.free_in_buffer;
    if (!st->out->Write(st->buffer, n)) {
        std::snprintf(st->message, sizeof st->message, "write failed");
        std::longjmp(st->jump, 1);
    }
}

// Each libjpeg call sequence runs in a function of its own with only plain
// locals, as longjmp from the error path requires.
bool JpegStart(JpegState* st, const PageInfo* p, int quality) {
    // Each of these functions sets the jump target again, because a target set in a function that
    // has returned must not be jumped to.
    if (setjmp(st->jump)) return false;
    jpeg_compress_struct* c = &st->cinfo;
    c->image_width = p->width;
    c->image_height = p->height;
    c->input_components = p->samples;
    // Set before jpeg_set_defaults, which picks the file's colour space from it.
    c->in_color_space = p->samples == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(c);
    jpeg_set_quality(c, quality, TRUE);
    // Comes after jpeg_set_defaults, which resets the density. If either resolution is zero, that
    // default stays.
    if (p->dpi_x && p->dpi_y) {
        c->write_JFIF_header = TRUE;
        c->density_unit = 1;  // dots per inch
        c->X_density = static_cast<UINT16>(p->dpi_x);
        c->Y_density = static_cast<UINT16>(p->dpi_y);
    }
    jpeg_start_compress(c, TRUE);
    return true;
}

bool JpegCreate(JpegState* st) {
    if (setjmp(st->jump)) return false;
    jpeg_create_compress(&st->cinfo);
    st->created = true;
    return true;
}

bool JpegRow(JpegState* st, uint8_t* row) {
    if (setjmp(st->jump)) return false;
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&st->cinfo, rows, 1);
    return true;
}

bool JpegFinish(JpegState* st) {
    if (setjmp(st->jump)) return false;
    jpeg_finish_compress(&st->cinfo);
    return true;
}

class JpegWriter final : public WriterBase {
public:
    JpegWriter(const std::string& path, int quality) : WriterBase(path), quality_(quality) {}
    ~JpegWriter() override { Release(); }

    bool Open(std::string* error) {
        if (!out_.Open(path(), error)) return false;
        st_ = std::make_unique<JpegState>();
        st_->out = &out_;
        // jpeg_create_compress clears the struct but keeps err and client_data. These are
        // therefore set first, so that an error during creation already reaches JpegErrorExit,
        // while dest would be lost and is set afterwards.
        st_->cinfo.client_data = st_.get();
        st_->cinfo.err = jpeg_std_error(&st_->jerr);
        st_->jerr.error_exit = JpegErrorExit;
        st_->jerr.output_message = JpegOutputMessage;
        if (!JpegCreate(st_.get())) {
            if (error) *error = std::string("cannot start a JPEG file: ") + st_->message;
            return false;
        }
        st_->dest.init_destination = InitDest;
        st_->dest.empty_output_buffer = EmptyBuffer;
        st_->dest.term_destination = TermDest;
        st_->cinfo.dest = &st_->dest;
        return true;
    }

    bool multipage() const override { return false; }

private:
    // Both DoClose and the destructor come here; clearing the flag keeps the compressor from being
    // destroyed twice.
    void Release() {
        if (st_ && st_->created) jpeg_destroy_compress(&st_->cinfo);
        if (st_) st_->created = false;
    }

    bool Failed() { return FailWrite(!out_.ok() ? out_.reason() : std::string(st_->message)); }

    bool DoBegin() override {
        // One byte per sample whatever the depth of the source: 2480 pixels take 2480 bytes in
        // grey or line art and 7440 in colour.
        row_.resize(size_t{page().width} * page().samples);
        if (!JpegStart(st_.get(), &page(), quality_)) return Failed();
        return true;
    }

    bool DoRows(const uint8_t* rows, uint32_t count) override {
        const PageInfo& p = page();
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* src = rows + size_t{i} * p.bytes_per_line;
            if (p.bits_per_sample == 1) {
                Expand1To8(src, row_.data(), p.width);
            } else if (p.bits_per_sample == 4) {
                Expand4To8(src, row_.data(), p.width);
            } else {
                std::copy(src, src + row_.size(), row_.begin());
            }
            if (!JpegRow(st_.get(), row_.data())) return Failed();
        }
        return true;
    }

    bool DoEnd() override {
        // Libjpeg raises an error here when fewer rows than image_height were written.
        if (!JpegFinish(st_.get())) return Failed();
        return true;
    }

    bool DoClose() override {
        Release();
        if (!out_.Close()) return FailWrite(out_.reason());
        return !failed();
    }

    int quality_;
    OutFile out_;
    std::unique_ptr<JpegState> st_;
    std::vector<uint8_t> row_;
};

}  // namespace

std::unique_ptr<ImageWriter> OpenJpeg(const std::string& path, const WriterOptions& options,
                                      std::string* error) {
    auto w = std::make_unique<JpegWriter>(path, options.jpeg_quality);
    if (!w->Open(error)) return nullptr;
    return w;
}

}  // namespace lmscan::detail
