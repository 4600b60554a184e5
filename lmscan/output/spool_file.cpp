/*
 * Keeps a temporary file that is appended to at its end and read back at any offset through one
 * stdio stream. Append and ReadAt share the writing_ flag to know when the stream changes
 * direction, and size_ as the end of the valid data. The first failure is kept in reason_ and
 * makes both refuse further work until Create starts afresh.
 */
#include "spool_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "new_file.h"

namespace lmscan::detail {

namespace {

constexpr int kTries = 100;  // names tried before giving up

bool Seek(FILE* f, uint64_t offset) {
#ifdef _WIN32
    return _fseeki64(f, static_cast<int64_t>(offset), SEEK_SET) == 0;
#else
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

// The n-th name to try for the spool file of `output`.
std::string Candidate(const std::string& output, bool beside, int n, std::mt19937_64& random) {
    if (beside) {
        // For out.pdf the names run out.pdf.spool, out.pdf.1.spool and so on up to
        // out.pdf.99.spool.
        return output + (n == 0 ? std::string() : "." + std::to_string(n)) + ".spool";
    }
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) dir = ".";
    char name[40];
    std::snprintf(name, sizeof name, "lmscan-%016llx.spool",
                  static_cast<unsigned long long>(random()));
    return (dir / name).string();
}

}  // namespace

bool SpoolFile::Create(const std::string& output, std::string* error) {
    Remove();
    const bool beside = !IsDevice(output);
    std::random_device seed;
    std::mt19937_64 random((uint64_t{seed()} << 32) ^ seed());
    // Starting from EEXIST lets the loop run at all. Only a taken name leads to another try; a
    // full disk or a forbidden folder ends it at once.
    int err = EEXIST;
    std::string name;
    for (int n = 0; n < kTries && err == EEXIST; ++n) {
        // A name that is taken is someone else's: never ours to remove.
        name = Candidate(output, beside, n, random);
        f_ = CreateNewFile(name, &err);
        if (f_) {
            path_ = name;
            size_ = 0;
            writing_ = true;
            reason_.clear();
            // setvbuf has to come before any other operation on the stream.
            std::setvbuf(f_, nullptr, _IOFBF, 1 << 16);
            return true;
        }
    }
    if (error) *error = "cannot create the scratch file " + name + ": " + std::strerror(err);
    return false;
}

bool SpoolFile::Failed(const char* what, int error) {
    if (reason_.empty()) {
        reason_ =
            std::string("cannot ") + what + " " + path_ + ": " + std::strerror(error ? error : EIO);
    }
    return false;
}

bool SpoolFile::Append(const void* data, size_t size) {
    if (!f_ || !reason_.empty()) return false;
    if (size == 0) return true;
    errno = 0;
    if (!writing_) {
        // C requires a seek between reading and writing, and this one also returns to the end
        // after ReadAt moved elsewhere.
        if (!Seek(f_, size_)) return Failed("write", errno);
        writing_ = true;
    }
    if (std::fwrite(data, 1, size, f_) != size) return Failed("write", errno);
    size_ += size;
    return true;
}

bool SpoolFile::ReadAt(uint64_t offset, void* data, size_t size) {
    if (!f_ || !reason_.empty()) return false;
    errno = 0;
    // Seeking also writes out what is still buffered, so a full disk shows
    // up here at the latest.
    if (writing_ && std::fflush(f_) != 0) return Failed("write", errno);
    writing_ = false;
    // Written as a subtraction so that offset + size cannot overflow: with 100 bytes stored, 20
    // from offset 90 fails because 20 > 10.
    if (offset > size_ || size > size_ - offset || !Seek(f_, offset)) {
        return Failed("read", errno ? errno : EIO);
    }
    if (std::fread(data, 1, size, f_) != size) return Failed("read", errno);
    return true;
}

void SpoolFile::Remove() {
    if (f_) {
        // Closed before it is deleted, since Windows does not normally delete an open file.
        // reason_ is left alone, so the cause can still be read afterwards.
        std::fclose(f_);
        f_ = nullptr;
    }
    if (!path_.empty()) {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
        path_.clear();
    }
    size_ = 0;
}

}  // namespace lmscan::detail
