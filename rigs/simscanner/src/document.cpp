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
    : Document(width, height, x_dpi, y_dpi, std::move(name), Unfilled{}) {
    std::memset(pixels_.get(), 255, stride_ * (static_cast<size_t>(height) + 1));
}

Document::Document(uint32_t width, uint32_t height, uint32_t x_dpi, uint32_t y_dpi,
                   std::string name, Unfilled)
    : width_(width),
      height_(height),
      x_dpi_(x_dpi),
      y_dpi_(y_dpi),
      stride_((static_cast<size_t>(width) + 1) * 3),
      pixels_(new uint8_t[stride_ * (static_cast<size_t>(height) + 1)]),
      name_(std::move(name)) {
    for (uint32_t y = 0; y < height; ++y) std::memset(row_data(y) + 3 * size_t{width}, 255, 3);
    std::memset(row_data(height), 255, stride_);
}

const uint8_t* Document::luminance_row(int64_t y) const {
    std::call_once(luminance_once_, [this] {
        try {
            const size_t stride = static_cast<size_t>(width_) + 1;
            luminance_.resize(stride * (static_cast<size_t>(height_) + 1));
            for (uint32_t row = 0; row <= height_; ++row) {
                const uint8_t* p = pixels_.get() + row * stride_;
                uint8_t* out = luminance_.data() + row * stride;
                for (size_t x = 0; x < stride; ++x, p += 3) {
                    out[x] = static_cast<uint8_t>((299u * p[0] + 587u * p[1] + 114u * p[2] + 500u) /
                                                  1000u);
                }
            }
        } catch (const std::bad_alloc&) {
            luminance_.clear();
        }
    });
    if (luminance_.empty()) return nullptr;
    if (y < 0 || y >= static_cast<int64_t>(height_)) y = height_;
    return luminance_.data() + static_cast<size_t>(y) * (static_cast<size_t>(width_) + 1);
}

const uint8_t* Document::channel_row(int c, int64_t y) const {
    const size_t stride = static_cast<size_t>(width_) + 1;
    const size_t plane = stride * (static_cast<size_t>(height_) + 1);
    std::call_once(planes_once_, [&] {
        try {
            planes_.resize(3 * plane);
            for (size_t i = 0; i < plane; ++i) {
                const uint8_t* p = pixels_.get() + 3 * i;  // rows are stride pixels each
                planes_[i] = p[0];
                planes_[plane + i] = p[1];
                planes_[2 * plane + i] = p[2];
            }
        } catch (const std::bad_alloc&) {
            planes_.clear();
        }
    });
    if (planes_.empty() || c < 0 || c > 2) return nullptr;
    if (y < 0 || y >= static_cast<int64_t>(height_)) y = height_;
    return planes_.data() + static_cast<size_t>(c) * plane + static_cast<size_t>(y) * stride;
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
