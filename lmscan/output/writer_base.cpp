/*
 * Guards the order of calls for all the writers, does their buffered file output and converts
 * their rows. The public calls of WriterBase check state and arguments, then pass to the format's
 * Do functions; a failure there is stored and answers every later call, while a misplaced or
 * malformed call is refused without being stored. OutFile likewise keeps its first error number,
 * so a lost write still shows at Close. The row conversions at the end hold no state and count on
 * the page shape that CheckPage let through.
 */
#include "writer_base.h"

#include <cerrno>
#include <cstring>

#include "new_file.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace lmscan::detail {

// Rounds up to whole bytes: 11 pixels of 4 bits are 44 bits, and (44 + 7) / 8 gives 6. The product
// is formed in 64 bits; the result fits 32 for pages within CheckPage's limits, at most 3,000,000
// bytes for a colour row.
uint32_t PackedBytes(const PageInfo& page) {
    const uint64_t bits = uint64_t{page.width} * page.bits_per_sample * page.samples;
    return static_cast<uint32_t>((bits + 7) / 8);
}

std::string CheckPage(const PageInfo& page) {
    if (page.width == 0 || page.height == 0) {
        return "the page has no pixels (" + std::to_string(page.width) + " x " +
               std::to_string(page.height) + ")";
    }
    // Keeps every size below in 32 bits and within what the formats hold.
    if (page.width > 1000000 || page.height > 1000000) {
        return "the page is too large (" + std::to_string(page.width) + " x " +
               std::to_string(page.height) + ")";
    }
    const bool grey = page.samples == 1 && (page.bits_per_sample == 1 ||
                                            page.bits_per_sample == 4 || page.bits_per_sample == 8);
    const bool colour = page.samples == 3 && page.bits_per_sample == 8;
    if (!grey && !colour) {
        return "unsupported pixel layout: " + std::to_string(page.samples) + " x " +
               std::to_string(page.bits_per_sample) + " bits";
    }
    // Only now is PackedBytes meaningful, as width and layout have been checked. A longer line is
    // fine, the rest being padding.
    if (page.bytes_per_line < PackedBytes(page)) {
        return "a line of " + std::to_string(page.bytes_per_line) + " bytes cannot hold " +
               std::to_string(page.width) + " pixels";
    }
    if (page.dpi_x > 65535 || page.dpi_y > 65535) {
        return "resolution out of range";
    }
    return {};
}

// Keeps the first reason, since later ones are mostly its consequences. An empty reason is
// replaced by a general text, because failed() is defined by error_ not being empty. Returns false
// so that callers can return it directly.
bool WriterBase::Fail(const std::string& reason) {
    if (error_.empty()) {
        error_ = reason.empty() ? "cannot write " + path_ : reason;
    }
    return false;
}

bool WriterBase::FailWrite(const std::string& what) {
    return Fail("cannot write " + path_ + ": " + what);
}

bool WriterBase::Report(std::string* error) {
    if (error) *error = error_;
    return false;
}

bool WriterBase::BeginPage(const PageInfo& page, std::string* error) {
    if (failed()) return Report(error);
    if (closed_ || in_page_) {
        if (error) *error = closed_ ? "the file is closed" : "a page is still open";
        return false;
    }
    // pages_ counts only pages that were ended, so the first page always passes.
    if (pages_ > 0 && !multipage()) {
        if (error) *error = "this format holds one page per file";
        return false;
    }
    const std::string bad = CheckPage(page);
    if (!bad.empty()) {
        if (error) *error = bad;
        return false;
    }
    // The page is stored before DoBegin, which reads it through page().
    page_ = page;
    rows_ = 0;
    in_page_ = true;
    if (!DoBegin()) return Report(error);
    return true;
}

bool WriterBase::WriteRows(const uint8_t* rows, uint32_t count, std::string* error) {
    if (failed()) return Report(error);
    if (!in_page_) {
        if (error) *error = "no page is open";
        return false;
    }
    // rows_ never exceeds the height, so the subtraction cannot wrap, whereas rows_ + count could
    // for a huge count.
    if (count > page_.height - rows_) {
        if (error) {
            *error = "more lines than the page's " + std::to_string(page_.height);
        }
        return false;
    }
    // An empty batch is accepted before the pointer is looked at, so null with a count of 0 is
    // allowed.
    if (count == 0) return true;
    if (!rows) {
        if (error) *error = "no line data";
        return false;
    }
    if (!DoRows(rows, count)) return Report(error);
    rows_ += count;
    return true;
}

bool WriterBase::EndPage(std::string* error) {
    if (failed()) return Report(error);
    if (!in_page_) {
        if (error) *error = "no page is open";
        return false;
    }
    // Not a lasting failure: the page stays open, and the caller can still deliver the remaining
    // lines and end it again.
    if (rows_ != page_.height) {
        if (error) {
            *error = "the page ended after " + std::to_string(rows_) + " of " +
                     std::to_string(page_.height) + " lines";
        }
        return false;
    }
    in_page_ = false;
    if (!DoEnd()) return Report(error);
    ++pages_;
    return true;
}

// A repeated call gives the first call's outcome again without touching the file. DoClose
// therefore runs at most once, even when the writer has already failed.
bool WriterBase::Close(std::string* error) {
    if (closed_) {
        if (failed()) return Report(error);
        return true;
    }
    closed_ = true;
    // Both checks come before DoClose, so that the format's writer sees failed() and does not
    // finish an incomplete file.
    if (in_page_) Fail("the last page was not finished");
    if (pages_ == 0) Fail("no page was written");
    const bool ok = DoClose();
    // Gives a general reason if DoClose failed without one; an existing reason stays.
    if (!ok) Fail("");
    if (failed()) return Report(error);
    return true;
}

