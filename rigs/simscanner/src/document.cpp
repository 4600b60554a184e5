#include "document.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "document_file.h"

namespace simscsi {
namespace {

bool starts_with(const std::vector<uint8_t>& bytes, std::initializer_list<uint8_t> magic) {
    if (bytes.size() < magic.size()) return false;
    return std::equal(magic.begin(), magic.end(), bytes.begin());
}

}  // namespace

Document::Document(uint32_t width, uint32_t height, uint32_t x_dpi, uint32_t y_dpi,
                   std::string name)
    : width_(width),
      height_(height),
      x_dpi_(x_dpi),
      y_dpi_(y_dpi),
      stride_((static_cast<size_t>(width) + 1) * 3),
      name_(std::move(name)) {
    keep_rows({});
    std::memset(pixels_.get(), 255, stride_ * first_.size());
    for (size_t s = 0; s < first_.size(); ++s) state_[s].store(kPixels, std::memory_order_relaxed);
}

Document::Document(uint32_t width, uint32_t height, uint32_t x_dpi, uint32_t y_dpi,
                   std::string name, Drawing drawing)
    : width_(width),
      height_(height),
      x_dpi_(x_dpi),
      y_dpi_(y_dpi),
      stride_((static_cast<size_t>(width) + 1) * 3),
      name_(std::move(name)),
      draw_(drawing.draw) {
    keep_rows(drawing.repeats);
    // The rows are drawn when read; only the white row is there from the
    // start (its storage pages are the only ones touched now).
    const uint32_t white = kept_[height_];
    std::memset(pixels_.get() + white * stride_, 255, stride_);
    state_[white].store(kPixels, std::memory_order_relaxed);
}

// One kept row per row that is no copy of an earlier one, and one for the
// white row past the last; storage for them, none of it written yet.
void Document::keep_rows(const std::vector<uint32_t>& repeats) {
    const bool table = draw_ && repeats.size() == height_;
    kept_.resize(size_t{height_} + 1);
    for (uint32_t y = 0; y <= height_; ++y) {
        const uint32_t r = table && y < height_ ? repeats[y] : y;
        if (r < y && first_[kept_[r]] == r) {
            kept_[y] = kept_[r];
        } else {
            kept_[y] = static_cast<uint32_t>(first_.size());
            first_.push_back(y);
        }
    }
    pixels_.reset(new uint8_t[stride_ * first_.size()]);
    state_.reset(new std::atomic<uint8_t>[first_.size()]);
    for (size_t s = 0; s < first_.size(); ++s) state_[s].store(0, std::memory_order_relaxed);
}

// Makes what kept row s still lacks of `what` (its pixels first): one
// thread at a time, so each row is drawn and converted once; readers see
// the state only when the bytes behind it are written.
void Document::make(uint32_t s, uint8_t what) const {
    std::lock_guard<std::mutex> lock(making_);
    uint8_t have = state_[s].load(std::memory_order_relaxed);
    const uint8_t* p = pixels_.get() + s * stride_;
    if (!(have & kPixels)) {
        uint8_t* row = pixels_.get() + s * stride_;
        if (draw_) {
            draw_(first_[s], row);
        } else {
            std::memset(row, 255, 3 * size_t{width_});
        }
        std::memset(row + 3 * size_t{width_}, 255, 3);
        have |= kPixels;
        drawn_.fetch_add(1, std::memory_order_relaxed);
    }
    const size_t n = size_t{width_} + 1;
    if ((what & kLuminance) && !(have & kLuminance)) {
        uint8_t* out = luminance_.get() + s * n;
        for (size_t x = 0; x < n; ++x) {
            const uint8_t* q = p + 3 * x;
            out[x] = static_cast<uint8_t>((299u * q[0] + 587u * q[1] + 114u * q[2] + 500u) / 1000u);
        }
        have |= kLuminance;
        luminance_made_.fetch_add(1, std::memory_order_relaxed);
    }
    if ((what & kChannels) && !(have & kChannels)) {
        uint8_t* out = channels_.get() + 3 * s * n;
        for (size_t x = 0; x < n; ++x) {
            out[x] = p[3 * x];
            out[n + x] = p[3 * x + 1];
            out[2 * n + x] = p[3 * x + 2];
        }
        have |= kChannels;
        channels_made_.fetch_add(1, std::memory_order_relaxed);
    }
    state_[s].store(have, std::memory_order_release);
}

// The row of y in a plane made row by row (`planes` rows of width + 1
// values per kept row), its storage taken at the first call; null when there
// was no memory for it.
const uint8_t* Document::converted(uint8_t what, std::once_flag& once,
                                   std::unique_ptr<uint8_t[]>& plane, size_t planes,
                                   int64_t y) const {
    const size_t n = size_t{width_} + 1;
    std::call_once(once, [&] {
        try {
            plane.reset(new uint8_t[planes * n * first_.size()]);
        } catch (const std::bad_alloc&) {
            plane.reset();
        }
    });
    if (!plane) return nullptr;
    const uint32_t s = kept_[clamp(y)];
    if (!(state_[s].load(std::memory_order_acquire) & what)) make(s, what);
    return plane.get() + planes * s * n;
}

const uint8_t* Document::luminance_row(int64_t y) const {
    return converted(kLuminance, luminance_once_, luminance_, 1, y);
}

const uint8_t* Document::channel_row(int c, int64_t y) const {
    if (c < 0 || c > 2) return nullptr;
    const uint8_t* row = converted(kChannels, channels_once_, channels_, 3, y);
    return row ? row + static_cast<size_t>(c) * (size_t{width_} + 1) : nullptr;
}

DocumentPtr load_document(const std::string& path, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!read_document_file(path, bytes, error)) return nullptr;
    if (starts_with(bytes, {'I', 'I', 42, 0}) || starts_with(bytes, {'M', 'M', 0, 42})) {
        return read_tiff(bytes, path, error);
    }
    if (starts_with(bytes, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) {
        return read_png(bytes, path, error);
    }
    if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7') {
        return read_pnm(bytes, path, error);
    }
    error = path + ": not a PNM, PNG or TIFF image";
    return nullptr;
}

}  // namespace simscsi
