// A scratch file that holds finished data until it is copied into the
// output at the end (the PDF writer's page images), so that memory does not
// grow with the number of pages. It is created new, never through a name
// that is already there (new_file.h), and removed when it is released,
// also after a failure.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace lmscan::detail {

class SpoolFile {
public:
    SpoolFile() = default;
    SpoolFile(const SpoolFile&) = delete;
    SpoolFile& operator=(const SpoolFile&) = delete;
    ~SpoolFile() { Remove(); }

    // A new file beside `output` (OUTPUT.spool, else OUTPUT.N.spool), or in
    // the temporary folder when `output` is a device or FIFO, whose folder
    // is not ours to write in. False with the reason.
    bool Create(const std::string& output, std::string* error);
    // Appended at the end; false after any failure (kept, see reason()).
    bool Append(const void* data, size_t size);
    // The bytes written so far: where the next Append begins.
    uint64_t size() const { return size_; }
    // `size` bytes from `offset`, all of them or false.
    bool ReadAt(uint64_t offset, void* data, size_t size);
    // Closed and deleted; nothing happens when there is no file.
    void Remove();

    const std::string& path() const { return path_; }
    // "cannot write|read PATH: <the system's text>" for the first failure.
    std::string reason() const { return reason_; }

private:
    bool Failed(const char* what, int error);

    FILE* f_ = nullptr;
    std::string path_;
    std::string reason_;
    uint64_t size_ = 0;
    bool writing_ = true;  // the last operation (a switch needs a seek)
};

}  // namespace lmscan::detail
