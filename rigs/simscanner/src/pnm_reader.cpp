// PNM documents: P4 (1 bit, 1 = black), P5 (grey) and P6 (RGB) with a
// maximum value of at most 255 (values are scaled to 0..255 when it is
// below 255). PNM carries no resolution: the document is at 300 dpi.
#include <cctype>
#include <new>

#include "document.h"

namespace simscsi {
namespace {

// A cursor over the file bytes. It keeps a reference, so the vector must outlive it, and after a
// successful header pos() is the offset of the first sample byte.
class Header {
public:
    explicit Header(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

    // The next decimal number after blanks and comments.
    bool number(uint64_t& value) {
        skip_space();
        // At least one digit is required, so an empty field or a minus sign fails.
        if (pos_ >= bytes_.size() || !std::isdigit(bytes_[pos_])) return false;
        value = 0;
        while (pos_ < bytes_.size() && std::isdigit(bytes_[pos_])) {
            value = value * 10 + (bytes_[pos_++] - '0');
            // Testing after each digit keeps the 64-bit value from wrapping however many digits
            // follow, and bounds each result to 32 bits.
            if (value > 0xFFFFFFFFull) return false;
        }
        return true;
    }
    // Exactly one white-space byte ends the header.
    bool end_of_header() {
        // Only one byte is taken, since the next may be a sample that happens to equal a blank,
        // such as 0x20 or 0x0A.
        if (pos_ >= bytes_.size() || !std::isspace(bytes_[pos_])) return false;
        ++pos_;
        return true;
    }
    size_t pos() const { return pos_; }
    // There is no bounds check: the caller must know that n bytes are there, as read_pnm does for
    // the two magic bytes.
    void skip(size_t n) { pos_ += n; }

private:
    // A comment is skipped up to its newline, which the next turn of the loop takes as white
    // space. Comments and blanks may therefore alternate.
    void skip_space() {
        while (pos_ < bytes_.size()) {
            if (std::isspace(bytes_[pos_])) {
                ++pos_;
            } else if (bytes_[pos_] == '#') {
                while (pos_ < bytes_.size() && bytes_[pos_] != '\n') ++pos_;
            } else {
                break;
            }
        }
    }
    const std::vector<uint8_t>& bytes_;
    size_t pos_ = 0;
};

}  // namespace

DocumentPtr read_pnm(const std::vector<uint8_t>& bytes, const std::string& name,
                     std::string& error) {
    if (bytes.size() < 2 || bytes[0] != 'P' ||
        (bytes[1] != '4' && bytes[1] != '5' && bytes[1] != '6')) {
        error = name + ": only binary PNM (P4, P5, P6) is read";
        return nullptr;
    }
    const char kind = static_cast<char>(bytes[1]);
    Header h(bytes);
    h.skip(2);
    // P4 has no maximum value field, so maxval stays 1 and passes the range check below.
    uint64_t width = 0, height = 0, maxval = 1;
    // The short-circuit order is the order of the header fields: width, height, maximum value
    // except for P4, then the single blank.
    if (!h.number(width) || !h.number(height) || (kind != '4' && !h.number(maxval)) ||
        !h.end_of_header()) {
        error = name + ": malformed PNM header";
        return nullptr;
    }
    if (width == 0 || height == 0 || width > kMaxDocumentSide || height > kMaxDocumentSide ||
        width * height > kMaxDocumentPixels) {
        error = name + ": image size " + std::to_string(width) + "x" + std::to_string(height) +
                " out of range";
        return nullptr;
    }
    if (maxval == 0 || maxval > 255) {
        error = name + ": only 8-bit PNM samples are read (maximum value " +
                std::to_string(maxval) + ")";
        return nullptr;
    }
    // P4 rows are padded to a whole byte: a width of 10 takes (10 + 7) / 8 = 2 bytes.
    const uint64_t row_bytes = kind == '4' ? (width + 7) / 8 : kind == '5' ? width : 3 * width;
    // The header reader never moves past the end, so the subtraction cannot wrap. Bytes beyond the
    // last row are ignored.
    if (bytes.size() - h.pos() < row_bytes * height) {
        error = name + ": PNM data ends early";
        return nullptr;
    }
    try {
        auto doc =
            std::make_shared<Document>(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                       kDefaultDocumentDpi, kDefaultDocumentDpi, name);
        const uint8_t* src = bytes.data() + h.pos();
        // Samples above maxval are clamped to it, then scaled with rounding: with maxval 100, a
        // sample of 50 gives (12750 + 50) / 100 = 128. The earlier check for 0 makes the division
        // valid.
        auto scale = [maxval](uint8_t v) {
            const uint32_t c = v > maxval ? static_cast<uint32_t>(maxval) : v;
            return static_cast<uint8_t>((c * 255 + maxval / 2) / maxval);
        };
        for (uint32_t y = 0; y < height; ++y, src += row_bytes) {
            uint8_t* dst = doc->row_data(y);
            for (uint32_t x = 0; x < width; ++x, dst += 3) {
                if (kind == '4') {
                    // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1.
                    const bool black = (src[x / 8] >> (7 - x % 8)) & 1;
                    dst[0] = dst[1] = dst[2] = black ? 0 : 255;
                } else if (kind == '5') {
                    dst[0] = dst[1] = dst[2] = scale(src[x]);
                } else {
                    dst[0] = scale(src[3 * x]);
                    dst[1] = scale(src[3 * x + 1]);
                    dst[2] = scale(src[3 * x + 2]);
                }
            }
        }
        return doc;
    } catch (const std::bad_alloc&) {
        error = name + ": not enough memory";
        return nullptr;
    }
}

}  // namespace simscsi
