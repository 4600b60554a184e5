// What every writer shares: the order of calls and the page's shape are
// checked once here, and the first failure sticks, so that a writer that
// has lost data never reports a later step as done.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "image_writer.h"

namespace lmscan::detail {

// Bytes of one packed row of the page (no padding).
uint32_t PackedBytes(const PageInfo& page);
// A readable reason for a page the writers cannot take, or empty.
std::string CheckPage(const PageInfo& page);

class WriterBase : public ImageWriter {
public:
    explicit WriterBase(std::string path) : path_(std::move(path)) {}
    bool BeginPage(const PageInfo& page, std::string* error) final;
    bool WriteRows(const uint8_t* rows, uint32_t count, std::string* error) final;
    bool EndPage(std::string* error) final;
    bool Close(std::string* error) final;

protected:
    // Each returns false after calling Fail().
    virtual bool DoBegin() = 0;
    virtual bool DoRows(const uint8_t* rows, uint32_t count) = 0;
    virtual bool DoEnd() = 0;
    // Called once, also after a failure (then only to release resources;
    // its result is ignored).
    virtual bool DoClose() = 0;

    bool Fail(const std::string& reason);
    // "cannot write <path>: <what>"
    bool FailWrite(const std::string& what);
    const PageInfo& page() const { return page_; }
    uint32_t page_index() const { return pages_; }  // 0 for the first page
    const std::string& path() const { return path_; }
    bool failed() const { return !error_.empty(); }

private:
    bool Report(std::string* error);

    std::string path_;
    std::string error_;
    PageInfo page_;
    uint32_t pages_ = 0;  // pages ended
    uint32_t rows_ = 0;   // rows of the current page
    bool in_page_ = false;
    bool closed_ = false;
};

// A file opened for writing whose every failure is kept: short writes,
// flush and close errors. Standard output when the path is "-"; otherwise a
// new file or an existing device (OpenOutputFile).
class OutFile {
public:
    OutFile() = default;
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;
    ~OutFile();
    // False with the reason in *error.
    bool Open(const std::string& path, std::string* error);
    bool Write(const void* data, size_t size);
    // Position and seeking for libraries that rewrite headers (libtiff).
    int64_t Tell();
    bool Seek(int64_t offset, int whence);
    int64_t Size();
    bool Read(void* data, size_t size, size_t* got);
    // Flush and close: false when anything written was lost.
    bool Close();
    bool ok() const { return err_ == 0; }
    // The system's text for the first failure.
    std::string reason() const;
    FILE* file() const { return f_; }

private:
    FILE* f_ = nullptr;
    bool is_stdout_ = false;
    int err_ = 0;
};

// Row conversions (dst and src may not overlap). `width` pixels.
// 1-bit rows: flip every bit and clear the padding of the last byte.
void Invert1(const uint8_t* src, uint8_t* dst, uint32_t width);
// 1-bit rows: copy, clearing the padding of the last byte.
void Copy1(const uint8_t* src, uint8_t* dst, uint32_t width);
// 1-bit (1 = black) to 8-bit grey (0 = black).
void Expand1To8(const uint8_t* src, uint8_t* dst, uint32_t width);
// 4-bit grey (high nibble first) to 8-bit grey.
void Expand4To8(const uint8_t* src, uint8_t* dst, uint32_t width);
// 4-bit rows: copy, clearing the padding nibble.
void Copy4(const uint8_t* src, uint8_t* dst, uint32_t width);

}  // namespace lmscan::detail
