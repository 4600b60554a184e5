// Flate image streams through zlib, deflated row by row into a buffer that
// goes to the spool whenever it fills.
#include <zlib.h>

#include <cstring>
#include <vector>

#include "image_stream.h"
#include "writer_base.h"

namespace lmscan::detail {

namespace {

constexpr size_t kChunk = 1 << 16;

// Start must succeed before Rows, and Finish comes once, after the last row. The object must not
// be copied or moved after Start, because zlib's internal state points back to z_.
class FlateEncoder final : public ImageStreamEncoder {
public:
    FlateEncoder(const PageInfo& page, SpoolFile* spool)
        : page_(page), spool_(spool), row_(PackedBytes(page)), out_(kChunk) {}
    ~FlateEncoder() override {
        // deflateEnd may only follow a successful deflateInit, so an encoder whose Start failed
        // skips it.
        if (started_) deflateEnd(&z_);
    }

    bool Start(std::string* error) {
        if (deflateInit(&z_, Z_DEFAULT_COMPRESSION) != Z_OK) {
            if (error) *error = "cannot start compressing a page: out of memory";
            return false;
        }
        started_ = true;
        z_.next_out = out_.data();
        z_.avail_out = static_cast<uInt>(out_.size());
        return true;
    }

    bool Rows(const uint8_t* rows, uint32_t count) override {
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* src = rows + size_t{i} * page_.bytes_per_line;
            if (page_.bits_per_sample == 4) {
                Copy4(src, row_.data(), page_.width);
            } else if (page_.bits_per_sample == 1) {
                Copy1(src, row_.data(), page_.width);
            } else {
                std::memcpy(row_.data(), src, row_.size());
            }
            if (!Deflate(row_.data(), row_.size(), Z_NO_FLUSH)) return false;
        }
        return true;
    }

    bool Finish() override { return Deflate(nullptr, 0, Z_FINISH); }

private:
    // Feeds `size` bytes; with Z_FINISH until the stream's end is out.
    bool Deflate(const uint8_t* data, size_t size, int flush) {
        z_.next_in = const_cast<Bytef*>(data);
        z_.avail_in = static_cast<uInt>(size);
        for (;;) {
            const int rc = deflate(&z_, flush);
            // Z_BUF_ERROR only says that no progress was possible and leaves the stream usable, so
            // it does not fail the page.
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
                return Failed("cannot compress a page (zlib error " + std::to_string(rc) + ")");
            }
            // Without Z_FINISH a row is done once zlib has taken its input, though its compressed
            // bytes may still be inside zlib or out_.
            const bool done = flush == Z_FINISH ? rc == Z_STREAM_END : z_.avail_in == 0;
            // A full buffer goes out at once, so each deflate call starts with free space. At the
            // end a part-filled one goes too: with avail_out 60000, 65536 - 60000 = 5536 bytes are
            // appended.
            if (z_.avail_out == 0 || (done && flush == Z_FINISH)) {
                if (!spool_->Append(out_.data(), out_.size() - z_.avail_out)) {
                    return Failed(spool_->reason());
                }
                z_.next_out = out_.data();
                z_.avail_out = static_cast<uInt>(out_.size());
            }
            if (done) return true;
        }
    }

    const PageInfo page_;
    SpoolFile* spool_;
    std::vector<uint8_t> row_;
    std::vector<uint8_t> out_;
    // Zeroed so that zalloc, zfree and opaque are null at deflateInit, which makes zlib use its
    // own allocator.
    z_stream z_{};
    bool started_ = false;
};

}  // namespace

std::unique_ptr<ImageStreamEncoder> NewFlateEncoder(const PageInfo& page, SpoolFile* spool,
                                                    std::string* error) {
    auto e = std::make_unique<FlateEncoder>(page, spool);
    if (!e->Start(error)) return nullptr;
    return e;
}

}  // namespace lmscan::detail
