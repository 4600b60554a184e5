/*
 * Names the flash image file and moves its bytes to and from memory. Each call opens and closes
 * the file itself, so nothing is kept between calls. Loading gives a full-size image whatever the
 * file holds. Storing either makes the whole file anew or patches one piece in place, and the
 * patch needs a file that a whole store or an exact load has already vouched for.
 */
#include "flash_store.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace simscsi {
namespace {

namespace fs = std::filesystem;

fs::path native_path(std::string_view text) {
    std::string s(text);
    if (fs::path::preferred_separator == '/') std::replace(s.begin(), s.end(), '\\', '/');
    return fs::path(s);
}

}  // namespace

std::string flash_file_path(std::string_view state_dir, std::string_view model, int adapter,
                            int target) {
    const std::string name = "flash-" + std::string(model) + "-" + std::to_string(adapter) + "-" +
                             std::to_string(target) + ".bin";
    return (native_path(state_dir) / name).string();
}

std::vector<uint8_t> load_flash_image(const std::string& path, size_t size, bool& exact) {
    std::vector<uint8_t> image(size, kErasedByte);
    exact = false;
    std::ifstream in(native_path(path), std::ios::binary);
    if (!in) return image;
    in.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(size));
    const auto got = static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0));
    std::fill(image.begin() + static_cast<std::ptrdiff_t>(got), image.end(), kErasedByte);
    if (got == size) {
        in.clear();
        // With size 4, a 5-byte file also fills the image, but peek still finds a byte, so exact
        // stays false.
        exact = in.peek() == std::ifstream::traits_type::eof();
    }
    return image;
}

bool store_flash_image(const std::string& path, std::span<const uint8_t> image,
                       std::string& error) {
    const fs::path file = native_path(path);
    std::error_code ec;
    // ec is not examined: if the folder cannot be made, the open below fails and reports it.
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
    // Closing first flushes the buffer, so a late write error still shows in the test below.
    out.close();
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

bool store_flash_piece(const std::string& path, size_t offset, std::span<const uint8_t> piece,
                       std::string& error) {
    // in with out keeps the existing bytes and does not create a missing file; the open then fails
    // and the result is false.
    std::fstream out(native_path(path), std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(reinterpret_cast<const char*>(piece.data()),
              static_cast<std::streamsize>(piece.size()));
    out.close();
    if (!out) {
        error = "cannot update " + path;
        return false;
    }
    return true;
}

}  // namespace simscsi