// ---- OutFile -----------------------------------------------------------

OutFile::~OutFile() {
    // The result is lost here, so a caller that needs to know about the final flush has to call
    // Close itself.
    if (f_) Close();
}

bool OutFile::Open(const std::string& path, std::string* error) {
    if (path == "-") {
        f_ = stdout;
        is_stdout_ = true;
#ifdef _WIN32
        // In text mode Windows would put a carriage return before every byte 10 and so corrupt
        // binary image data.
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        return true;
    }
    f_ = OpenOutputFile(path, error);
    if (!f_) return false;
    std::setvbuf(f_, nullptr, _IOFBF, 1 << 16);
    return true;
}

bool OutFile::Write(const void* data, size_t size) {
    // Nothing more is written after the first failure, and err_ keeps its cause.
    if (err_ != 0) return false;
    if (size == 0) return true;
    // Cleared first so that an old error number is not taken for this one; if fwrite sets none,
    // EIO stands in.
    errno = 0;
    if (std::fwrite(data, 1, size, f_) != size) {
        err_ = errno ? errno : EIO;
        return false;
    }
    return true;
}

int64_t OutFile::Tell() {
#ifdef _WIN32
    return _ftelli64(f_);
#else
    return ftello(f_);
#endif
}

bool OutFile::Seek(int64_t offset, int whence) {
    if (err_ != 0) return false;
#ifdef _WIN32
    const int r = _fseeki64(f_, offset, whence);
#else
    const int r = fseeko(f_, static_cast<off_t>(offset), whence);
#endif
    if (r != 0) {
        // A flush failure shows up here first.
        err_ = errno ? errno : EIO;
        return false;
    }
    return true;
}

int64_t OutFile::Size() {
    // Measures by seeking to the end and back. If the position cannot be told, it returns before
    // any Seek, so err_ is not set on that path.
    const int64_t here = Tell();
    if (here < 0 || !Seek(0, SEEK_END)) return -1;
    const int64_t end = Tell();
    if (!Seek(here, SEEK_SET)) return -1;
    return end;
}

bool OutFile::Read(void* data, size_t size, size_t* got) {
    *got = 0;
    if (err_ != 0) return false;
    // Switching from writing to reading needs a positioning call.
    if (!Seek(0, SEEK_CUR)) return false;
    *got = std::fread(data, 1, size, f_);
    // A short count at the end of the file is a success with a smaller *got; only a stream error
    // counts as a failure.
    if (*got < size && std::ferror(f_)) {
        err_ = EIO;
        return false;
    }
    return true;
}

bool OutFile::Close() {
    if (!f_) return err_ == 0;
    errno = 0;
    // Flushing is checked apart from closing, because it is the only check that standard output
    // gets: that stream stays open. An earlier err_ is never overwritten.
    if (std::fflush(f_) != 0 || std::ferror(f_)) {
        if (err_ == 0) err_ = errno ? errno : EIO;
    }
    if (!is_stdout_) {
        if (std::fclose(f_) != 0 && err_ == 0) err_ = errno ? errno : EIO;
    }
    f_ = nullptr;
    return err_ == 0;
}

std::string OutFile::reason() const { return err_ ? std::strerror(err_) : "no error"; }

// ---- row conversions --------------------------------------------------

namespace {
// Mask of the used bits in a row's last byte, high bit first. For width 10 the rest is 2, and
// 0xFF00 >> 2 cut to a byte is 0xC0; a multiple of 8 uses the whole byte.
uint8_t LastMask1(uint32_t width) {
    const uint32_t rest = width % 8;
    return rest ? static_cast<uint8_t>(0xFF00u >> rest) : 0xFF;
}
}  // namespace

// The width must be at least 1, since the last byte is addressed as n - 1; CheckPage ensures it.
// Masking comes after the flip, which would otherwise turn zero padding into ones.
void Invert1(const uint8_t* src, uint8_t* dst, uint32_t width) {
    const uint32_t n = (width + 7) / 8;
    for (uint32_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(~src[i]);
    dst[n - 1] &= LastMask1(width);
}

void Copy1(const uint8_t* src, uint8_t* dst, uint32_t width) {
    const uint32_t n = (width + 7) / 8;
    std::memcpy(dst, src, n);
    dst[n - 1] &= LastMask1(width);
}

void Expand1To8(const uint8_t* src, uint8_t* dst, uint32_t width) {
    for (uint32_t x = 0; x < width; ++x) {
        // The highest bit is the leftmost pixel: x = 9 tests 0x40 in the second byte.
        dst[x] = (src[x / 8] & (0x80 >> (x % 8))) ? 0 : 255;
    }
}

void Expand4To8(const uint8_t* src, uint8_t* dst, uint32_t width) {
    for (uint32_t x = 0; x < width; ++x) {
        const uint8_t v = (x % 2) ? (src[x / 2] & 0x0F) : (src[x / 2] >> 4);
        // Times 17 repeats the nibble in both halves, so 0 stays 0, 8 becomes 136 and 15 reaches
        // 255.
        dst[x] = static_cast<uint8_t>(v * 17);
    }
}

void Copy4(const uint8_t* src, uint8_t* dst, uint32_t width) {
    const uint32_t n = (width + 1) / 2;
    std::memcpy(dst, src, n);
    // With an odd width the low nibble of the last byte holds no pixel: 5 pixels take 3 bytes and
    // only the high half of the third is used.
    if (width % 2) dst[n - 1] &= 0xF0;
}

}  // namespace lmscan::detail
