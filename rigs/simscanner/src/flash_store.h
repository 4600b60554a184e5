// The file that keeps a scanner's flash memory across processes:
// "flash-<model>-<adapter>-<target>.bin" in the device's state directory,
// the image byte for byte. Paths may be written with backslashes (as the
// bus builds them); where the native separator is '/', a backslash counts
// as one.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace simscsi {

inline constexpr uint8_t kErasedByte = 0xFF;

std::string flash_file_path(std::string_view state_dir, std::string_view model, int adapter,
                            int target);

// The image of `size` bytes: the file's bytes, erased (0xFF) past its end or
// when it is missing or unreadable. exact tells whether the file held
// exactly `size` bytes.
std::vector<uint8_t> load_flash_image(const std::string& path, size_t size, bool& exact);

// The whole image into the file, made anew (with its folder). False with
// a reason on failure.
bool store_flash_image(const std::string& path, std::span<const uint8_t> image, std::string& error);
// One piece into a file that holds the whole image already.
bool store_flash_piece(const std::string& path, size_t offset, std::span<const uint8_t> piece,
                       std::string& error);

}  // namespace simscsi
